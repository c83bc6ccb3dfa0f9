/*
 * Drives AppMentionSuggestionView by posting the chat input's key notifications, by mouse events
 * and by setSuggestions. Each test checks the highlighted index, which suggestion the choose
 * callback receives, how often dismiss is called, when the view observes keys, and how its rows,
 * headings, size and icons look. One AppStateFixture and store serve every test, and init resets
 * the recorded choices and dismiss count. makeView builds a 320x320 view whose callbacks append
 * the chosen appName to m_chosen and count dismissals in m_dismissed.
 */
#include "AppStateFixture.h"

#include "Features/Chat/Views/AppMentionSuggestionView.h"
#include "Features/Chat/Views/AppSuggestionRow.h"
#include "UI/DesignSystem/KestrinTheme.h"
#include "UI/DesignSystem/SymbolIcon.h"
#include "UI/DesignSystem/ThemeManager.h"
#include "Utilities/Notifications/NotificationCenter.h"
#include "Utilities/Notifications/NotificationNames.h"

#include <QBuffer>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

using namespace Qt::StringLiterals;

// The mention list as the keys and the pointer work it: its highlight, what
// it chooses, when it listens, and how its rows look.
namespace {

// Builds one suggestion. The display name capitalises the first letter ("gmail" becomes "Gmail"),
// mentionText is lower case, appId is "id-" plus the name, and each call gets a fresh random id.
AppSuggestion row(const QString &name, bool person, bool connected = true,
                  const std::optional<QString> &iconUrl = std::nullopt)
{
    AppSuggestion suggestion;
    suggestion.id = QUuid::createUuid();
    suggestion.appName = name;
    suggestion.displayName = name.at(0).toUpper() + name.mid(1);
    suggestion.isConnected = connected;
    suggestion.mentionText = name.toLower();
    suggestion.iconUrl = iconUrl;
    suggestion.appId = u"id-"_s + name;
    suggestion.isPerson = person;
    return suggestion;
}

// Two people and three apps, given mixed: the list shows people first.
QList<AppSuggestion> twoPeopleThreeApps()
{
    // Given as gmail, grace, slack, alan, asana. The screen order becomes grace 0, alan 1, gmail
    // 2, slack 3, asana 4, and asana is disconnected.
    return {row(u"gmail"_s, false), row(u"grace"_s, true), row(u"slack"_s, false), row(u"alan"_s, true),
            row(u"asana"_s, false, false)};
}

void press(const QString &keys)
{
    for (const QChar key : keys) {
        // D, U and T map to down, up and tab; every other letter, E included, posts escape.
        const QString name = key == u'D'   ? NotificationNames::chatInputDownArrow
                             : key == u'U' ? NotificationNames::chatInputUpArrow
                             : key == u'T' ? NotificationNames::chatInputTabPressed
                                           : NotificationNames::chatInputEscape;
        // Each key is its own post to the default center, so only views that currently observe it
        // react.
        NotificationCenter::defaultCenter().post(name);
    }
}

} // namespace

class AppMentionSuggestionViewTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_fixture.start());
        // The store is made once and shared by every view in the class.
        m_store = m_fixture.makeStore();
    }

    void init()
    {
        // Resets the recorded choices and dismissals so each test starts from none.
        m_chosen.clear();
        m_dismissed = 0;
    }

    void keysMoveAndChoose_data()
    {
        QTest::addColumn<QString>("keys"); // D down, U up, T tab, E escape
        QTest::addColumn<int>("index");
        QTest::addColumn<QStringList>("chosen");
        QTest::addColumn<int>("dismissed");

        // Indices follow the screen order grace, alan, gmail, slack, asana. "DDDDDDDT" stops at 4
        // and still chooses the disconnected asana. "DDDUT" goes to 3 and back to 2, gmail. "DE"
        // leaves the index at 1 and dismisses once without choosing.
        QTest::newRow("appears on the first row") << "" << 0 << QStringList{} << 0;
        QTest::newRow("tab chooses the first person") << "T" << 0 << QStringList{u"grace"_s} << 0;
        QTest::newRow("down from 1 reaches the first app") << "DDT" << 2 << QStringList{u"gmail"_s} << 0;
        QTest::newRow("up on the top row stays") << "UUT" << 0 << QStringList{u"grace"_s} << 0;
        QTest::newRow("down on the last row stays") << "DDDDDDDT" << 4 << QStringList{u"asana"_s} << 0;
        QTest::newRow("no wrap back to the top") << "DDDDD" << 4 << QStringList{} << 0;
        QTest::newRow("down then up") << "DDDUT" << 2 << QStringList{u"gmail"_s} << 0;
        QTest::newRow("escape asks to close") << "DE" << 1 << QStringList{} << 1;
    }

    void keysMoveAndChoose()
    {
        QFETCH(QString, keys);
        QFETCH(int, index);
        QFETCH(QStringList, chosen);
        QFETCH(int, dismissed);

        auto view = makeView(twoPeopleThreeApps());
        view->show();
        press(keys);
        QCOMPARE(view->selectedIndex(), index);
        QCOMPARE(m_chosen, chosen);
        QCOMPARE(m_dismissed, dismissed);
        // Exactly one row, the one at the expected index, shows as selected.
        for (int position = 0; position < view->rows().size(); ++position)
            QCOMPARE(view->rows().at(position)->isSelected(), position == index);
    }

    void screenOrderIsPeopleThenApps()
    {
        auto view = makeView(twoPeopleThreeApps());
        QStringList order;
        for (const AppSuggestionRow *shown : view->rows())
            order << shown->suggestion().appName;
        QCOMPARE(order, (QStringList{u"grace"_s, u"alan"_s, u"gmail"_s, u"slack"_s, u"asana"_s}));
        QStringList headings;
        // Headings are found by their label text among all the view's child labels, visible or
        // not.
        for (const QLabel *label : view->findChildren<QLabel *>()) {
            if (label->text() == u"People"_s || label->text() == u"Apps"_s)
                headings << label->text();
        }
        QCOMPARE(headings, (QStringList{u"People"_s, u"Apps"_s}));
    }

    // Typing hands the rows already made the new matches: the names, the
    // dimming and the headings follow the list, and no row is made anew.
    void newSuggestionsReuseTheRows()
    {
        auto view = makeView(twoPeopleThreeApps());
        view->show();
        const QList<AppSuggestionRow *> before = view->rows();

        view->setSuggestions({row(u"asana"_s, false, false), row(u"airtable"_s, false)});
        // rows() returns the first two existing widgets, so the new list reuses them instead of
        // making new ones.
        QCOMPARE(view->rows(), before.first(2));
        QCOMPARE(view->rows().at(0)->nameLabel()->text(), u"Asana"_s);
        // asana is disconnected and dims to tertiaryText; airtable is connected, keeps primaryText
        // and falls back to the app.fill symbol.
        QCOMPARE(view->rows().at(0)->textColor(), ThemeManager::shared().colors().tertiaryText);
        QCOMPARE(view->rows().at(1)->suggestion().appName, u"airtable"_s);
        QCOMPARE(view->rows().at(1)->textColor(), ThemeManager::shared().colors().primaryText);
        QCOMPARE(view->rows().at(1)->iconDescription(), u"app.fill"_s);
        QVERIFY(view->rows().at(0)->isSelected());
        // With no people in the list, only the Apps heading is visible.
        QCOMPARE(shownHeadings(*view), QStringList{u"Apps"_s});
        // Rows beyond the list are hidden, not deleted; the test still calls isVisible through the
        // old pointers.
        for (qsizetype index = 2; index < before.size(); ++index)
            QVERIFY(!before.at(index)->isVisible());
        // Down moves to index 1, airtable, and Tab chooses it.
        press(u"DT"_s);
        QCOMPARE(m_chosen, QStringList{u"airtable"_s});

        view->setSuggestions({row(u"alan"_s, true), row(u"gmail"_s, false)});
        QCOMPARE(view->rows(), before.first(2));
        // The reused rows take the icons of their new suggestions: the person symbol for alan and
        // envelope.fill for gmail.
        QCOMPARE(view->rows().at(0)->iconDescription(), u"person.circle.fill"_s);
        QCOMPARE(view->rows().at(1)->iconDescription(), u"envelope.fill"_s);
        QCOMPARE(shownHeadings(*view), (QStringList{u"People"_s, u"Apps"_s}));
        // Index 1 carries over from before, so the gmail row is now highlighted.
        QVERIFY(view->rows().at(1)->isSelected());
    }

    // Typing narrows five rows to two under index 4: nothing is highlighted,
    // Tab and Down do nothing, and Up walks back into the rows.
    void shrinkingListKeepsTheIndex()
    {
        auto view = makeView(twoPeopleThreeApps());
        view->show();
        press(u"DDDD"_s);
        QCOMPARE(view->selectedIndex(), 4);

        view->setSuggestions({row(u"grace"_s, true), row(u"gmail"_s, false)});
        // The index stays at 4 even though only two rows remain, so no row is highlighted.
        QCOMPARE(view->selectedIndex(), 4);
        for (const AppSuggestionRow *shown : view->rows())
            QVERIFY(!shown->isSelected());
        // With no row at index 4, Tab chooses nothing and Down cannot go further.
        press(u"TD"_s);
        QCOMPARE(view->selectedIndex(), 4);
        QVERIFY(m_chosen.isEmpty());

        // Up steps down by one from an index past the end: 3, then 2, still with no row
        // highlighted, then 1, which highlights gmail.
        press(u"U"_s);
        QCOMPARE(view->selectedIndex(), 3);
        press(u"U"_s);
        QCOMPARE(view->selectedIndex(), 2);
        QVERIFY(!view->rows().at(0)->isSelected() && !view->rows().at(1)->isSelected());
        press(u"U"_s);
        QCOMPARE(view->selectedIndex(), 1);
        QVERIFY(view->rows().at(1)->isSelected());
        press(u"T"_s);
        QCOMPARE(m_chosen, QStringList{u"gmail"_s});
    }

    // Keys reach the list only while it is on screen with rows.
    void listensOnlyWhileShown()
    {
        auto view = makeView(twoPeopleThreeApps());
        // A view that has not been shown observes no keys, so the presses change nothing.
        QVERIFY(!view->isObservingKeys());
        press(u"DT"_s);
        QCOMPARE(view->selectedIndex(), 0);
        QVERIFY(m_chosen.isEmpty());

        view->show();
        QVERIFY(view->isObservingKeys());
        press(u"DD"_s);
        QCOMPARE(view->selectedIndex(), 2);

        view->hide();
        QVERIFY(!view->isObservingKeys());
        press(u"DTE"_s);
        QCOMPARE(view->selectedIndex(), 2);
        QVERIFY(m_chosen.isEmpty());
        QCOMPARE(m_dismissed, 0);

        // Back on screen: the first row again, and one observer per key.
        view->show();
        // Showing the view again resets the highlight to the first row.
        QCOMPARE(view->selectedIndex(), 0);
        press(u"D"_s);
        // One Down moves the index by exactly one, so showing again did not add a second observer.
        QCOMPARE(view->selectedIndex(), 1);
        // Once the view is destroyed, later key posts reach neither callback.
        view.reset();
        press(u"DTE"_s);
        QVERIFY(m_chosen.isEmpty());
    }

    void emptyListShowsNothingAndRefillsAtTheTop()
    {
        auto view = makeView({});
        view->show();
        // An empty list hides the card and observes no keys, so Escape does not dismiss.
        QVERIFY(!view->card()->isVisible());
        QVERIFY(!view->isObservingKeys());
        press(u"ET"_s);
        QCOMPARE(m_dismissed, 0);

        view->setSuggestions(twoPeopleThreeApps());
        QVERIFY(view->card()->isVisible());
        QVERIFY(view->isObservingKeys());
        press(u"DDD"_s);
        // Emptying the list stops observing, and refilling it starts again at index 0, not at 3.
        view->setSuggestions({});
        QVERIFY(!view->isObservingKeys());
        view->setSuggestions(twoPeopleThreeApps());
        QCOMPARE(view->selectedIndex(), 0);
        QVERIFY(view->rows().at(0)->isSelected());
    }

    // The pointer moves the highlight; leaving keeps it; Tab then chooses
    // the hovered row, and a click chooses the clicked one.
    void pointerHighlightsAndClicks()
    {
        // A real exposed window is needed for mouse events to reach the rows. The view is a child
        // of host, which owns and deletes it.
        QWidget host;
        host.resize(400, 400);
        auto *view = new AppMentionSuggestionView(
            *m_store, twoPeopleThreeApps(), [this](const AppSuggestion &chosen) { m_chosen << chosen.appName; },
            [this] { ++m_dismissed; }, &host);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));

        // Index 3 in screen order is slack.
        AppSuggestionRow *slack = view->rows().at(3);
        QTest::mouseMove(slack, slack->rect().center());
        QTRY_COMPARE(view->selectedIndex(), 3);
        QVERIFY(slack->isSelected());
        // Moving the pointer away from the rows leaves the highlight at 3, so Tab still chooses
        // slack.
        QTest::mouseMove(&host, QPoint(395, 395));
        QCOMPARE(view->selectedIndex(), 3);
        press(u"T"_s);
        QCOMPARE(m_chosen, QStringList{u"slack"_s});

        // A click chooses row 1, alan, at once, and the choice is added after slack.
        QTest::mouseClick(view->rows().at(1), Qt::LeftButton);
        QCOMPARE(m_chosen, (QStringList{u"slack"_s, u"alan"_s}));
    }

    void sizeStaysWithinBounds_data()
    {
        QTest::addColumn<int>("rowCount");
        QTest::newRow("one row") << 1;
        QTest::newRow("five rows") << 5;
        // Forty rows exceed maximumHeight, so the card stops at that height and scrolls.
        QTest::newRow("forty rows scroll") << 40;
    }

    void sizeStaysWithinBounds()
    {
        QFETCH(int, rowCount);
        QList<AppSuggestion> many;
        for (int i = 0; i < rowCount; ++i)
            many << row(u"app"_s + QString::number(i) + u"with-a-rather-long-display-name-indeed"_s, false);
        auto view = makeView(many);
        view->show();
        const QSize card = view->card()->size();
        QVERIFY2(card.height() >= AppMentionSuggestionView::minimumHeight
                     && card.height() <= AppMentionSuggestionView::maximumHeight,
                 qPrintable(QString::number(card.height())));
        QVERIFY2(card.width() <= AppMentionSuggestionView::maximumWidth, qPrintable(QString::number(card.width())));
        if (rowCount == 40) {
            QCOMPARE(card.height(), AppMentionSuggestionView::maximumHeight);
            // The highlight is scrolled into view as the keys move it.
            press(QString(39, u'D'));
            QCOMPARE(view->selectedIndex(), 39);
            QVERIFY(view->scrollArea()->verticalScrollBar()->value() > 0);
        }
    }

    // A long list makes only its first rows at once; the keys and the
    // scroll make the rest, and the highlighted row is scrolled into view.
    void longListMakesRowsAsNeeded()
    {
        QList<AppSuggestion> many;
        for (int i = 0; i < 300; ++i)
            many << row(u"app"_s + QString::number(i), false);
        auto view = makeView(many);
        view->show();
        // Only rowBatch row widgets exist at first, while orderedSuggestions still holds all 300
        // suggestions.
        QCOMPARE(view->rows().size(), AppMentionSuggestionView::rowBatch);
        QCOMPARE(view->orderedSuggestions().size(), 300);

        press(QString(100, u'D'));
        QCOMPARE(view->selectedIndex(), 100);
        // Moving the highlight to 100 makes rows past the first batch.
        QVERIFY(view->rows().size() > 100);
        const AppSuggestionRow *highlighted = view->rows().at(100);
        QVERIFY(highlighted->isSelected());
        QCOMPARE(highlighted->suggestion().appName, u"app100"_s);
        // The visible part of the content, taken from the scroll offset and the viewport size; the
        // highlighted row must lie wholly inside it.
        const QRect shown(QPoint(0, view->scrollArea()->verticalScrollBar()->value()),
                          view->scrollArea()->viewport()->size());
        QVERIFY(shown.contains(highlighted->geometry()));
        press(u"T"_s);
        QCOMPARE(m_chosen, QStringList{u"app100"_s});

        // Scrolling to the end of the rows made so far makes the next ones.
        QScrollBar *bar = view->scrollArea()->verticalScrollBar();
        const qsizetype before = view->rows().size();
        // Scrolling to the bottom of the rows made so far must make more.
        bar->setValue(bar->maximum());
        QVERIFY(view->rows().size() > before);
    }

    // Each row shows the display name alone; disconnected apps are dimmed.
    void rowsShowNameAndDimDisconnected()
    {
        // grace is a person with an avatar address; the row still shows the person symbol.
        auto view = makeView({row(u"grace"_s, true, true, u"https://avatars.example/g.png"_s),
                              row(u"gmail"_s, false, true), row(u"asana"_s, false, false)});
        const ThemeColors colors = ThemeManager::shared().colors();
        const QList<AppSuggestionRow *> rows = view->rows();
        QCOMPARE(rows.at(0)->nameLabel()->text(), u"Grace"_s);
        QCOMPARE(rows.at(1)->nameLabel()->text(), u"Gmail"_s);
        QCOMPARE(rows.at(0)->textColor(), colors.primaryText);
        QCOMPARE(rows.at(1)->textColor(), colors.primaryText);
        QCOMPARE(rows.at(2)->textColor(), colors.tertiaryText);
        // A person keeps the person symbol, avatar or not.
        QCOMPARE(rows.at(0)->iconDescription(), u"person.circle.fill"_s);
        QCOMPARE(rows.at(1)->iconDescription(), u"envelope.fill"_s);
        QCOMPARE(rows.at(2)->iconDescription(), u"app.fill"_s);
        // Person rows target the rose quaternary background, while app rows target a transparent
        // one.
        QCOMPARE(rows.at(0)->targetBackground(), KestrinTheme::kestrinRoseQuaternary());
        QCOMPARE(rows.at(1)->targetBackground(), QColor(Qt::transparent));
    }

    // An app with an icon address shows its default symbol until the image
    // arrives; the next list finds it in the shared cache at once. A broken
    // address keeps the symbol.
    void rowsLoadTheirIcons()
    {
        // An 8x8 PNG encoded in memory, served as the zoom icon.
        QImage image(8, 8, QImage::Format_ARGB32);
        image.fill(Qt::red);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(image.save(&buffer, "PNG"));
        FakeBackend::Reply icon;
        icon.headers = {{"Content-Type", "image/png"}};
        icon.body = png;
        m_fixture.backend().on("GET", u"/icons/zoom.png"_s, icon);
        // A 404 for the second address makes that icon load fail.
        m_fixture.backend().on("GET", u"/icons/broken.png"_s, FakeBackend::Reply::text(404, "gone"));
        const QString base = m_fixture.server().baseUrl();

        auto view = makeView({row(u"zoom"_s, false, true, base + u"/icons/zoom.png"_s),
                              row(u"gdrive"_s, false, true, base + u"/icons/broken.png"_s)});
        // Before it is shown, the row uses zoom's default symbol, app.fill.
        QCOMPARE(view->rows().at(0)->iconDescription(), u"app.fill"_s);
        view->show();
        // Once shown, the image loads and the row's icon becomes "image".
        QTRY_COMPARE(view->rows().at(0)->iconDescription(), u"image"_s);

        auto next = makeView({row(u"zoom"_s, false, true, base + u"/icons/zoom.png"_s)});
        // A second view finds the image in the shared cache with no wait.
        QCOMPARE(next->rows().at(0)->iconDescription(), u"image"_s);
        QTest::qWait(200);
        // After the failed load, gdrive keeps its default folder.fill symbol.
        QCOMPARE(view->rows().at(1)->iconDescription(), u"folder.fill"_s);
    }

    void defaultIcons_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QColor>("color");

        const QColor red(255, 59, 48), blue(0, 122, 255), green(52, 199, 89), purple(175, 82, 222);
        const QColor faintBlue = KestrinTheme::withOpacity(blue, 0.8);
        QTest::newRow("mail") << "Gmail" << "envelope.fill" << red;
        QTest::newRow("calendar") << "googlecalendar" << "calendar" << blue;
        // "docdrive" contains both words and expects doc.text.fill, so doc must be matched before
        // drive.
        QTest::newRow("doc before drive") << "docdrive" << "doc.text.fill" << blue;
        QTest::newRow("drive") << "GoogleDrive" << "folder.fill" << green;
        QTest::newRow("sheet") << "googlesheets" << "tablecells.fill" << green;
        QTest::newRow("slack") << "Slack" << "message.fill" << purple;
        // notion expects its own symbol but the default colour: blue at 0.8 opacity.
        QTest::newRow("notion: own symbol, default colour") << "notion" << "doc.text.fill" << faintBlue;
        QTest::newRow("kestrin") << "Kestrin" << "cpu" << green;
        QTest::newRow("bot alone") << "bot" << "cpu" << green;
        // "bot" alone expects cpu, but "robotics", which contains it, expects app.fill.
        QTest::newRow("bot inside a word") << "robotics" << "app.fill" << faintBlue;
        QTest::newRow("anything else") << "zoom" << "app.fill" << faintBlue;
    }

    void defaultIcons()
    {
        QFETCH(QString, name);
        QFETCH(QString, symbol);
        QFETCH(QColor, color);
        QCOMPARE(AppSuggestionRow::defaultIconName(name), symbol);
        QCOMPARE(AppSuggestionRow::defaultIconColor(name), color);
        // Every expected symbol must be known to SymbolIcon and must render a non-null 14-pixel
        // pixmap in its colour.
        QVERIFY(SymbolIcon::isKnown(symbol));
        QVERIFY(!SymbolIcon::pixmap(symbol, color, 14).isNull());
    }

