#include "ActivityTracking/ScreenActivity/BrowserURLExtractor.h"

#include "Platform/Accessibility/AccessibleNode.h"
#include "Platform/WindowList/WindowInfo.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

// Debian's browsers: their address bar lies deeper below the frame than
// the budgets of the others reach (Chromium's is 7 levels down).
const QStringList &debianBrowsers()
{
    static const QStringList ids{
        QStringLiteral("firefox"),        QStringLiteral("firefox-esr"),   QStringLiteral("chromium"),
        QStringLiteral("google-chrome"),  QStringLiteral("brave-browser"), QStringLiteral("microsoft-edge"),
        QStringLiteral("vivaldi-stable"), QStringLiteral("opera"),
    };
    return ids;
}

constexpr int debianBrowserBudget = 7;
constexpr int safariBudget = 4;
constexpr int otherBrowserBudget = 5;

const QStringList &addressSuffixes()
{
    static const QStringList suffixes{
        QStringLiteral(".com"), QStringLiteral(".org"), QStringLiteral(".net"), QStringLiteral(".edu"),
        QStringLiteral(".gov"), QStringLiteral(".io"),  QStringLiteral(".co"),  QStringLiteral(".uk"),
        QStringLiteral(".ca"),  QStringLiteral(".au"),  QStringLiteral(".de"),  QStringLiteral(".fr"),
        QStringLiteral(".jp"),  QStringLiteral(".cn"),  QStringLiteral(".in"),  QStringLiteral(".br"),
        QStringLiteral(".ru"),  QStringLiteral(".app"), QStringLiteral(".dev"), QStringLiteral(".ai"),
    };
    return suffixes;
}

bool isLikelyURLCandidate(const QString &text)
{
    return BrowserURLExtractor::isLikelyURL(text) || BrowserURLExtractor::isLikelyDomain(text);
}

} // namespace

const QStringList &BrowserURLExtractor::supportedBrowsers()
{
    static const QStringList ids = [] {
        QStringList list{
            QStringLiteral("com.apple.Safari"),
            QStringLiteral("com.apple.SafariTechnologyPreview"),
            QStringLiteral("com.google.Chrome"),
            QStringLiteral("com.google.Chrome.beta"),
            QStringLiteral("com.google.Chrome.dev"),
            QStringLiteral("com.google.Chrome.canary"),
            QStringLiteral("com.brave.Browser"),
            QStringLiteral("com.brave.Browser.beta"),
            QStringLiteral("com.brave.Browser.nightly"),
            QStringLiteral("com.microsoft.edgemac"),
            QStringLiteral("com.microsoft.edgemac.Beta"),
            QStringLiteral("com.microsoft.edgemac.Dev"),
            QStringLiteral("com.microsoft.edgemac.Canary"),
            QStringLiteral("com.operasoftware.Opera"),
            QStringLiteral("com.operasoftware.OperaNext"),
            QStringLiteral("com.operasoftware.OperaDeveloper"),
            QStringLiteral("com.vivaldi.Vivaldi"),
            QStringLiteral("com.vivaldi.VivaldiSnapshot"),
            QStringLiteral("company.thebrowser.Browser"),
            QStringLiteral("com.sigmaos.sigmaos"),
            QStringLiteral("com.kagi.kagimacOS"),
            QStringLiteral("org.mozilla.firefox"),
            QStringLiteral("org.mozilla.firefoxdeveloperedition"),
            QStringLiteral("org.mozilla.nightly"),
            QStringLiteral("org.torproject.torbrowser"),
            QStringLiteral("com.omnigroup.OmniWeb"),
            QStringLiteral("net.waterfox.waterfox"),
            QStringLiteral("com.ghostbrowser.gb1"),
        };
        list += debianBrowsers();
        return list;
    }();
    return ids;
}

bool BrowserURLExtractor::isBrowser(const QString &bundleId)
{
    return supportedBrowsers().contains(bundleId);
}

bool BrowserURLExtractor::isBrowserWindow(const WindowInfo &window)
{
    for (const QString &id : {window.bundleId, window.wmClass, window.wmInstance}) {
        if (!id.isEmpty() && (isBrowser(id) || isBrowser(id.toLower())))
            return true;
    }
    return false;
}

std::optional<int> BrowserURLExtractor::depthBudget(const QString &bundleId)
{
    if (!isBrowser(bundleId))
        return std::nullopt;
    if (debianBrowsers().contains(bundleId))
        return debianBrowserBudget;
    if (bundleId.contains(QLatin1StringView("Safari")))
        return safariBudget;
    return otherBrowserBudget;
}

