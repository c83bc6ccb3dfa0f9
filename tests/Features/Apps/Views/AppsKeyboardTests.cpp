#include "../AppsFixture.h"

#include "Features/Apps/Models/AppsGridModel.h"
#include "Features/Apps/Views/AppDetailView.h"
#include "Features/Apps/Views/AppStoreStyleTile.h"
#include "Features/Apps/Views/AppsGridView.h"
#include "Features/Apps/Views/TileActionButton.h"
#include "UI/DesignSystem/ReturnActivatesButtons.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QScrollArea>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// In display order: Gmail, Slack, Todoist.
const QList<FixtureApp> storeApps{
    {u"id-slack"_s, u"slack"_s, u"Slack"_s, false, {}},
    {u"id-todoist"_s, u"todoist"_s, u"Todoist"_s, false, {}},
    {u"id-gmail"_s, u"gmail"_s, u"Gmail"_s, true, {}},
};

// Names that say what a control does but not what it acts on.
const QStringList genericNames{u"get"_s,  u"remove"_s, u"open"_s,   u"connect"_s, u"cancel"_s,
                               u"back"_s, u"ok"_s,     u"button"_s, u"field"_s,   u"…"_s};

} // namespace

// The store by the keyboard alone, and as a screen reader hears it: each
// step says where the focus is (always on a shown control of the screen on
// top) or which request reached the backend.
class AppsKeyboardTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_fixture.start());
        // As the program does: Return presses the focused button too.
        ReturnActivatesButtons::install();
    }

    void init()
    {
        m_fixture.reset();
        m_fixture.serveApps(storeApps);
        FakeBackend::Reply held = FakeBackend::Reply::json(200, "{\"redirect_url\":\"https://auth.example/s\",\"app_name\":\"slack\"}");
        held.held = true;
        m_fixture.backend().on("GET", u"/apps/connect/id-slack"_s, held);
        m_fixture.backend().on("GET", u"/apps/connect/id-todoist"_s, held);
        m_fixture.backend().on("POST", u"/apps/disconnect/id-gmail"_s,
                               FakeBackend::Reply::json(200, "{\"success\":true}"));
        m_store = m_fixture.makeStore();
        m_view = std::make_unique<AppsGridView>(m_store.get(), m_fixture.extensions());
        m_view->resize(1000, 700);
        m_view->show();
        QVERIFY(QTest::qWaitForWindowActive(m_view.get()));
        QTRY_VERIFY(!m_view->model().isLoading());
        QTRY_COMPARE(m_view->visibleTiles().size(), 3);
        m_view->searchField()->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(m_view->searchField()->hasFocus());
    }

    void cleanup()
    {
        // A request a row started may reach the backend only now: it is
        // answered before the next row, which would otherwise answer it.
        QTRY_VERIFY_WITH_TIMEOUT((m_fixture.backend().releaseHeldReplies(), !anyTileBusy() && !pageBusy()), 15000);
        m_view.reset();
        m_store.reset();
    }

    // Keys from the search field: "Tab", "Backtab", "Space", "Return",
    // "Escape", and "answer" (the backend answers what it holds). Expected:
    // where the focus is ("tile Slack", "button Slack", "search", "page
    // Slack": the page itself, "back Slack", "action Slack") or "GET <path>"
    // (that request reached the backend, and only it).
    void storeByKeyboard_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("expected");
        QTest::newRow("the first tile") << u"Tab"_s << u"tile Gmail"_s;
        QTest::newRow("its button") << u"Tab Tab"_s << u"button Gmail"_s;
        QTest::newRow("the next tile") << u"Tab Tab Tab"_s << u"tile Slack"_s;
        QTest::newRow("back to the search") << u"Tab Backtab"_s << u"search"_s;
        QTest::newRow("Get by Space") << u"Tab Tab Tab Tab Space"_s << u"GET /apps/connect/id-slack"_s;
        QTest::newRow("Get by Return") << u"Tab Tab Tab Tab Return"_s << u"GET /apps/connect/id-slack"_s;
        // The button waits for the backend: its tile keeps the keyboard, so
        // the next key acts on Slack, never on the app after it.
        QTest::newRow("waiting: the tile holds the focus") << u"Tab Tab Tab Tab Space"_s << u"tile Slack"_s;
        QTest::newRow("Space again: Slack's page, Todoist untouched")
            << u"Tab Tab Tab Tab Space Space"_s << u"page Slack"_s;
        QTest::newRow("answered: the button has it back") << u"Tab Tab Tab Tab Space answer"_s << u"button Slack"_s;
        QTest::newRow("Remove by keys") << u"Tab Tab Space"_s << u"POST /apps/disconnect/id-gmail"_s;
        QTest::newRow("Return on a tile: its page") << u"Tab Tab Tab Return"_s << u"page Slack"_s;
        QTest::newRow("the page's back button") << u"Tab Tab Tab Return Tab"_s << u"back Slack"_s;
        QTest::newRow("then its Get") << u"Tab Tab Tab Return Tab Tab"_s << u"action Slack"_s;
        QTest::newRow("Get on the page") << u"Tab Tab Tab Return Tab Tab Space"_s << u"GET /apps/connect/id-slack"_s;
        QTest::newRow("waiting: the page holds the focus") << u"Tab Tab Tab Return Tab Tab Space"_s << u"page Slack"_s;
        QTest::newRow("answered: the page's button has it back")
            << u"Tab Tab Tab Return Tab Tab Space answer"_s << u"action Slack"_s;
        QTest::newRow("Back by keys: the grid") << u"Tab Tab Tab Return Tab Space"_s << u"grid"_s;
    }
    void storeByKeyboard()
    {
        QFETCH(QString, keys);
        QFETCH(QString, expected);
        for (const QString &key : keys.split(u' ')) {
            if (key == u"answer"_s) {
                // Counted up: QTRY_VERIFY evaluates its condition once more at the end.
                int answered = 0;
                QTRY_VERIFY((answered += m_fixture.backend().releaseHeldReplies()) > 0);
                QTRY_VERIFY_WITH_TIMEOUT(!anyTileBusy() && !pageBusy(), 15000);
                continue;
            }
            QWidget *focused = QApplication::focusWidget();
            QVERIFY2(focused, qPrintable(u"no focus before "_s + key));
            QTest::keyClick(focused, keyFor(key), key == u"Backtab"_s ? Qt::ShiftModifier : Qt::NoModifier);
            QVERIFY2(focusIsOnTop(), qPrintable(u"after "_s + key + u": "_s + where()));
        }
        if (expected.startsWith(u"GET "_s) || expected.startsWith(u"POST "_s)) {
            const QString path = expected.section(u' ', 1);
            QTRY_COMPARE(m_fixture.backend().requestsTo(path).size(), 1);
            // Nothing acted on another app.
            QCOMPARE(m_fixture.backend().requests().size() - m_fixture.backend().requestsTo(u"/apps"_s).size(), 1);
            return;
        }
        if (expected == u"grid"_s) {
            QTRY_VERIFY(!m_view->detailView() || !m_view->detailView()->isVisible());
            QVERIFY(focusIsOnTop());
            return;
        }
        QTRY_COMPARE(where(), expected);
    }

    // Every control the keyboard reaches in the grid and on a page names
    // what it acts on.
    void everyStopIsNamed_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::newRow("grid") << u"grid"_s;
        QTest::newRow("page of an app to connect") << u"Slack"_s;
        QTest::newRow("page of a connected app") << u"Gmail"_s;
    }
    void everyStopIsNamed()
    {
        QFETCH(QString, screen);
        QWidget *top = m_view.get();
        if (screen != u"grid"_s) {
            m_view->model().selectApp(screen == u"Slack"_s ? u"id-slack"_s : u"id-gmail"_s);
            QTRY_VERIFY(m_view->detailView() && m_view->detailView()->isVisible());
            top = m_view->detailView();
        }
        QStringList unnamed;
        for (QWidget *widget : top->findChildren<QWidget *>()) {
            if (!widget->isVisible() || !(widget->focusPolicy() & Qt::TabFocus))
                continue;
            QAccessibleInterface *face = QAccessible::queryAccessibleInterface(widget);
            const QString name = face ? face->text(QAccessible::Name).trimmed() : QString();
            if (name.isEmpty() || genericNames.contains(name.toLower()))
                unnamed.append(QString::fromLatin1(widget->metaObject()->className()) + u'#' + widget->objectName()
                               + u" \""_s + name + u'"');
        }
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(u", "_s)));
        if (screen == u"grid"_s) {
            QCOMPARE(accessibleName(tile(u"Slack"_s)->actionButton()), u"Connect Slack"_s);
            QCOMPARE(accessibleName(tile(u"Gmail"_s)->actionButton()), u"Remove Gmail"_s);
        } else {
            QCOMPARE(accessibleName(m_view->detailView()->actionButton()),
                     screen == u"Slack"_s ? u"Connect Slack"_s : u"Remove Gmail"_s);
        }
    }

