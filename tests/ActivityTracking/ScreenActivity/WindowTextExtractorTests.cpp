#include "ActivityTracking/ScreenActivity/WindowTextExtractor.h"

#include "MemoryAccessibleNode.h"

#include <QtTest>

#include <QThread>

#include <climits>
#include <memory>
#include <optional>
#include <vector>

using Node = MemoryAccessibleNode;

namespace {

std::optional<QString> text(const char *t)
{
    return QString::fromUtf8(t);
}

Node::Ptr label(const QString &value)
{
    return Node::make(AccessibleRole::StaticText)->withValue(value);
}

QStringList valuesOf(const std::vector<std::shared_ptr<const AccessibleNode>> &nodes)
{
    QStringList values;
    for (const auto &node : nodes)
        values.append(node->value().value_or(QStringLiteral("?")));
    return values;
}

// An app known by its display name alone.
WindowInfo named(const QString &appName)
{
    WindowInfo window;
    window.appName = appName;
    return window;
}

// One window holding a part for every strategy, so the part a family reads
// tells the strategy apart.
Node::Ptr windowWithEveryPart()
{
    return Node::make(AccessibleRole::Window)->withChildren({
        label(QStringLiteral("chrome")),
        Node::make(AccessibleRole::WebArea)->withChild(label(QStringLiteral("web"))),
        Node::make(AccessibleRole::ScrollArea)->withChild(label(QStringLiteral("scroll"))),
        Node::make(AccessibleRole::TextArea)->withValue(QStringLiteral("doc")),
        Node::make(AccessibleRole::Group)->withChild(label(QStringLiteral("panel"))),
    });
}

// A chain of groups `levels` deep with `leaf` at its bottom, inside a
// window. Let go link by link from the top, so that its end does not
// recurse as deep as the chain.
class DeepChain
{
public:
    DeepChain(int levels, Node::Ptr leaf)
    {
        m_links.push_back(std::move(leaf));
        for (int level = 0; level < levels; ++level)
            m_links.push_back(Node::make(AccessibleRole::Group)->withChild(m_links.back()));
        m_links.push_back(Node::make(AccessibleRole::Window)->withChild(m_links.back()));
    }
    ~DeepChain()
    {
        for (auto link = m_links.rbegin(); link != m_links.rend(); ++link)
            link->reset();
    }
    DeepChain(const DeepChain &) = delete;
    DeepChain &operator=(const DeepChain &) = delete;

    const AccessibleNode &window() const { return *m_links.back(); }

private:
    std::vector<Node::Ptr> m_links;
};

// Runs `work` on a thread with a small stack, as a tree deeper than the
// accessibility thread's stack would meet it; false when it did not end.
template<typename Work>
bool runOnSmallStack(Work work)
{
    const std::unique_ptr<QThread> thread(QThread::create(std::move(work)));
    thread->setStackSize(256 * 1024);
    thread->start();
    return thread->wait(60'000);
}

} // namespace

class WindowTextExtractorTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void eachFamilyReadsItsPart_data()
    {
        QTest::addColumn<QString>("appName");
        QTest::addColumn<std::optional<QString>>("expected");

        const auto whole = text("chrome web scroll doc panel");
        QTest::newRow("Safari") << "Safari" << text("web");
        QTest::newRow("Google Chrome") << "Google Chrome" << text("web");
        QTest::newRow("Firefox") << "Firefox" << text("web");
        QTest::newRow("Chromium") << "Chromium" << text("web");
        QTest::newRow("Firefox ESR") << "Firefox ESR" << text("web");
        QTest::newRow("Chrome is no known browser") << "Chrome" << whole;
        QTest::newRow("Terminal") << "Terminal" << text("scroll");
        QTest::newRow("iTerm2") << "iTerm2" << text("scroll");
        QTest::newRow("Notes") << "Notes" << text("doc");
        QTest::newRow("Obsidian") << "Obsidian" << text("doc");
        QTest::newRow("Code") << "Code" << text("doc\npanel");
        QTest::newRow("Sublime Text") << "Sublime Text" << text("doc\npanel");
        QTest::newRow("names compare exactly") << "code" << whole;
        QTest::newRow("no name") << "" << whole;
        QTest::newRow("other app") << "Konsole" << whole;
    }