std::optional<QString> BrowserURLExtractor::extractURL(const AccessibleNode &window, int depthBudget,
                                                       const BlockedAddressTest &isBlocked)
{
    qsizetype nodesLeft = maxVisitedNodes;
    for (const auto &child : window.children()) {
        if (std::optional<QString> url = searchBelow(*child, depthBudget, isBlocked, nodesLeft))
            return url;
    }
    return std::nullopt;
}

std::optional<QString> BrowserURLExtractor::searchForURLInElement(const AccessibleNode &element, int maxDepth,
                                                                  const BlockedAddressTest &isBlocked)
{
    qsizetype nodesLeft = maxVisitedNodes;
    return searchBelow(element, maxDepth, isBlocked, nodesLeft);
}

std::optional<QString> BrowserURLExtractor::searchBelow(const AccessibleNode &element, int maxDepth,
                                                        const BlockedAddressTest &isBlocked, qsizetype &nodesLeft)
{
    // The tree is another program's: as deep and as wide as it likes.
    if (maxDepth <= 0 || nodesLeft <= 0)
        return std::nullopt;
    --nodesLeft;
    maxDepth = std::min(maxDepth, maxSearchDepth);
    const std::optional<AccessibleRole> role = element.role();
    if (role == AccessibleRole::PasswordText)
        return std::nullopt;
    if (role == AccessibleRole::TextField || role == AccessibleRole::ComboBox) {
        if (std::optional<QString> value = element.value();
            value && (isLikelyURL(*value) || (isBlocked && !value->trimmed().isEmpty() && isBlocked(value->trimmed()))))
            return value;
    }
    if (role == AccessibleRole::TextField || role == AccessibleRole::StaticText) {
        // Taken untested: the element says it carries this address. An
        // empty one says nothing.
        if (std::optional<QString> url = element.url(); url && !url->isEmpty())
            return url;
    }
    for (const auto &child : element.children()) {
        if (std::optional<QString> url = searchBelow(*child, maxDepth - 1, isBlocked, nodesLeft))
            return url;
        if (nodesLeft <= 0)
            break;
    }
    return std::nullopt;
}

std::optional<QString> BrowserURLExtractor::extractURLFromWindowTitle(const std::optional<QString> &title)
{
    if (!title)
        return std::nullopt;
    static const QRegularExpression address(QStringLiteral("(https?://[^\\s]+)"));
    if (const QRegularExpressionMatch match = address.match(*title); match.hasMatch())
        return match.captured(1);

    const qsizetype dash = title->lastIndexOf(u'-');
    if (dash >= 0) {
        // Blanks only: a line break is not trimmed.
        QStringView candidate = QStringView(*title).mid(dash + 1);
        while (!candidate.isEmpty() && (candidate.front() == u' ' || candidate.front() == u'\t'))
            candidate = candidate.mid(1);
        while (!candidate.isEmpty() && (candidate.back() == u' ' || candidate.back() == u'\t'))
            candidate.chop(1);
        if (isLikelyURLCandidate(candidate.toString()))
            return candidate.toString();
    }

    const qsizetype open = title->lastIndexOf(u'(');
    const qsizetype close = title->lastIndexOf(u')');
    if (open >= 0 && close > open) {
        const QString candidate = title->mid(open + 1, close - open - 1);
        if (isLikelyURLCandidate(candidate))
            return candidate;
    }
    return std::nullopt;
}

bool BrowserURLExtractor::isLikelyURL(const QString &text)
{
    const QString lowered = text.toLower();
    for (const QLatin1StringView scheme : {QLatin1StringView("http://"), QLatin1StringView("https://"),
                                           QLatin1StringView("file://"), QLatin1StringView("ftp://")}) {
        if (lowered.startsWith(scheme))
            return true;
    }
    for (const QString &suffix : addressSuffixes()) {
        const qsizetype at = lowered.indexOf(suffix);
        if (at < 0)
            continue;
        const QStringView before = QStringView(lowered).left(at);
        if (!before.isEmpty() && before.contains(u'.'))
            return true;
        if (before.size() > 2)
            return true;
    }
    if (lowered.startsWith(QLatin1StringView("localhost")) || lowered.startsWith(QLatin1StringView("127.0.0.1")))
        return true;
    static const QRegularExpression dottedQuad(QStringLiteral("^\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}"));
    return dottedQuad.match(lowered).hasMatch();
}

bool BrowserURLExtractor::isLikelyDomain(const QString &text)
{
    const QString lowered = text.toLower();
    if (lowered.contains(u' ') || !lowered.contains(u'.'))
        return false;
    for (const QString &suffix : addressSuffixes()) {
        if (lowered.endsWith(suffix))
            return true;
    }
    return false;
}