private:
    // Unlike the scan in screenOrderIsPeopleThenApps, this counts only headings that are visible.
    static QStringList shownHeadings(const AppMentionSuggestionView &view)
    {
        QStringList headings;
        for (const QLabel *label : view.findChildren<QLabel *>()) {
            if ((label->text() == u"People"_s || label->text() == u"Apps"_s) && label->isVisible())
                headings << label->text();
        }
        return headings;
    }

    // The view has no parent, so the test owns it through the unique_ptr and can destroy it early
    // with reset.
    std::unique_ptr<AppMentionSuggestionView> makeView(QList<AppSuggestion> suggestions)
    {
        auto view = std::make_unique<AppMentionSuggestionView>(
            *m_store, std::move(suggestions), [this](const AppSuggestion &chosen) { m_chosen << chosen.appName; },
            [this] { ++m_dismissed; });
        view->resize(320, 320);
        return view;
    }

    AppStateFixture m_fixture;
    // Created once in initTestCase from the fixture and shared by every view.
    std::unique_ptr<AppState> m_store;
    QStringList m_chosen;
    int m_dismissed = 0;
};

// The views are widgets, so this test needs a full application, unlike the upload tests.
QTEST_MAIN(AppMentionSuggestionViewTests)
#include "AppMentionSuggestionViewTests.moc"
