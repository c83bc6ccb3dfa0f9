/*
 * Checks SuggestionChipWithIcon: its click action, its hover state, and the fallback symbol and
 * colour it derives from an app name. It also checks how the chip swaps that symbol for the app's
 * own icon once the store's app list names the app. Each test gets a fresh store over a fake
 * backend whose /apps route answers with an empty list, so chips start without a matching app.
 */
#include "AppStateFixture.h"

#include "Features/Tasks/Views/SuggestionChipWithIcon.h"

#include "AppState/AppState.h"
#include "UI/DesignSystem/KestrinTheme.h"
#include "UI/DesignSystem/SymbolIcon.h"

#include <QBuffer>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

// The suggestion chip: the symbol a name gets without an icon, and the
// app's own icon once the user's app list knows the app.
namespace {

// Encodes an 8 by 8 red image as PNG in memory, for the fake backend to serve as an app icon.
QByteArray pngBytes()
{
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

class SuggestionChipTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_fixture.start()); }

    void init()
    {
        m_fixture.backend().on("GET", u"/apps"_s, FakeBackend::Reply::json(200, R"({"apps":[]})"));
        m_store = m_fixture.makeStore();
    }

    void cleanup() { m_store.reset(); }

    void keywordTable_data()
    {
        QTest::addColumn<QString>("appName");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QColor>("color");
        const QColor blue(0, 122, 255);
        // Unknown names and Notion fall back to this blue at 80% opacity.
        const QColor softBlue = KestrinTheme::withOpacity(blue, 0.8);
        QTest::newRow("Gmail") << u"Gmail"_s << u"envelope.fill"_s << QColor(255, 59, 48);
        // Names are matched regardless of letter case, but only as whole names: "Gmail Inbox"
        // falls back like an unknown app.
        QTest::newRow("GMAIL") << u"GMAIL"_s << u"envelope.fill"_s << QColor(255, 59, 48);
        QTest::newRow("gmail") << u"gmail"_s << u"envelope.fill"_s << QColor(255, 59, 48);
        QTest::newRow("Google Calendar") << u"Google Calendar"_s << u"calendar"_s << blue;
        QTest::newRow("Google Docs") << u"Google Docs"_s << u"doc.text.fill"_s << blue;
        QTest::newRow("Google Drive") << u"Google Drive"_s << u"folder.fill"_s << QColor(52, 199, 89);
        QTest::newRow("Google Sheets") << u"Google Sheets"_s << u"tablecells.fill"_s << QColor(52, 199, 89);
        QTest::newRow("Slack") << u"Slack"_s << u"message.fill"_s << QColor(175, 82, 222);
        // Notion shares the Docs symbol but not its colour.
        QTest::newRow("Notion") << u"Notion"_s << u"doc.text.fill"_s << softBlue;
        QTest::newRow("X") << u"X"_s << u"bird.fill"_s << blue;
        QTest::newRow("Twitter") << u"Twitter"_s << u"bird.fill"_s << blue;
        QTest::newRow("Browser") << u"Browser"_s << u"safari"_s << blue;
        QTest::newRow("File") << u"File"_s << u"doc.fill"_s << QColor(142, 142, 147);
        QTest::newRow("exact names only") << u"Gmail Inbox"_s << u"app.fill"_s << softBlue;
        QTest::newRow("unknown") << u"Figma"_s << u"app.fill"_s << softBlue;
    }

    void keywordTable()
    {
        QFETCH(QString, appName);
        QFETCH(QString, symbol);
        QFETCH(QColor, color);
        QCOMPARE(SuggestionChipWithIcon::defaultIcon(appName), symbol);
        QCOMPARE(SuggestionChipWithIcon::defaultIconColor(appName), color);
        // Each symbol the table yields must be one SymbolIcon knows; on failure, the symbol is
        // printed.
        QVERIFY2(SymbolIcon::isKnown(symbol), qPrintable(symbol));
    }

    void clickRunsTheAction()
    {
        int runs = 0;
        SuggestionChipWithIcon chip(*m_store, u"Send email"_s, u"Gmail"_s, [&runs] { ++runs; });
        chip.show();
        QTest::mouseClick(&chip, Qt::LeftButton);
        QCOMPARE(runs, 1);
        // The size hint must be wider than the first word alone, so the chip is laid out for more
        // than "Send".
        QVERIFY(chip.sizeHint().width() > chip.fontMetrics().horizontalAdvance(u"Send"_s));
    }

    void iconFollowsTheAppList()
    {
        FakeBackend::Reply png;
        // The PNG is served with an image Content-Type from a fixed path, and the app list below
        // points icon_url there.
        png.headers = {{"Content-Type", "image/png"}};
        png.body = pngBytes();
        m_fixture.backend().on("GET", u"/icons/gmail.png"_s, png);
        SuggestionChipWithIcon chip(*m_store, u"Search emails"_s, u"GMAIL"_s, {});
        chip.show();
        // No list yet: the symbol.
        QVERIFY(!chip.shownIcon());
        QVERIFY(!chip.matchingApp());

        // The list names the app "gmail" while the chip was built for "GMAIL", so the match must
        // ignore letter case.
        const QByteArray apps = (u"{\"apps\":[{\"app_id\":\"a-gmail\",\"app_name\":\"gmail\",\"display_name\":"
                                 "\"Gmail\",\"is_connected\":true,\"icon_url\":\""_s
                                 + m_fixture.backend().baseUrl() + u"/icons/gmail.png\"}]}"_s)
                                    .toUtf8();
        m_fixture.backend().on("GET", u"/apps"_s, FakeBackend::Reply::json(200, apps));
        QSignalSpy iconChanged(&chip, &SuggestionChipWithIcon::iconChanged);
        // The store loads the new list. The chip then finds its app and, once the icon is fetched,
        // shows it, so both steps are polled.
        m_store->ensureAvailableAppsLoaded(true);
        QTRY_VERIFY(chip.matchingApp().has_value());
        QTRY_VERIFY(chip.shownIcon().has_value());
        QCOMPARE(chip.matchingApp()->app_id(), u"a-gmail"_s);

        // Another app name: never the previous app's icon.
        chip.setSuggestion(u"Tweet"_s, u"X"_s);
        QVERIFY(!chip.shownIcon());
        QCOMPARE(chip.suggestionText(), u"Tweet"_s);

        // Back to a cached app: its icon at once, before any load.
        SuggestionChipWithIcon second(*m_store, u"Send email"_s, u"gmail"_s, {});
        QVERIFY(second.cachedIconForApp().has_value());
        QVERIFY(second.shownIcon().has_value());
    }

    void hoverBrightens()
    {
        SuggestionChipWithIcon chip(*m_store, u"Search"_s, u"Browser"_s, {});
        chip.show();
        QVERIFY(!chip.isHovered());
        // The enter event is sent straight to the chip with matching local, scene and global
        // points, so no real pointer is needed.
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), chip.mapToGlobal(QPointF(2, 2)));
        QCoreApplication::sendEvent(&chip, &enter);
        QVERIFY(chip.isHovered());
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(&chip, &leave);
        QVERIFY(!chip.isHovered());
    }

private:
    AppStateFixture m_fixture;
    std::unique_ptr<AppState> m_store;
};

QTEST_MAIN(SuggestionChipTests)
#include "SuggestionChipTests.moc"
