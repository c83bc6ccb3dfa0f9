#pragma once

#include "Platform/Accessibility/AccessibleNode.h"

#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

// An accessibility element held in memory, for trees a test builds:
//   MemoryAccessibleNode::make(AccessibleRole::TextField)->withValue("example.com")
// Whatever is not set reads as none (no children: an empty list).
class MemoryAccessibleNode final : public AccessibleNode, public std::enable_shared_from_this<MemoryAccessibleNode>
{
public:
    using Ptr = std::shared_ptr<MemoryAccessibleNode>;

    // A role of none is a role that cannot be read.
    static Ptr make(std::optional<AccessibleRole> role = std::nullopt);
    // `leaf` under `levels` groups: `leaf` is `levels` levels below the
    // returned element (the leaf itself when `levels` is 0).
    static Ptr nested(int levels, Ptr leaf, AccessibleRole wrapperRole = AccessibleRole::Group);

    Ptr withValue(const QString &value);
    Ptr withDescription(const QString &description);
    Ptr withUrl(const QString &url);
    Ptr withTitle(const QString &title);
    Ptr withChild(Ptr child);
    Ptr withChildren(std::initializer_list<Ptr> children);

    std::optional<AccessibleRole> role() const override { return m_role; }
    std::optional<QString> value() const override { return m_value; }
    std::optional<QString> description() const override { return m_description; }
    std::optional<QString> url() const override { return m_url; }
    std::optional<QString> title() const override { return m_title; }
    std::vector<std::shared_ptr<const AccessibleNode>> children() const override { return m_children; }

private:
    struct Token
    {
    };

public:
    MemoryAccessibleNode(Token, std::optional<AccessibleRole> role)
        : m_role(role)
    {
    }

private:
    std::optional<AccessibleRole> m_role;
    std::optional<QString> m_value;
    std::optional<QString> m_description;
    std::optional<QString> m_url;
    std::optional<QString> m_title;
    std::vector<std::shared_ptr<const AccessibleNode>> m_children;
};
