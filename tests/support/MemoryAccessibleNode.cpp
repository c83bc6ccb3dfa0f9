/*
 * Builds in-memory accessibility trees. make() is the only path to the constructor, since only it
 * can create the private Token, so every node is owned by a shared_ptr. Each with... setter relies
 * on that ownership because it returns shared_from_this() for chaining. Setting a field again
 * overwrites it, while children accumulate in call order.
 */
#include "MemoryAccessibleNode.h"

#include <utility>

MemoryAccessibleNode::Ptr MemoryAccessibleNode::make(std::optional<AccessibleRole> role)
{
    return std::make_shared<MemoryAccessibleNode>(Token{}, role);
}

MemoryAccessibleNode::Ptr MemoryAccessibleNode::nested(int levels, Ptr leaf, AccessibleRole wrapperRole)
{
    Ptr top = std::move(leaf);
    // Each pass wraps the current top in a new node, so 2 levels give wrapper, wrapper, leaf. Zero
    // or negative levels return the leaf itself.
    for (int level = 0; level < levels; ++level)
        top = make(wrapperRole)->withChild(top);
    return top;
}

MemoryAccessibleNode::Ptr MemoryAccessibleNode::withValue(const QString &value)
{
    m_value = value;
    return shared_from_this();
}

MemoryAccessibleNode::Ptr MemoryAccessibleNode::withDescription(const QString &description)
{
    m_description = description;
    return shared_from_this();
}

MemoryAccessibleNode::Ptr MemoryAccessibleNode::withUrl(const QString &url)
{
    m_url = url;
    return shared_from_this();
}

MemoryAccessibleNode::Ptr MemoryAccessibleNode::withTitle(const QString &title)
{
    m_title = title;
    return shared_from_this();
}

MemoryAccessibleNode::Ptr MemoryAccessibleNode::withChild(Ptr child)
{
    // Appends without checking, so the same child added twice appears twice.
    m_children.push_back(std::move(child));
    return shared_from_this();
}

MemoryAccessibleNode::Ptr MemoryAccessibleNode::withChildren(std::initializer_list<Ptr> children)
{
    for (const Ptr &child : children)
        m_children.push_back(child);
    return shared_from_this();
}
