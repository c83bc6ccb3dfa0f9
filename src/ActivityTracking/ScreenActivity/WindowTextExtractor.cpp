#include "ActivityTracking/ScreenActivity/WindowTextExtractor.h"

#include "ActivityTracking/ScreenActivity/BrowserURLExtractor.h"
#include "Platform/Accessibility/AccessibleNode.h"

#include <algorithm>

namespace {

constexpr int windowDepth = 5;
constexpr int scrollAreaDepth = 3;
constexpr int groupDepth = 2;

// Controls and chrome say nothing about what the window shows.
bool isSkippedChild(std::optional<AccessibleRole> role)
{
    return role == AccessibleRole::Button || role == AccessibleRole::Menu || role == AccessibleRole::Toolbar
        || role == AccessibleRole::PasswordText;
}

// Stands in a toolkit's text for each child object (Chromium's page text is
// mostly these); the children's own text is read from the children.
constexpr QChar objectReplacement = u'\uFFFC';

// A value or description without its placeholders; none when it held
// nothing else.
std::optional<QString> readable(std::optional<QString> text)
{
    if (!text || !text->contains(objectReplacement))
        return text;
    text->remove(objectReplacement);
    if (text->trimmed().isEmpty())
        return std::nullopt;
    return text;
}

// The Linux desktop ids and WM_CLASS names of the other apps the name
// table knows, lower-cased.
WindowTextExtractor::AppFamily familyOfId(const QString &id)
{
    using AppFamily = WindowTextExtractor::AppFamily;
    static const QStringList terminals{QStringLiteral("org.gnome.terminal"), QStringLiteral("gnome-terminal"),
                                       QStringLiteral("gnome-terminal-server")};
    static const QStringList documents{QStringLiteral("obsidian")};
    static const QStringList codeEditors{QStringLiteral("code"), QStringLiteral("sublime_text")};
    const QString lowered = id.toLower();
    if (terminals.contains(lowered))
        return AppFamily::Terminal;
    if (documents.contains(lowered))
        return AppFamily::Document;
    if (codeEditors.contains(lowered))
        return AppFamily::CodeEditor;
    return AppFamily::Other;
}

// What one reading may visit of a window: a tree is another program's, as
// wide and as deep as it likes, and each element visited is a round trip
// to it.
struct Walk
{
    qsizetype nodesLeft = WindowTextExtractor::maxVisitedNodes;