    void eachFamilyReadsItsPart()
    {
        QFETCH(QString, appName);
        QFETCH(std::optional<QString>, expected);

        QCOMPARE(WindowTextExtractor::extractText(*windowWithEveryPart(), WindowTextExtractor::familyOf(named(appName))),
                 expected);
    }

    // The ids decide before the display name, which differs between
    // distributions and languages.
    void theFamilyComesFromTheAppsIds_data()
    {
        using Family = WindowTextExtractor::AppFamily;
        QTest::addColumn<QString>("appName");
        QTest::addColumn<QString>("desktopId");
        QTest::addColumn<QString>("wmClass");
        QTest::addColumn<QString>("wmInstance");
        QTest::addColumn<Family>("family");

        QTest::newRow("Debian's Chromium") << "Chromium Web Browser" << "chromium" << "Chromium" << "chromium"
                                           << Family::Browser;
        QTest::newRow("Chromium in another language") << "Navigateur Web Chromium" << "chromium" << "Chromium"
                                                      << "chromium" << Family::Browser;
        QTest::newRow("Chromium by its WM_CLASS alone") << "Chromium Web Browser" << "" << "Chromium" << "chromium"
                                                        << Family::Browser;
        QTest::newRow("Chromium without a desktop entry") << "Chromium" << "Chromium" << "Chromium" << "chromium"
                                                          << Family::Browser;
        QTest::newRow("Firefox ESR") << "Firefox ESR" << "firefox-esr" << "firefox-esr" << "Navigator"
                                     << Family::Browser;
        QTest::newRow("Google Chrome") << "Google Chrome" << "google-chrome" << "Google-chrome" << "google-chrome"
                                       << Family::Browser;
        QTest::newRow("a bundle id") << "Safari" << "com.apple.Safari" << "" << "" << Family::Browser;
        QTest::newRow("GNOME Terminal") << "Terminal" << "org.gnome.Terminal" << "Gnome-terminal"
                                        << "gnome-terminal-server" << Family::Terminal;
        QTest::newRow("GNOME Terminal under another name") << "Terminalfenster" << "org.gnome.Terminal"
                                                           << "Gnome-terminal" << "gnome-terminal-server"
                                                           << Family::Terminal;
        QTest::newRow("Obsidian") << "Obsidian" << "obsidian" << "obsidian" << "obsidian" << Family::Document;
        QTest::newRow("Visual Studio Code") << "Visual Studio Code" << "code" << "Code" << "code"
                                            << Family::CodeEditor;
        QTest::newRow("Sublime Text") << "Sublime Text" << "sublime_text" << "Sublime_text" << "sublime_text"
                                      << Family::CodeEditor;
        QTest::newRow("the name when the ids say nothing") << "Notes" << "kestrin-notes" << "Notes" << "notes"
                                                           << Family::Document;
        QTest::newRow("an unknown app") << "Konsole" << "org.kde.konsole" << "konsole" << "konsole"
                                        << Family::Other;
    }

    void theFamilyComesFromTheAppsIds()
    {
        QFETCH(QString, appName);
        QFETCH(QString, desktopId);
        QFETCH(QString, wmClass);
        QFETCH(QString, wmInstance);
        QFETCH(WindowTextExtractor::AppFamily, family);
        WindowInfo window = named(appName);
        window.bundleId = desktopId;
        window.wmClass = wmClass;
        window.wmInstance = wmInstance;

        QCOMPARE(WindowTextExtractor::familyOf(window), family);
    }

    // A toolkit puts U+FFFC in a parent's text where each child sits
    // (Chromium's page text is mostly these). No reading keeps one, and a
    // value of nothing else counts as none.
    void readingsCarryNoObjectReplacement_data()
    {
        using Family = WindowTextExtractor::AppFamily;
        QTest::addColumn<Family>("family");
        QTest::addColumn<std::optional<QString>>("expected");

        QTest::newRow("browser") << Family::Browser << text("Intro Page words");
        QTest::newRow("terminal") << Family::Terminal << text("prompt");
        QTest::newRow("document goes past a text area of placeholders") << Family::Document << text("prompt");
        QTest::newRow("code editor") << Family::CodeEditor << text("panel");
        QTest::newRow("other") << Family::Other << text("Intro Page words prompt panel");
    }

