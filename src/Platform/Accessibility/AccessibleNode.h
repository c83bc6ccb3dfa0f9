#pragma once

#include "Platform/Accessibility/AccessibleRole.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

// One element of an application's accessibility tree. Every read may fail
// (the app does not answer, the element has no such thing): a failed read
// is none. Password fields give no value and no children, so nothing below
// them is ever read. Implementations over a live tree block while the app
// answers: use them only on the accessibility thread. The tree is another
// program's, as wide, deep and slow as it likes: a live one is read within a
// budget (ReadingBudget), past which it reads as empty, and a walker bounds
// its own depth and visits too.
class AccessibleNode
{
public:
    AccessibleNode() = default;
    virtual ~AccessibleNode() = default;
    AccessibleNode(const AccessibleNode &) = delete;
    AccessibleNode &operator=(const AccessibleNode &) = delete;

    virtual std::optional<AccessibleRole> role() const = 0;
    // The element's text content.
    virtual std::optional<QString> value() const = 0;
    virtual std::optional<QString> description() const = 0;
    // The address a document or link carries.
    virtual std::optional<QString> url() const = 0;
    virtual std::optional<QString> title() const = 0;
    virtual std::vector<std::shared_ptr<const AccessibleNode>> children() const = 0;
};
