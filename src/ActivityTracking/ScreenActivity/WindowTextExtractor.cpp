#include "ActivityTracking/ScreenActivity/WindowTextExtractor.h"

#include "ActivityTracking/ScreenActivity/BrowserURLExtractor.h"
#include "Platform/Accessibility/AccessibleNode.h"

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

void collectElements(const AccessibleNode &node, AccessibleRole role,
                     std::vector<std::shared_ptr<const AccessibleNode>> &found)
{
    for (const auto &child : node.children()) {
        const std::optional<AccessibleRole> childRole = child->role();
        if (childRole == role)
            found.push_back(child);
        if (childRole != AccessibleRole::PasswordText)
            collectElements(*child, role, found);
    }
}

std::optional<QString> valueOfFirst(const AccessibleNode &window, AccessibleRole role)
{
    if (const auto element = WindowTextExtractor::findFirstElement(window, role))
        return readable(element->value());
    return std::nullopt;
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
    switch (family) {
    case AppFamily::Browser:
        if (const auto webArea = findFirstElement(window, AccessibleRole::WebArea))
            return extractAllText(*webArea, windowDepth, 0);
        return extractAllText(window, windowDepth, 0);
    case AppFamily::Terminal:
        return extractTerminalContent(window);
    case AppFamily::Document:
        return extractDocumentContent(window);
    case AppFamily::CodeEditor:
        return extractCodeEditorContent(window);
    case AppFamily::Other:
        break;
    }
    return extractAllText(window, windowDepth, 0);
}

std::optional<QString> WindowTextExtractor::extractTerminalContent(const AccessibleNode &window)
{
    if (const auto scrollArea = findFirstElement(window, AccessibleRole::ScrollArea))
        return extractAllText(*scrollArea, scrollAreaDepth, 0);
    if (std::optional<QString> value = readable(window.value()))
        return value;
    return extractAllText(window, windowDepth, 0);
}

std::optional<QString> WindowTextExtractor::extractDocumentContent(const AccessibleNode &window)
{
    // The document's own text is taken whole: it is what the user works on.
    if (std::optional<QString> text = valueOfFirst(window, AccessibleRole::TextArea))
        return text;
    if (const auto scrollArea = findFirstElement(window, AccessibleRole::ScrollArea))
        return extractAllText(*scrollArea, scrollAreaDepth, 0);
    return extractAllText(window, windowDepth, 0);
}

std::optional<QString> WindowTextExtractor::extractCodeEditorContent(const AccessibleNode &window)
{
    QStringList parts;
    if (std::optional<QString> text = valueOfFirst(window, AccessibleRole::TextArea))
        parts.append(*text);
    for (const auto &group : findElements(window, AccessibleRole::Group)) {
        if (std::optional<QString> text = extractAllText(*group, groupDepth, 0))
            parts.append(*text);
    }
    const QString joined = parts.join(u'\n').trimmed();
    if (!joined.isEmpty())
        return joined;
    return extractAllText(window, windowDepth, 0);
}

std::optional<QString> WindowTextExtractor::extractAllText(const AccessibleNode &node, int maxDepth,
                                                           int currentDepth)
{
    if (currentDepth >= maxDepth || node.role() == AccessibleRole::PasswordText)
        return std::nullopt;
    QStringList texts;
    if (std::optional<QString> value = readable(node.value()))
        texts.append(*value);
    if (std::optional<QString> description = readable(node.description()))
        texts.append(*description);
    for (const auto &child : node.children()) {
        if (isSkippedChild(child->role()))
            continue;
        if (std::optional<QString> text = extractAllText(*child, maxDepth, currentDepth + 1))
            texts.append(*text);
    }
    QString joined = texts.join(u' ').trimmed();
    if (joined.isEmpty())
        return std::nullopt;
    if (joined.size() > maxCollectedLength) {
        joined.truncate(maxCollectedLength);
        joined.append(QLatin1StringView("..."));
    }
    return joined;
}

std::shared_ptr<const AccessibleNode> WindowTextExtractor::findFirstElement(const AccessibleNode &node,
                                                                            AccessibleRole role)
{
    for (const auto &child : node.children()) {
        const std::optional<AccessibleRole> childRole = child->role();
        if (childRole == role)
            return child;
        if (childRole == AccessibleRole::PasswordText)
            continue;
        if (auto found = findFirstElement(*child, role))
            return found;
    }
    return nullptr;
}

std::vector<std::shared_ptr<const AccessibleNode>> WindowTextExtractor::findElements(const AccessibleNode &node,
                                                                                      AccessibleRole role)
{
    std::vector<std::shared_ptr<const AccessibleNode>> found;
    collectElements(node, role, found);
    return found;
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