    void readingsCarryNoObjectReplacement()
    {
        QFETCH(WindowTextExtractor::AppFamily, family);
        QFETCH(std::optional<QString>, expected);
        const QString placeholders = QStringLiteral("\uFFFC\uFFFC");
        const auto window = Node::make(AccessibleRole::Window)->withValue(placeholders)->withChildren({
            Node::make(AccessibleRole::WebArea)
                ->withValue(QStringLiteral("\uFFFCIntro\uFFFC"))
                ->withChild(Node::make(AccessibleRole::Other)->withValue(placeholders)->withChild(label(QStringLiteral("Page words")))),
            Node::make(AccessibleRole::ScrollArea)->withChild(label(QStringLiteral("prompt\uFFFC"))),
            Node::make(AccessibleRole::TextArea)->withValue(placeholders)->withDescription(placeholders),
            Node::make(AccessibleRole::Group)->withChild(label(QStringLiteral("panel"))),
        });

        const std::optional<QString> read = WindowTextExtractor::extractText(*window, family);

        QCOMPARE(read, expected);
        // A terminal's own value, when it is all there is.
        const auto terminal = Node::make(AccessibleRole::Window)->withValue(QStringLiteral("$ \uFFFCls"));
        QCOMPARE(WindowTextExtractor::extractTerminalContent(*terminal), text("$ ls"));
    }

    void aBrowserWithoutWebAreaIsReadWholeToDepthFive()
    {
        const auto window = Node::make(AccessibleRole::Window)->withChildren({
            label(QStringLiteral("top")),
            Node::nested(3, label(QStringLiteral("four down"))),
            Node::nested(4, label(QStringLiteral("five down"))),
        });

        QCOMPARE(WindowTextExtractor::extractText(*window, WindowTextExtractor::AppFamily::Browser),
                 text("top four down"));
    }

    void aTerminalWithAnEmptyScrollAreaGivesNothing()
    {
        const auto window = Node::make(AccessibleRole::Window)
                                ->withValue(QStringLiteral("window value"))
                                ->withChild(Node::make(AccessibleRole::ScrollArea)
                                                ->withChild(label(QStringLiteral("  "))));

        QCOMPARE(WindowTextExtractor::extractTerminalContent(*window), std::nullopt);
    }

    void aTerminalWithoutScrollAreaGivesTheWindowValueAsItIs()
    {
        const auto window = Node::make(AccessibleRole::Window)
                                ->withValue(QStringLiteral(" $ ls\nnotes.txt\n"))
                                ->withChild(label(QStringLiteral("tab")));

        QCOMPARE(WindowTextExtractor::extractTerminalContent(*window), text(" $ ls\nnotes.txt\n"));
    }

    void aTerminalWithNeitherIsReadWhole()
    {
        const auto window = Node::make(AccessibleRole::Window)->withChild(label(QStringLiteral("tab")));

        QCOMPARE(WindowTextExtractor::extractTerminalContent(*window), text("tab"));
    }

    void aTerminalScrollAreaIsReadTwoLevelsDown()
    {
        const auto window = Node::make(AccessibleRole::Window)->withChild(
            Node::make(AccessibleRole::ScrollArea)->withChildren({
                Node::nested(1, label(QStringLiteral("two down"))),
                Node::nested(2, label(QStringLiteral("three down"))),
            }));

        QCOMPARE(WindowTextExtractor::extractTerminalContent(*window), text("two down"));
    }

    void aDocumentTextAreaIsReturnedWholeAndUntrimmed()
    {
        const QString document = QStringLiteral(" ") + QString(7000, u'x') + QStringLiteral("\n");
        const auto window = Node::make(AccessibleRole::Window)->withChild(
            Node::make(AccessibleRole::ScrollArea)->withChild(
                Node::make(AccessibleRole::TextArea)->withValue(document)));

        QCOMPARE(WindowTextExtractor::extractDocumentContent(*window), std::optional(document));
    }