    bool visit()
    {
        if (nodesLeft <= 0)
            return false;
        --nodesLeft;
        return true;
    }
};

using Children = std::vector<std::shared_ptr<const AccessibleNode>>;

// Depth first in child order, without recursion: a tree may be deeper than
// the thread's stack. `onMatch` says whether to go on; nothing below a
// password field or below `maxSearchDepth` levels is visited.
template<typename OnMatch>
void searchBelow(const AccessibleNode &node, AccessibleRole role, Walk &walk, OnMatch onMatch)
{
    struct Level
    {
        Children children;
        size_t next = 0;
    };
    std::vector<Level> path;
    path.push_back({node.children()});
    while (!path.empty()) {
        Level &level = path.back();
        if (level.next >= level.children.size()) {
            path.pop_back();
            continue;
        }
        if (!walk.visit())
            return;
        const std::shared_ptr<const AccessibleNode> child = level.children[level.next++];
        const std::optional<AccessibleRole> childRole = child->role();
        if (childRole == role && !onMatch(child))
            return;
        if (childRole != AccessibleRole::PasswordText && qsizetype(path.size()) < WindowTextExtractor::maxSearchDepth)
            path.push_back({child->children()});
    }
}

std::shared_ptr<const AccessibleNode> findFirst(const AccessibleNode &node, AccessibleRole role, Walk &walk)
{
    std::shared_ptr<const AccessibleNode> found;
    searchBelow(node, role, walk, [&found](const std::shared_ptr<const AccessibleNode> &match) {
        found = match;
        return false;
    });
    return found;
}

Children findAll(const AccessibleNode &node, AccessibleRole role, Walk &walk)
{
    Children found;
    searchBelow(node, role, walk, [&found](const std::shared_ptr<const AccessibleNode> &match) {
        found.push_back(match);
        return true;
    });
    return found;
}

// How long the texts joined with spaces are once trimmed, kept as they come:
// once past the cut, what follows would be cut off anyway.
class TrimmedLength
{
public:
    void add(const QString &text)
    {
        qsizetype first = 0;
        while (first < text.size() && text.at(first).isSpace())
            ++first;
        if (first == text.size()) {
            m_pendingSpace += text.size() + 1;
            return;
        }
        qsizetype last = text.size();
        while (text.at(last - 1).isSpace())
            --last;
        m_length += (m_length > 0 ? m_pendingSpace + 1 + first : 0) + (last - first);
        m_pendingSpace = text.size() - last;
    }
    bool isPastTheCut() const { return m_length > WindowTextExtractor::maxCollectedLength; }

private:
    qsizetype m_length = 0;
    qsizetype m_pendingSpace = 0;
};

// `node`'s text and that of `levels` - 1 levels below it.
std::optional<QString> allText(const AccessibleNode &node, int levels, Walk &walk)
{
    if (levels <= 0 || !walk.visit() || node.role() == AccessibleRole::PasswordText)
        return std::nullopt;
    QStringList texts;
    TrimmedLength length;
    const auto add = [&texts, &length](const QString &text) {
        texts.append(text);
        length.add(text);
    };
    if (std::optional<QString> value = readable(node.value()))
        add(*value);
    if (std::optional<QString> description = readable(node.description()))
        add(*description);
    for (const auto &child : node.children()) {
        if (walk.nodesLeft <= 0 || length.isPastTheCut())
            break;
        if (isSkippedChild(child->role())) {
            walk.visit(); // its role was read
            continue;
        }
        if (std::optional<QString> text = allText(*child, levels - 1, walk))
            add(*text);
    }
    QString joined = texts.join(u' ').trimmed();
    if (joined.isEmpty())
        return std::nullopt;
    if (joined.size() > WindowTextExtractor::maxCollectedLength) {
        joined.truncate(WindowTextExtractor::maxCollectedLength);
        joined.append(QLatin1StringView("..."));
    }
    return joined;
}

std::optional<QString> valueOfFirst(const AccessibleNode &window, AccessibleRole role, Walk &walk)
{
    if (const auto element = findFirst(window, role, walk))
        return readable(element->value());
    return std::nullopt;
}

std::optional<QString> terminalContent(const AccessibleNode &window, Walk &walk)
{
    if (const auto scrollArea = findFirst(window, AccessibleRole::ScrollArea, walk))
        return allText(*scrollArea, scrollAreaDepth, walk);
    if (std::optional<QString> value = readable(window.value()))
        return value;
    return allText(window, windowDepth, walk);
}

std::optional<QString> documentContent(const AccessibleNode &window, Walk &walk)
{
    // The document's own text is taken whole: it is what the user works on.
    if (std::optional<QString> text = valueOfFirst(window, AccessibleRole::TextArea, walk))
        return text;
    if (const auto scrollArea = findFirst(window, AccessibleRole::ScrollArea, walk))
        return allText(*scrollArea, scrollAreaDepth, walk);
    return allText(window, windowDepth, walk);
}

std::optional<QString> codeEditorContent(const AccessibleNode &window, Walk &walk)
{
    QStringList parts;
    if (std::optional<QString> text = valueOfFirst(window, AccessibleRole::TextArea, walk))
        parts.append(*text);
    // The groups together give no more than one collected text (and the
    // group that passes it): a tree may hold any number of them.
    qsizetype groupsLength = 0;
    for (const auto &group : findAll(window, AccessibleRole::Group, walk)) {
        if (groupsLength > WindowTextExtractor::maxCollectedLength)
            break;
        if (std::optional<QString> text = allText(*group, groupDepth, walk)) {
            groupsLength += text->size() + 1;
            parts.append(*text);
        }
    }
    const QString joined = parts.join(u'\n').trimmed();
    if (!joined.isEmpty())
        return joined;
    return allText(window, windowDepth, walk);
}

} // namespace