private:
    static Qt::Key keyFor(const QString &key)
    {
        if (key == u"Tab"_s)
            return Qt::Key_Tab;
        if (key == u"Backtab"_s)
            return Qt::Key_Backtab;
        if (key == u"Space"_s)
            return Qt::Key_Space;
        if (key == u"Return"_s)
            return Qt::Key_Return;
        if (key == u"Escape"_s)
            return Qt::Key_Escape;
        qFatal("unknown key %s", qPrintable(key));
    }

    static QString accessibleName(QWidget *widget)
    {
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(widget);
        return face ? face->text(QAccessible::Name) : QString();
    }

    AppStoreStyleTile *tile(const QString &name) const
    {
        for (AppStoreStyleTile *shown : m_view->visibleTiles()) {
            if (shown->app().displayName() == name)
                return shown;
        }
        return nullptr;
    }

    bool anyTileBusy() const
    {
        const QList<AppStoreStyleTile *> tiles = m_view->visibleTiles();
        return std::any_of(tiles.begin(), tiles.end(),
                           [](const AppStoreStyleTile *t) { return t->isConnecting() || t->isDisconnecting(); });
    }

    bool pageBusy() const
    {
        AppDetailView *page = m_view->detailView();
        return page && page->isVisible() && !page->actionButton()->isVisible();
    }

    // The screen on top: the app's page while it shows, else the grid.
    QWidget *topScreen() const
    {
        AppDetailView *page = m_view->detailView();
        return page && page->isVisible() ? static_cast<QWidget *>(page) : m_view.get();
    }

    // The focused control is shown, on the screen on top, and in view.
    bool focusIsOnTop() const
    {
        QWidget *focused = QApplication::focusWidget();
        QWidget *top = topScreen();
        if (!focused || !focused->isVisible() || (focused != top && !top->isAncestorOf(focused)))
            return false;
        if (top == m_view.get() && m_view->detailView() && m_view->detailView()->isVisible())
            return false;
        const QRect onTop(focused->mapTo(top, QPoint()), focused->size());
        return top->rect().intersects(onTop);
    }

    QString where() const
    {
        QWidget *focused = QApplication::focusWidget();
        if (!focused)
            return u"nowhere"_s;
        if (focused == m_view->searchField())
            return u"search"_s;
        if (auto *shown = qobject_cast<AppStoreStyleTile *>(focused))
            return u"tile "_s + shown->app().displayName();
        if (auto *shown = qobject_cast<AppStoreStyleTile *>(focused->parentWidget());
            shown && focused == shown->actionButton())
            return u"button "_s + shown->app().displayName();
        if (AppDetailView *page = m_view->detailView(); page && (focused == page || page->isAncestorOf(focused))) {
            const QString app = page->app().displayName();
            if (focused == page)
                return u"page "_s + app;
            if (focused->objectName() == u"appDetailBackButton"_s)
                return u"back "_s + app;
            if (focused == page->actionButton())
                return u"action "_s + app;
            return focused->objectName() + u' ' + app;
        }
        return QString::fromLatin1(focused->metaObject()->className()) + u'#' + focused->objectName();
    }

    AppsFixture m_fixture;
    std::unique_ptr<AppState> m_store;
    std::unique_ptr<AppsGridView> m_view;
};

QTEST_MAIN(AppsKeyboardTests)
#include "AppsKeyboardTests.moc"