    void aDocumentTextAreaWithoutValueGoesOnToTheScrollArea()
    {
        const auto window = Node::make(AccessibleRole::Window)->withChildren({
            label(QStringLiteral("title")),
            Node::make(AccessibleRole::ScrollArea)->withChildren({
                Node::make(AccessibleRole::TextArea)->withDescription(QStringLiteral("editor")),
                label(QStringLiteral("footer")),
            }),
        });

        QCOMPARE(WindowTextExtractor::extractDocumentContent(*window), text("editor footer"));
    }

    void aDocumentWithNeitherIsReadWhole()
    {
        const auto window = Node::make(AccessibleRole::Window)->withChild(label(QStringLiteral("only this")));

        QCOMPARE(WindowTextExtractor::extractDocumentContent(*window), text("only this"));
    }

    void aCodeEditorJoinsItsTextAreaAndEveryGroup()
    {
        const auto window = Node::make(AccessibleRole::Window)->withChildren({
            Node::make(AccessibleRole::Group)->withChildren({
                label(QStringLiteral("explorer")),
                Node::make(AccessibleRole::Group)->withChild(label(QStringLiteral("outline"))),
            }),
            Node::make(AccessibleRole::TextArea)->withValue(QStringLiteral("  int main() {}  ")),
        });

        // The outer group reads one level down, so its inner group gives
        // only itself and is read again on its own.
        QCOMPARE(WindowTextExtractor::extractCodeEditorContent(*window),
                 text("int main() {}  \nexplorer\noutline"));
    }

    // A tree may hold any number of groups: together they give about one
    // collected text, and the group that passes it.
    void aCodeEditorsGroupsStopOncePastTheCut()
    {
        const auto window = Node::make(AccessibleRole::Window);
        for (int group = 0; group < 100; ++group)
            window->withChild(Node::make(AccessibleRole::Group)->withValue(QString(999, QChar(u'a' + group % 26))));

        const std::optional<QString> read = WindowTextExtractor::extractCodeEditorContent(*window);

        QVERIFY(read);
        // 1,000 characters a group with its line break: the sixth passes 5,000.
        QCOMPARE(read->split(u'\n').size(), 6);
    }

    void aCodeEditorWithNothingToJoinIsReadWhole_data()
    {
        QTest::addColumn<bool>("withBlankParts");
        QTest::newRow("neither text area nor group") << false;
        QTest::newRow("only white space") << true;
    }

    void aCodeEditorWithNothingToJoinIsReadWhole()
    {
        QFETCH(bool, withBlankParts);
        const auto window = Node::make(AccessibleRole::Window)->withDescription(QStringLiteral("editor window"));
        if (withBlankParts) {
            window->withChildren({Node::make(AccessibleRole::TextArea)->withValue(QStringLiteral(" \n ")),
                                  Node::make(AccessibleRole::Group)});
        }

        QCOMPARE(WindowTextExtractor::extractCodeEditorContent(*window), text("editor window"));
    }

    void extractAllTextReadsToItsDepth_data()
    {
        QTest::addColumn<int>("maxDepth");
        QTest::addColumn<int>("levelsDown");
        QTest::addColumn<bool>("read");

        for (const int maxDepth : {5, 3, 2}) {
            QTest::addRow("depth %d, %d down", maxDepth, maxDepth - 1) << maxDepth << maxDepth - 1 << true;
            QTest::addRow("depth %d, %d down", maxDepth, maxDepth) << maxDepth << maxDepth << false;
        }
    }

    void extractAllTextReadsToItsDepth()
    {
        QFETCH(int, maxDepth);
        QFETCH(int, levelsDown);
        QFETCH(bool, read);
        const auto top = Node::nested(levelsDown, label(QStringLiteral("deep")));

        QCOMPARE(WindowTextExtractor::extractAllText(*top, maxDepth, 0), read ? text("deep") : std::nullopt);
        QCOMPARE(WindowTextExtractor::extractAllText(*top, maxDepth, maxDepth), std::nullopt);
    }

    void extractAllTextJoinsValueDescriptionAndChildren()
    {
        const auto node = Node::make(AccessibleRole::Group)
                              ->withValue(QStringLiteral("  Inbox"))
                              ->withDescription(QStringLiteral("mail"))
                              ->withChildren({label(QStringLiteral("first")), label(QStringLiteral(" \n")),
                                              Node::make()->withValue(QStringLiteral("unreadable role"))});

        QCOMPARE(WindowTextExtractor::extractAllText(*node, 5, 0), text("Inbox mail first unreadable role"));
        QCOMPARE(WindowTextExtractor::extractAllText(*label(QStringLiteral(" \t\n")), 5, 0), std::nullopt);
    }