WindowTextExtractor::AppFamily WindowTextExtractor::familyOf(const WindowInfo &window)
{
    // Browsers by the address reader's list.
    if (BrowserURLExtractor::isBrowserWindow(window))
        return AppFamily::Browser;
    for (const QString &id : {window.bundleId, window.wmClass, window.wmInstance}) {
        if (const AppFamily family = familyOfId(id); family != AppFamily::Other)
            return family;
    }
    const QString &appName = window.appName;
    // An app whose ids say nothing: "Chromium" and "Firefox ESR" are what
    // Debian's browsers are called when no desktop entry names them.
    static const QStringList browsers{QStringLiteral("Safari"), QStringLiteral("Google Chrome"),
                                      QStringLiteral("Firefox"), QStringLiteral("Chromium"),
                                      QStringLiteral("Firefox ESR")};
    static const QStringList terminals{QStringLiteral("Terminal"), QStringLiteral("iTerm"), QStringLiteral("iTerm2")};
    static const QStringList documents{QStringLiteral("Notes"), QStringLiteral("TextEdit"), QStringLiteral("Bear"),
                                       QStringLiteral("Notion"), QStringLiteral("Obsidian")};
    static const QStringList codeEditors{QStringLiteral("Visual Studio Code"), QStringLiteral("Code"),
                                         QStringLiteral("Sublime Text"), QStringLiteral("Xcode")};
    if (browsers.contains(appName))
        return AppFamily::Browser;
    if (terminals.contains(appName))
        return AppFamily::Terminal;
    if (documents.contains(appName))
        return AppFamily::Document;
    if (codeEditors.contains(appName))
        return AppFamily::CodeEditor;
    return AppFamily::Other;
}

std::optional<QString> WindowTextExtractor::extractText(const AccessibleNode &window, AppFamily family)
{
    // One budget for the whole reading, whichever walks its strategy takes.
    Walk walk;
    switch (family) {
    case AppFamily::Browser:
        if (const auto webArea = findFirst(window, AccessibleRole::WebArea, walk))
            return allText(*webArea, windowDepth, walk);
        return allText(window, windowDepth, walk);
    case AppFamily::Terminal:
        return terminalContent(window, walk);
    case AppFamily::Document:
        return documentContent(window, walk);
    case AppFamily::CodeEditor:
        return codeEditorContent(window, walk);
    case AppFamily::Other:
        break;
    }
    return allText(window, windowDepth, walk);
}

std::optional<QString> WindowTextExtractor::extractTerminalContent(const AccessibleNode &window)
{
    Walk walk;
    return terminalContent(window, walk);
}

std::optional<QString> WindowTextExtractor::extractDocumentContent(const AccessibleNode &window)
{
    Walk walk;
    return documentContent(window, walk);
}

std::optional<QString> WindowTextExtractor::extractCodeEditorContent(const AccessibleNode &window)
{
    Walk walk;
    return codeEditorContent(window, walk);
}

std::optional<QString> WindowTextExtractor::extractAllText(const AccessibleNode &node, int maxDepth,
                                                           int currentDepth)
{
    // However deep the caller asks, no walk goes further than its bound.
    const qint64 levels = std::min<qint64>(qint64(maxDepth) - currentDepth, maxSearchDepth);
    Walk walk;
    return allText(node, int(levels), walk);
}

std::shared_ptr<const AccessibleNode> WindowTextExtractor::findFirstElement(const AccessibleNode &node,
                                                                            AccessibleRole role)
{
    Walk walk;
    return findFirst(node, role, walk);
}

std::vector<std::shared_ptr<const AccessibleNode>> WindowTextExtractor::findElements(const AccessibleNode &node,
                                                                                      AccessibleRole role)
{
    Walk walk;
    return findAll(node, role, walk);
}

std::optional<QString> WindowTextExtractor::joinRecognizedLines(const QStringList &lines)
{
    QStringList kept;
    for (const QString &line : lines) {
        if (line.isEmpty())
            continue;
        kept.append(line);
        if (kept.size() == maxRecognizedLines)
            break;
    }
    if (kept.isEmpty())
        return std::nullopt;
    return kept.join(u'\n');
}
