#pragma once

#include "Platform/Accessibility/AccessibleRole.h"
#include "Platform/WindowList/WindowInfo.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

class AccessibleNode;

// Reads the text of a window from its accessibility tree, with a strategy
// chosen by the app (browsers, terminals, document editors, code editors,
// everything else). Pure functions, safe on the accessibility thread. The
// tree is another program's: every walk is bounded in depth and in elements
// visited (one budget for a whole reading), and walks without recursion.
// Password fields are never read, nor anything below them, and the object
// replacement characters a toolkit puts where a child sits in its parent's
// text never reach a reading.
class WindowTextExtractor
{
public:
    WindowTextExtractor() = delete;

    enum class AppFamily { Browser, Terminal, Document, CodeEditor, Other };

    // Collected text longer than this is cut and "..." appended.
    static constexpr qsizetype maxCollectedLength = 5000;
    // Recognised text keeps this many lines at most.
    static constexpr qsizetype maxRecognizedLines = 50;
    // Levels below the element a walk starts at that it looks at, at most.
    static constexpr int maxSearchDepth = 128;
    // Elements one reading visits at most.
    static constexpr qsizetype maxVisitedNodes = 10'000;

    // By the app's desktop-entry id or either half of its WM_CLASS, else
    // by its display name compared exactly: the names differ between
    // distributions and languages ("Chromium Web Browser"), the ids do not.
    static AppFamily familyOf(const WindowInfo &window);

    // The window's text by the family's strategy; none when it gave none.
    static std::optional<QString> extractText(const AccessibleNode &window, AppFamily family);

    // A scroll area's text (two levels below it), else the window's own
    // value, else the window's text.
    static std::optional<QString> extractTerminalContent(const AccessibleNode &window);
    // A text area's value whole, else a scroll area's text, else the
    // window's text.
    static std::optional<QString> extractDocumentContent(const AccessibleNode &window);
    // A text area's value and each group's text, one per line, until the
    // groups' texts pass maxCollectedLength; else the window's text.
    static std::optional<QString> extractCodeEditorContent(const AccessibleNode &window);

    // The values and descriptions of `node` and of its descendants down to
    // `maxDepth` - 1 levels below it (counting from `currentDepth`), joined
    // with spaces and trimmed; buttons, menus and toolbars are skipped with
    // everything below them. Cut to 5000 characters plus "..." at every
    // level; none when empty. No deeper than maxSearchDepth levels.
    static std::optional<QString> extractAllText(const AccessibleNode &node, int maxDepth, int currentDepth);

    // The first descendant with `role`, depth first in child order; never
    // `node` itself. Within maxSearchDepth levels and maxVisitedNodes.
    static std::shared_ptr<const AccessibleNode> findFirstElement(const AccessibleNode &node, AccessibleRole role);
    // Every descendant with `role`, depth first (a match before the matches
    // below it). Within maxSearchDepth levels and maxVisitedNodes.
    static std::vector<std::shared_ptr<const AccessibleNode>> findElements(const AccessibleNode &node,
                                                                           AccessibleRole role);

    // Recognised lines as the reading's text: empty lines left out, the
    // first 50 joined with line breaks; none when no line is left.
    static std::optional<QString> joinRecognizedLines(const QStringList &lines);
};
