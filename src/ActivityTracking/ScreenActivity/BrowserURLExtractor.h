#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class AccessibleNode;
struct WindowInfo;

// Finds the web address a browser window shows: in its accessibility tree
// (an address bar, or an element carrying a link) or in its title. Pure
// functions, safe on the accessibility thread; the text is returned as the
// browser shows it.
class BrowserURLExtractor
{
public:
    BrowserURLExtractor() = delete;

    // The bundle ids of the browsers whose tree is searched.
    static const QStringList &supportedBrowsers();
    static bool isBrowser(const QString &bundleId);
    // By the window's desktop-entry id or either half of its WM_CLASS, in
    // any case ("Chromium" is Debian's "chromium").
    static bool isBrowserWindow(const WindowInfo &window);
    // How many levels below the focused window the address is looked for:
    // none when the app is no browser.
    static std::optional<int> depthBudget(const QString &bundleId);

    // Whether an address is one the user blocked. An address bar's text
    // it takes is an address whatever its suffix: a blocked site on a
    // suffix isLikelyURL does not know must still be recognised.
    using BlockedAddressTest = std::function<bool(const QString &address)>;

    // Searches each child of `window`, in order, with the whole budget;
    // the first address found.
    static std::optional<QString> extractURL(const AccessibleNode &window, int depthBudget,
                                             const BlockedAddressTest &isBlocked = {});
    // An address bar whose text looks like an address (or is a blocked
    // one), else the link of a text field or label, at `element` or up to
    // `maxDepth` - 1 levels below.
    static std::optional<QString> searchForURLInElement(const AccessibleNode &element, int maxDepth,
                                                        const BlockedAddressTest &isBlocked = {});

    // An address found in a window title: a http(s) address anywhere, else
    // what follows the last "-", else what lies between the last "(" and ")".
    static std::optional<QString> extractURLFromWindowTitle(const std::optional<QString> &title);

    static bool isLikelyURL(const QString &text);
    static bool isLikelyDomain(const QString &text);

    // A search of another program's tree goes no deeper than this, whatever
    // budget it is given, and visits this many elements at most.
    static constexpr int maxSearchDepth = 64;
    static constexpr qsizetype maxVisitedNodes = 10'000;

private:
    static std::optional<QString> searchBelow(const AccessibleNode &element, int maxDepth,
                                              const BlockedAddressTest &isBlocked, qsizetype &nodesLeft);
};