    void extractAllTextSkipsControlsAndEverythingBelowThem()
    {
        const auto window = Node::make(AccessibleRole::Window)->withChildren({
            Node::make(AccessibleRole::Button)->withValue(QStringLiteral("OK"))->withChild(label(QStringLiteral("b"))),
            Node::make(AccessibleRole::Menu)->withChild(label(QStringLiteral("m"))),
            Node::make(AccessibleRole::Toolbar)->withDescription(QStringLiteral("tools"))->withChild(
                label(QStringLiteral("t"))),
            Node::make(AccessibleRole::PasswordText)->withValue(QStringLiteral("hunter2")),
            label(QStringLiteral("content")),
        });

        QCOMPARE(WindowTextExtractor::extractAllText(*window, 5, 0), text("content"));
        // Only children are skipped: an element read on its own is read.
        const auto button = Node::make(AccessibleRole::Button)->withValue(QStringLiteral("OK"));
        QCOMPARE(WindowTextExtractor::extractAllText(*button, 5, 0), text("OK"));
    }

    void extractAllTextCutsAtFiveThousand_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("cut");

        QTest::newRow("5000 kept") << 5000 << false;
        QTest::newRow("5001 cut") << 5001 << true;
        QTest::newRow("8000 cut") << 8000 << true;
    }

    void extractAllTextCutsAtFiveThousand()
    {
        QFETCH(int, length);
        QFETCH(bool, cut);
        const QString long_ = QString(length, u'a');

        const std::optional<QString> read = WindowTextExtractor::extractAllText(*label(long_), 5, 0);

        QCOMPARE(read, cut ? std::optional(QString(5000, u'a') + QStringLiteral("...")) : std::optional(long_));
    }

    void aNestedCutIsCutAgainByItsParent()
    {
        const auto parent = Node::make(AccessibleRole::Group)
                                ->withValue(QStringLiteral("Title"))
                                ->withChild(label(QString(6000, u'a')));

        const std::optional<QString> read = WindowTextExtractor::extractAllText(*parent, 5, 0);

        QCOMPARE(read, std::optional(QStringLiteral("Title ") + QString(4994, u'a') + QStringLiteral("...")));
    }

    void findFirstElementAndFindElementsGoDepthFirst()
    {
        const auto area = [](const char *name) {
            return Node::make(AccessibleRole::TextArea)->withValue(QString::fromUtf8(name));
        };
        const auto root = Node::make(AccessibleRole::Group)->withValue(QStringLiteral("root"))->withChildren({
            Node::make(AccessibleRole::Group)->withValue(QStringLiteral("A"))->withChildren({
                Node::make(AccessibleRole::Group)->withValue(QStringLiteral("B"))->withChild(area("C")),
                area("D"),
            }),
            Node::make()->withValue(QStringLiteral("E"))->withChild(area("F")),
            area("G"),
            Node::make(AccessibleRole::PasswordText)->withChild(area("hidden")),
        });

        QCOMPARE(WindowTextExtractor::findFirstElement(*root, AccessibleRole::TextArea)->value(), text("C"));
        QCOMPARE(WindowTextExtractor::findFirstElement(*root, AccessibleRole::Group)->value(), text("A"));
        QVERIFY(!WindowTextExtractor::findFirstElement(*root, AccessibleRole::WebArea));
        QCOMPARE(valuesOf(WindowTextExtractor::findElements(*root, AccessibleRole::TextArea)),
                 QStringList({"C", "D", "F", "G"}));
        QCOMPARE(valuesOf(WindowTextExtractor::findElements(*root, AccessibleRole::Group)), QStringList({"A", "B"}));
    }

    // Another program's tree as deep as it likes: every strategy walks it
    // within its bounds, on a stack far smaller than the chain would need
    // if each level took a call.
    void aTreeDeeperThanTheStackIsWalkedWithinBounds_data()
    {
        QTest::addColumn<QString>("appName");
        QTest::addColumn<std::optional<QString>>("expected");

        // The label at the bottom lies far below every bound.
        QTest::newRow("browser") << "Firefox" << std::optional<QString>();
        QTest::newRow("terminal") << "Terminal" << std::optional<QString>();
        QTest::newRow("document") << "Notes" << std::optional<QString>();
        QTest::newRow("code editor") << "Code" << std::optional<QString>();
        QTest::newRow("other") << "Konsole" << std::optional<QString>();
    }

    void aTreeDeeperThanTheStackIsWalkedWithinBounds()
    {
        QFETCH(QString, appName);
        QFETCH(std::optional<QString>, expected);

        const DeepChain chain(20'000, Node::make(AccessibleRole::TextArea)->withValue(QStringLiteral("bottom")));
        std::optional<QString> read = QStringLiteral("not read");
        QVERIFY(runOnSmallStack([&] {
            read = WindowTextExtractor::extractText(chain.window(), WindowTextExtractor::familyOf(named(appName)));
        }));
        QCOMPARE(read, expected);
    }

    void searchesStopAtTheirDepthBound()
    {
        const auto area = [] { return Node::make(AccessibleRole::TextArea)->withValue(QStringLiteral("found")); };
        // The window sits above the chain: the leaf is `levels` + 1 below it.
        const DeepChain atTheBound(WindowTextExtractor::maxSearchDepth - 1, area());
        const DeepChain beyond(WindowTextExtractor::maxSearchDepth, area());
        const DeepChain farBeyond(20'000, area());

        bool foundAtTheBound = false;
        size_t allAtTheBound = 0;
        bool foundBeyond = true;
        bool foundFarBeyond = true;
        size_t allFarBeyond = 1;
        std::optional<QString> readDeep = QStringLiteral("not read");
        std::optional<QString> readFromFarAbove = QStringLiteral("not read");
        QVERIFY(runOnSmallStack([&] {
            foundAtTheBound = bool(WindowTextExtractor::findFirstElement(atTheBound.window(), AccessibleRole::TextArea));
            allAtTheBound = WindowTextExtractor::findElements(atTheBound.window(), AccessibleRole::TextArea).size();
            foundBeyond = bool(WindowTextExtractor::findFirstElement(beyond.window(), AccessibleRole::TextArea));
            foundFarBeyond = bool(WindowTextExtractor::findFirstElement(farBeyond.window(), AccessibleRole::TextArea));
            allFarBeyond = WindowTextExtractor::findElements(farBeyond.window(), AccessibleRole::TextArea).size();
            // However deep it is asked to read.
            readDeep = WindowTextExtractor::extractAllText(farBeyond.window(), INT_MAX, 0);
            readFromFarAbove = WindowTextExtractor::extractAllText(farBeyond.window(), 0, INT_MIN);
        }));
        QVERIFY(foundAtTheBound);
        QCOMPARE(allAtTheBound, size_t(1));
        QVERIFY(!foundBeyond);
        QVERIFY(!foundFarBeyond);
        QCOMPARE(allFarBeyond, size_t(0));
        QCOMPARE(readDeep, std::optional<QString>());
        QCOMPARE(readFromFarAbove, std::optional<QString>());
    }

    void joinRecognizedLines_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<std::optional<QString>>("expected");

        QStringList eighty;
        QStringList firstFifty;
        for (int line = 1; line <= 80; ++line) {
            eighty << QStringLiteral("line %1").arg(line);
            if (line % 10 == 0)
                eighty << QString();
        }
        for (int line = 1; line <= 50; ++line)
            firstFifty << QStringLiteral("line %1").arg(line);

        QTest::newRow("no lines") << QStringList() << std::optional<QString>();
        QTest::newRow("only empty lines") << QStringList({"", ""}) << std::optional<QString>();
        QTest::newRow("empty lines left out") << QStringList({"a", "", " b "}) << text("a\n b ");
        QTest::newRow("80 give the first 50") << eighty << std::optional(firstFifty.join(u'\n'));
    }

    void joinRecognizedLines()
    {
        QFETCH(QStringList, lines);
        QFETCH(std::optional<QString>, expected);

        QCOMPARE(WindowTextExtractor::joinRecognizedLines(lines), expected);
    }
};

QTEST_GUILESS_MAIN(WindowTextExtractorTests)
#include "WindowTextExtractorTests.moc"
