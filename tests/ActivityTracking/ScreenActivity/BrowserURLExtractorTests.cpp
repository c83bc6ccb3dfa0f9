/*
 * Checks how BrowserURLExtractor finds the address a browser window shows by walking an
 * accessibility tree built here in memory. A browser id picks a search depth. The search then
 * visits the window's descendants depth-first, stops at that budget, at maxSearchDepth and after
 * maxVisitedNodes elements, and returns the first element whose role and text qualify. Separate
 * tests pin the text checks isLikelyURL and isLikelyDomain, and the fallback that reads an address
 * from a window title.
 */
#include "ActivityTracking/ScreenActivity/BrowserURLExtractor.h"
#include "ActivityTracking/Privacy/DomainFilteringManager.h"

#include "MemoryAccessibleNode.h"

#include <QtTest>

#include <climits>
#include <optional>

using Node = MemoryAccessibleNode;

class BrowserURLExtractorTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The rows give 4 to the first two ids, 5 to the other macOS bundle ids and 7 to the plain
    // desktop ids. Ids must match exactly, letter case included; anything else gets no budget.
    void depthBudget_data()
    {
        QTest::addColumn<QString>("bundleId");
        QTest::addColumn<std::optional<int>>("budget");

        QTest::newRow("Safari") << "com.apple.Safari" << std::optional(4);
        QTest::newRow("Safari preview") << "com.apple.SafariTechnologyPreview" << std::optional(4);
        QTest::newRow("Chrome") << "com.google.Chrome" << std::optional(5);
        QTest::newRow("Firefox (mac)") << "org.mozilla.firefox" << std::optional(5);
        QTest::newRow("Tor") << "org.torproject.torbrowser" << std::optional(5);
        // This id is the last of the macOS bundle ids, at index 27 of supportedBrowsers.
        QTest::newRow("last of the 28") << "com.ghostbrowser.gb1" << std::optional(5);
        QTest::newRow("Debian Chromium") << "chromium" << std::optional(7);
        QTest::newRow("Debian Chrome") << "google-chrome" << std::optional(7);
        QTest::newRow("Debian Opera") << "opera" << std::optional(7);
        QTest::newRow("Debian Firefox ESR") << "firefox-esr" << std::optional(7);
        QTest::newRow("Debian Firefox") << "firefox" << std::optional(7);
        QTest::newRow("letter case counts") << "com.apple.safari" << std::optional<int>();
        QTest::newRow("desktop id in capitals") << "Chromium" << std::optional<int>();
        QTest::newRow("not a browser") << "org.kde.konsole" << std::optional<int>();
        QTest::newRow("empty") << "" << std::optional<int>();
    }

    void depthBudget()
    {
        QFETCH(QString, bundleId);
        QFETCH(std::optional<int>, budget);

        QCOMPARE(BrowserURLExtractor::depthBudget(bundleId), budget);
        // isBrowser must agree with whether a budget exists.
        QCOMPARE(BrowserURLExtractor::isBrowser(bundleId), budget.has_value());
    }

    void theDebianIdsFollowTheOthers()
    {
        const QStringList &ids = BrowserURLExtractor::supportedBrowsers();
        // supportedBrowsers lists the 28 bundle ids first, at indices 0 to 27, and the desktop ids
        // from index 28 on.
        QCOMPARE(ids.indexOf(QStringLiteral("com.apple.Safari")), 0);
        QCOMPARE(ids.indexOf(QStringLiteral("com.ghostbrowser.gb1")), 27);
        QCOMPARE(ids.indexOf(QStringLiteral("firefox")), 28);
    }

    void searchReachesExactlyTheBudget_data()
    {
        QTest::addColumn<int>("budget");
        QTest::addColumn<int>("levelsBelowWindow");
        QTest::addColumn<bool>("found");

        // For each budget, an address bar exactly that many levels under the window is found and
        // one level deeper is not; the window's own children are level 1.
        for (const int budget : {4, 5, 7}) {
            QTest::addRow("budget %d, at %d", budget, budget) << budget << budget << true;
            QTest::addRow("budget %d, at %d", budget, budget + 1) << budget << budget + 1 << false;
        }
        QTest::newRow("direct child") << 1 << 1 << true;
        // Another program's tree: no budget takes a search past the bound.
        constexpr int bound = BrowserURLExtractor::maxSearchDepth;
        // Even an unlimited budget stops at maxSearchDepth levels.
        QTest::newRow("any budget, at the bound") << INT_MAX << bound << true;
        QTest::newRow("any budget, past the bound") << INT_MAX << bound + 1 << false;
    }

    // A window claiming more elements than a search visits: what lies past
    // them is not looked at.
    void aSearchVisitsABoundedNumberOfElements_data()
    {
        QTest::addColumn<int>("emptyElementsBefore");
        QTest::addColumn<bool>("found");

        // The group is visit 1, the empty elements follow and the address bar comes last. So bound
        // - 2 empty elements make the address bar visit number bound exactly; with bound - 1 it
        // would be visit bound + 1 and is never reached.
        const int bound = int(BrowserURLExtractor::maxVisitedNodes);
        // The group holding them is visited first, the address bar last.
        QTest::newRow("the last one visited") << bound - 2 << true;
        QTest::newRow("one past the bound") << bound - 1 << false;
    }

    void aSearchVisitsABoundedNumberOfElements()
    {
        QFETCH(int, emptyElementsBefore);
        QFETCH(bool, found);
        const auto group = Node::make(AccessibleRole::Group);
        for (int i = 0; i < emptyElementsBefore; ++i)
            group->withChild(Node::make(AccessibleRole::Other));
        // The group sits at level 1 and the field at level 2, well inside budget 5, so only the
        // visit count can hide the field.
        group->withChild(Node::make(AccessibleRole::TextField)->withValue(QStringLiteral("https://far.example/")));
        const auto window = Node::make(AccessibleRole::Window)->withChild(group);

        const auto url = BrowserURLExtractor::extractURL(*window, 5);

        QCOMPARE(url, found ? std::optional<QString>(QStringLiteral("https://far.example/")) : std::nullopt);
    }

    void searchReachesExactlyTheBudget()
    {
        QFETCH(int, budget);
        QFETCH(int, levelsBelowWindow);
        QFETCH(bool, found);
        const auto addressBar =
            Node::make(AccessibleRole::TextField)->withValue(QStringLiteral("https://deep.example/"));
        // The nested chain becomes the window's child, so the address bar lies levelsBelowWindow
        // levels down; the "direct child" row makes it the child itself.
        const auto window =
            Node::make(AccessibleRole::Window)->withChild(Node::nested(levelsBelowWindow - 1, addressBar));

        const std::optional<QString> url = BrowserURLExtractor::extractURL(*window, budget);

        QCOMPARE(url, found ? std::optional<QString>(QStringLiteral("https://deep.example/")) : std::nullopt);
    }

    // Of the roles in these rows, only text fields, combo boxes and static text give an address. A
    // text field's value counts if isLikelyURL accepts it; otherwise its link is taken without any
    // test, and an empty link gives nothing. A combo box offers only its value, static text only
    // its link. Links, password fields and elements whose role cannot be read give nothing.
    void elementRules_data()
    {
        QTest::addColumn<std::optional<AccessibleRole>>("role");
        QTest::addColumn<std::optional<QString>>("value");
        QTest::addColumn<std::optional<QString>>("url");
        QTest::addColumn<std::optional<QString>>("expected");

        const std::optional<QString> none;
        const auto text = [](const char *t) { return std::optional<QString>(QString::fromUtf8(t)); };
        const auto role = [](AccessibleRole r) { return std::optional<AccessibleRole>(r); };

        QTest::newRow("field with an address") << role(AccessibleRole::TextField) << text("https://a.example/x")
                                               << none << text("https://a.example/x");
        QTest::newRow("field with a bare host") << role(AccessibleRole::TextField) << text("example.com") << none
                                                << text("example.com");
        // "ab.com" fails isLikelyURL, so as a value it is no address, though isLikelyDomain
        // accepts it.
        QTest::newRow("field with a two-letter host")
            << role(AccessibleRole::TextField) << text("ab.com") << none << none;
        QTest::newRow("field with a phrase") << role(AccessibleRole::TextField) << text("search words") << none
                                             << none;
        QTest::newRow("field: value before link")
            << role(AccessibleRole::TextField) << text("https://value.example") << text("https://link.example")
            << text("https://value.example");
        QTest::newRow("field: link when the value is no address")
            << role(AccessibleRole::TextField) << text("search words") << text("https://link.example")
            << text("https://link.example");
        QTest::newRow("field: link taken untested")
            << role(AccessibleRole::TextField) << none << text("not an address") << text("not an address");
        QTest::newRow("field: empty link says nothing")
            << role(AccessibleRole::TextField) << none << text("") << none;
        QTest::newRow("combo with an address")
            << role(AccessibleRole::ComboBox) << text("http://combo.example") << none << text("http://combo.example");
        QTest::newRow("combo's link is not read")
            << role(AccessibleRole::ComboBox) << none << text("https://link.example") << none;
        QTest::newRow("label's link") << role(AccessibleRole::StaticText) << none << text("https://label.example")
                                      << text("https://label.example");
        QTest::newRow("label's value is not read")
            << role(AccessibleRole::StaticText) << text("https://label.example") << none << none;
        QTest::newRow("link element is not read")
            << role(AccessibleRole::Link) << text("https://a.example") << text("https://a.example") << none;
        QTest::newRow("password field") << role(AccessibleRole::PasswordText) << text("https://secret.example")
                                        << text("https://secret.example") << none;
        // Without a readable role an element gives nothing, even when both its texts are
        // addresses.
        QTest::newRow("unreadable role") << std::optional<AccessibleRole>() << text("https://a.example")
                                         << text("https://a.example") << none;
        // The test below blocks "mybank.ch": an address bar showing it is an
        // address whatever its suffix; other unlisted text is not.
        QTest::newRow("field with a blocked host on an unlisted suffix")
            << role(AccessibleRole::TextField) << text("mybank.ch/konto?iban=CH93") << none << text("mybank.ch/konto?iban=CH93");
        QTest::newRow("combo with a blocked host on an unlisted suffix")
            << role(AccessibleRole::ComboBox) << text("www.mybank.ch") << none << text("www.mybank.ch");
        // "otherbank.ch" has no blocked host and fails isLikelyURL, so nothing is returned.
        QTest::newRow("field with an allowed host on an unlisted suffix")
            << role(AccessibleRole::TextField) << text("otherbank.ch/konto") << none << none;
    }

    void elementRules()
    {
        QFETCH(std::optional<AccessibleRole>, role);
        QFETCH(std::optional<QString>, value);
        QFETCH(std::optional<QString>, url);
        QFETCH(std::optional<QString>, expected);
        const auto element = Node::make(role);
        if (value)
            element->withValue(*value);
        if (url)
            element->withUrl(*url);
        const auto window = Node::make(AccessibleRole::Window)->withChild(element);

        // The callable extracts the host and looks for "mybank.ch" in it.
        // "mybank.ch/konto?iban=CH93" gives the host "mybank.ch", so that value passes as an
        // address although isLikelyURL alone rejects it.
        const BrowserURLExtractor::BlockedAddressTest blocksMyBank = [](const QString &address) {
            return DomainFilteringManager::extractDomain(address).contains(QStringLiteral("mybank.ch"));
        };
        QCOMPARE(BrowserURLExtractor::extractURL(*window, 5, blocksMyBank), expected);
    }

    void theFirstHitInDepthFirstOrderWins()
    {
        const auto window = Node::make(AccessibleRole::Window)->withChildren({
            Node::make(AccessibleRole::Toolbar)->withChild(Node::make(AccessibleRole::Other)->withChildren({
                Node::make(AccessibleRole::TextField)->withValue(QStringLiteral("typed words")),
                Node::make()->withChild(
                    Node::make(AccessibleRole::TextField)->withValue(QStringLiteral("first.example.com"))),
            })),
            Node::make(AccessibleRole::TextField)->withValue(QStringLiteral("https://second.example")),
        });

        QCOMPARE(BrowserURLExtractor::extractURL(*window, 5), QStringLiteral("first.example.com"));
    }

    void theWindowItselfIsNotExamined()
    {
        // The search starts at the window's children, so an address on the window element itself
        // is never returned.
        const auto window = Node::make(AccessibleRole::TextField)->withValue(QStringLiteral("https://window.example"));

        QCOMPARE(BrowserURLExtractor::extractURL(*window, 5), std::nullopt);
    }

    // The rows pin these rules. A known scheme in any letter case passes. Without a scheme, one or
    // two letters before a final suffix such as ".com" fail, while more letters, an earlier dot or
    // a second dotted suffix pass. localhost and four dotted number groups pass whatever the
    // numbers are; three groups do not.
    void isLikelyURL_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("likely");

        QTest::newRow("https") << "https://example.com" << true;
        QTest::newRow("scheme in capitals") << "HTTP://EXAMPLE" << true;
        QTest::newRow("file") << "file:///tmp/page.html" << true;
        QTest::newRow("ftp") << "ftp://files" << true;
        QTest::newRow("bare host") << "example.com" << true;
        QTest::newRow("host with a dot before the suffix") << "a.b.io" << true;
        QTest::newRow("two letters before the suffix") << "ab.com" << false;
        QTest::newRow("one letter before the suffix") << "x.com" << false;
        QTest::newRow("two letters, a later suffix with a dot") << "ab.co.uk" << true;
        // A text with a blank is accepted here: the row pins that a space alone does not rule a
        // text out.
        QTest::newRow("phrase with .co inside a word") << "cheap flights.cook" << true;
        QTest::newRow("localhost") << "localhost:8080/app" << true;
        QTest::newRow("loopback") << "127.0.0.1:3000" << true;
        QTest::newRow("dotted numbers above 255") << "999.1.22.333/x" << true;
        QTest::newRow("three groups") << "10.0.0" << false;
        QTest::newRow("plain words") << "hello world" << false;
        QTest::newRow("empty") << "" << false;
    }

    void isLikelyURL()
    {
        QFETCH(QString, text);
        QFETCH(bool, likely);

        QCOMPARE(BrowserURLExtractor::isLikelyURL(text), likely);
    }

    // isLikelyDomain is stricter about form than isLikelyURL but looser on length. The whole text
    // must be one host ending in a known suffix, with no path and no blank, yet two letters before
    // the suffix are enough.
    void isLikelyDomain_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("likely");

        QTest::newRow("two-letter host") << "ab.com" << true;
        QTest::newRow("capitals") << "EXAMPLE.ORG" << true;
        QTest::newRow("newer suffix") << "tool.ai" << true;
        QTest::newRow("with a path") << "example.com/path" << false;
        QTest::newRow("with a space") << "my site.com" << false;
        QTest::newRow("no dot") << "com" << false;
        QTest::newRow("suffix not at the end") << "example.comx" << false;
        QTest::newRow("product name") << "Chromium" << false;
    }

    void isLikelyDomain()
    {
        QFETCH(QString, text);
        QFETCH(bool, likely);

        QCOMPARE(BrowserURLExtractor::isLikelyDomain(text), likely);
    }

    // The rows show the order of attempts. First comes an http or https address anywhere in the
    // title, cut at the next blank. Then comes the text after the last dash, trimmed, if it looks
    // like a host. Last comes the text inside parentheses.
    void extractURLFromWindowTitle_data()
    {
        QTest::addColumn<std::optional<QString>>("title");
        QTest::addColumn<std::optional<QString>>("url");

        const std::optional<QString> none;
        const auto text = [](const char *t) { return std::optional<QString>(QString::fromUtf8(t)); };

        QTest::newRow("no title") << none << none;
        QTest::newRow("address anywhere") << text("Docs https://example.com/a?b=1 and more - Chromium")
                                          << text("https://example.com/a?b=1");
        // The closing parenthesis stays, since only a blank ends the address.
        QTest::newRow("http address, up to a blank")
            << text("Reading http://plain.example/a) now") << text("http://plain.example/a)");
        QTest::newRow("host after the last dash") << text("Example Domain - example.com") << text("example.com");
        QTest::newRow("blanks trimmed") << text("Example -\t example.org \t") << text("example.org");
        QTest::newRow("two-letter host after the dash") << text("Secure - ab.com") << text("ab.com");
        QTest::newRow("product name after the dash") << text("Example Domain - Chromium") << none;
        // A dash inside a host splits the title too, so "my-site.example.io" yields what follows
        // the dash.
        QTest::newRow("dash inside a host") << text("my-site.example.io") << text("site.example.io");
        QTest::newRow("host in parentheses") << text("Page (example.org)") << text("example.org");
        // When the part after the dash fails, the parentheses are still tried.
        QTest::newRow("parentheses after a failed dash")
            << text("Page (example.org) - Chromium") << text("example.org");
        QTest::newRow("empty parentheses") << text("Page () here") << none;
        // A closing parenthesis before the opening one gives no content.
        QTest::newRow("parentheses the wrong way") << text("Page )example.org(") << none;
        QTest::newRow("nothing like an address") << text("Untitled") << none;
    }

    void extractURLFromWindowTitle()
    {
        QFETCH(std::optional<QString>, title);
        QFETCH(std::optional<QString>, url);

        QCOMPARE(BrowserURLExtractor::extractURLFromWindowTitle(title), url);
    }
};

QTEST_GUILESS_MAIN(BrowserURLExtractorTests)
#include "BrowserURLExtractorTests.moc"
