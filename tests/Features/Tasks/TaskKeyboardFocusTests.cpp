/*
 * Drives the task screen with real key presses against a fake backend and checks three things.
 * Every Tab stop carries the installed focus ring in the theme's accent colour. A scripted key
 * sequence through the grouped task list lands focus where expected, or sends the expected request
 * or selection. Every focusable control has a specific accessible name. All tests share one
 * fixture, started once in initTestCase; each test registers its backend replies, then builds a
 * store and view and waits until the screen state stops loading.
 */
#include "TaskScreenFixture.h"

#include "Features/Tasks/TaskScreenState.h"
#include "Features/Tasks/Views/ModernTaskRow.h"
#include "Features/Tasks/Views/ProjectHeaderView.h"
#include "Features/Tasks/Views/TaskListCanvas.h"
#include "Features/Tasks/Views/TaskView.h"
#include "UI/DesignSystem/FocusRing.h"
#include "UI/DesignSystem/KestrinTheme.h"

#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using namespace TaskFixtures;

// The task screen from the keyboard alone: every Tab stop shows that it has
// the focus, in the program's ring.
class TaskKeyboardFocusTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // The fixture must be running before the ring is installed, and both serve every test
        // function that follows; a failure here stops the whole run, since QtTest skips the
        // remaining tests when initTestCase fails.
        QVERIFY(m_fixture.start());
        QVERIFY(FocusRing::install());
    }

    void everyTabStopShowsTheRing()
    {
        FakeBackend &backend = m_fixture.backend();
        // The event stream answers with a single comment frame and no events, while the project
        // and task lists give one project holding one task to render.
        backend.on("GET", u"/sse/stream"_s, FakeBackend::Reply::eventStream({": connected\n\n"}));
        backend.on("GET", u"/projects"_s, FakeBackend::Reply::json(200, projectListBody({project(u"p1"_s, u"Inbox"_s)})));
        backend.on("GET", taskListPath,
                   FakeBackend::Reply::json(200, taskListBody({task(u"a"_s, u"not_started"_s, u"p1"_s, u"Write report"_s,
                                                                    u"2025-01-03T00:00:00Z"_s)})));
        std::unique_ptr<AppState> store = m_fixture.makeStore();
        TaskView view(*store, m_fixture.account());
        view.resize(1000, 700);
        view.show();
        // Focus and key events only reach an active window, so the test waits for activation and
        // then for loading to end; rebuildNow builds the rows at once so they are in the focus
        // chain before it is walked.
        QVERIFY(QTest::qWaitForWindowActive(&view));
        QTRY_VERIFY(!view.state().isLoading());
        view.listCanvas()->rebuildNow();

        // Walks the focus chain from the view to its first visible widget that accepts Tab focus;
        // coming back to the view means the chain has no such stop, and the test fails.
        QWidget *first = view.nextInFocusChain();
        while (first != &view && !(first->focusPolicy() & Qt::TabFocus && first->isVisible()))
            first = first->nextInFocusChain();
        QVERIFY(first != &view);
        // Focusing with the Tab reason mimics arriving by keyboard.
        first->setFocus(Qt::TabFocusReason);

        QList<QWidget *> stops;
        // Presses Tab until focus returns to a stop already visited, or is lost, so each distinct
        // widget in the cycle is checked once: with stops A, B, C the loop checks all three and
        // ends when Tab brings A back.
        for (QWidget *focused = QApplication::focusWidget(); focused && !stops.contains(focused);
             focused = QApplication::focusWidget()) {
            stops.append(focused);
            const QString name = QString::fromLatin1(focused->metaObject()->className()) + u' ' + focused->objectName();
            // The ring must target the focused widget, and its rectangle, in view coordinates,
            // must overlap the widget's rectangle mapped into the view.
            QVERIFY2(FocusRing::installed()->target() == focused, qPrintable(u"no ring on "_s + name));
            const QRect ring = FocusRing::installed()->ringRect();
            QVERIFY2(ring.intersects(QRect(focused->mapTo(&view, QPoint()), focused->size())),
                     qPrintable(u"ring away from "_s + name));
            const QImage shot = view.grab().toImage();
            // One pixel just inside the ring's left edge, at mid height, must be within 40 of the
            // theme accent on each of red, green and blue; the failure message names the widget
            // and the colour actually seen.
            const QColor seen = shot.pixelColor(ring.left() + 1, ring.center().y());
            const QColor accent = KestrinTheme::kestrinRosePrimary();
            QVERIFY2(std::abs(seen.red() - accent.red()) < 40 && std::abs(seen.green() - accent.green()) < 40
                         && std::abs(seen.blue() - accent.blue()) < 40,
                     qPrintable(name + u" shows "_s + seen.name()));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        // At least two stops shows that Tab really moves focus rather than staying on one widget.
        QVERIFY2(stops.size() >= 2, qPrintable(QString::number(stops.size())));
        store.reset();
        m_fixture.backend().closeStreams();
    }

    // The task list by keys alone, from the focus the screen gives itself
    // on arrival. Keys: "Down", "Up", "Home", "End", "PageDown", "Tab",
    // "Backtab", "Return", "Space", "Delete", "Escape". What follows is
    // where the focus is ("row a", "circle a", "chat a", "delete a",
    // "header p2", "members p2", "menu p2", "outside": out of the list) or
    // what was done ("open a": its panel, "POST <path>", "DELETE <path>").
    void tasksByKeyboard_data()
    {
        // Each row pairs a space-separated key list with an expected outcome, whose first word
        // picks the check in tasksByKeyboard and whose rest is a task id, project id or request
        // path. The keys lambda drops empty parts, so the empty string gives no keys and tests the
        // focus on arrival.
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QString>("expected");
        const auto keys = [](const char *text) {
            return QString::fromLatin1(text).split(u' ', Qt::SkipEmptyParts);
        };
        QTest::newRow("arrival: the first task") << keys("") << u"row a"_s;
        QTest::newRow("Down: the next task") << keys("Down") << u"row b"_s;
        QTest::newRow("Down past a group: its header") << keys("Down Down") << u"header p2"_s;
        QTest::newRow("and its first task") << keys("Down Down Down") << u"row c00"_s;
        QTest::newRow("Up from the first task: its header") << keys("Up") << u"header p1"_s;
        QTest::newRow("Up stays at the top") << keys("Up Up") << u"header p1"_s;
        QTest::newRow("End: the last task, scrolled to") << keys("End") << u"row c39"_s;
        QTest::newRow("Home: back to the top") << keys("End Home") << u"header p1"_s;
        QTest::newRow("PageDown: a page further") << keys("PageDown") << u"row c06"_s;
        QTest::newRow("Tab: the status circle") << keys("Tab") << u"circle a"_s;
        QTest::newRow("then the chat button") << keys("Tab Tab") << u"chat a"_s;
        QTest::newRow("then out of the list") << keys("Tab Tab Tab") << u"outside"_s;
        QTest::newRow("Shift+Tab back to the row") << keys("Tab Backtab") << u"row a"_s;
        QTest::newRow("and into it from after the list") << keys("Tab Tab Tab Backtab") << u"chat a"_s;
        QTest::newRow("a header's members button") << keys("Down Down Tab") << u"members p2"_s;
        QTest::newRow("and its menu button") << keys("Down Down Tab Tab") << u"menu p2"_s;
        QTest::newRow("Return opens the task") << keys("Down Return") << u"open b"_s;
        QTest::newRow("Space toggles its status") << keys("Space") << u"POST /tasks/a/toggle"_s;
        QTest::newRow("Delete offers Delete") << keys("Delete") << u"delete a"_s;
        QTest::newRow("which deletes") << keys("Delete Space") << u"DELETE /api/tasks/a"_s;
        QTest::newRow("Escape covers it again") << keys("Delete Escape") << u"row a"_s;
    }
    void tasksByKeyboard()
    {
        QFETCH(QStringList, keys);
        QFETCH(QString, expected);
        FakeBackend &backend = m_fixture.backend();
        backend.clearRequests();
        backend.on("GET", u"/sse/stream"_s, FakeBackend::Reply::eventStream({": connected\n\n"}));
        backend.on("GET", u"/projects"_s,
                   FakeBackend::Reply::json(200, projectListBody({project(u"p1"_s, u"Inbox"_s),
                                                                  project(u"p2"_s, u"Work"_s, true)})));
        QList<TaskItem> tasks{task(u"a"_s, u"not_started"_s, u"p1"_s, u"Write report"_s, u"-"_s, u"chat-1"_s),
                              task(u"b"_s, u"not_started"_s, u"p1"_s, u"Call Anna"_s)};
        for (int i = 0; i < 40; ++i)
            tasks.append(task(u"c"_s + QString::number(i).rightJustified(2, u'0'), u"not_started"_s, u"p2"_s));
        backend.on("GET", taskListPath, FakeBackend::Reply::json(200, taskListBody(tasks)));
        // Only the toggle of a and the delete of a are answered, the two requests the data rows
        // expect.
        backend.on("POST", u"/tasks/a/toggle"_s,
                   FakeBackend::Reply::json(200, R"({"success":true,"new_status":"completed","message":"ok"})"));
        backend.on("DELETE", u"/api/tasks/a"_s, FakeBackend::Reply::text(204, ""));
        std::unique_ptr<AppState> store = m_fixture.makeStore();
        QWidget window;
        // A button placed before the view gives Tab and Shift+Tab a focus target outside the task
        // list, which the outside and Backtab rows rely on.
        auto *before = new QPushButton(u"Before"_s, &window);
        auto *view = new TaskView(*store, m_fixture.account(), {}, &window);
        auto *column = new QVBoxLayout(&window);
        column->addWidget(before);
        column->addWidget(view, 1);
        window.resize(1000, 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTRY_VERIFY(!view->state().isLoading());
        QTRY_COMPARE(store->projects().size(), 2);
        TaskListCanvas *list = view->listCanvas();
        QTRY_VERIFY(list->rowWidget(u"a"_s));
        // Keys are sent only after the screen has put focus inside the list by itself, since the
        // arrival row expects row a without any key.
        QTRY_VERIFY(QApplication::focusWidget() && list->isAncestorOf(QApplication::focusWidget()));

        // Backtab is sent with Shift held, as a real Shift+Tab key event carries it.
        static const QHash<QString, QPair<int, Qt::KeyboardModifiers>> named{
            {u"Down"_s, {Qt::Key_Down, {}}},         {u"Up"_s, {Qt::Key_Up, {}}},
            {u"Home"_s, {Qt::Key_Home, {}}},         {u"End"_s, {Qt::Key_End, {}}},
            {u"PageDown"_s, {Qt::Key_PageDown, {}}}, {u"Tab"_s, {Qt::Key_Tab, {}}},
            {u"Backtab"_s, {Qt::Key_Backtab, Qt::ShiftModifier}}, {u"Return"_s, {Qt::Key_Return, {}}},
            {u"Space"_s, {Qt::Key_Space, {}}},       {u"Delete"_s, {Qt::Key_Delete, {}}},
            {u"Escape"_s, {Qt::Key_Escape, {}}}};
        // Each key goes to whatever holds focus at that moment, so where one key moves focus
        // decides where the next one lands.
        for (const QString &key : std::as_const(keys)) {
            QWidget *focused = QApplication::focusWidget();
            QVERIFY2(focused, qPrintable(u"no focus before "_s + key));
            QTest::keyClick(focused, Qt::Key(named.value(key).first), named.value(key).second);
        }

        // The first word picks the check and the rest is its argument: for POST /tasks/a/toggle,
        // what is POST and name is the path.
        const QString what = expected.section(u' ', 0, 0);
        const QString name = expected.section(u' ', 1);
        if (what == u"POST"_s || what == u"DELETE"_s) {
            // Exactly one request must reach the path, and its method must match the expected
            // verb.
            QTRY_COMPARE(backend.requestsTo(name).size(), 1);
            QCOMPARE(backend.requestsTo(name).first().method, what.toLatin1());
            return;
        }
        if (what == u"open"_s) {
            // open b passes once the screen state selects task b.
            QTRY_COMPARE(view->state().selectedTaskId(), std::optional<QString>(name));
            return;
        }
        QTRY_VERIFY(QApplication::focusWidget());
        QWidget *focused = QApplication::focusWidget();
        if (what == u"outside"_s) {
            QVERIFY(!list->isAncestorOf(focused));
            return;
        }
        // Rebuilding at once makes the row and header widgets looked up below the current ones
        // that focus is compared against.
        list->rebuildNow();
        QWidget *wanted = nullptr;
        if (what == u"header"_s) {
            // Every built header is cast to ProjectHeaderView and matched by project id; if
            // several matched, the last one would win.
            for (QWidget *header : list->builtHeaders()) {
                if (static_cast<ProjectHeaderView *>(header)->project().id() == name)
                    wanted = header;
            }
        } else if (what == u"members"_s || what == u"menu"_s) {
            for (QWidget *header : list->builtHeaders()) {
                if (static_cast<ProjectHeaderView *>(header)->project().id() == name)
                    wanted = header->findChild<QToolButton *>(what == u"menu"_s ? u"projectMenuButton"_s
                                                                                 : u"projectMembersButton"_s);
            }
        } else if (auto *row = static_cast<ModernTaskRow *>(list->rowWidget(name))) {
            if (what == u"row"_s)
                wanted = row;
            else if (what == u"circle"_s)
                wanted = row->statusCircle();
            else if (what == u"chat"_s)
                wanted = row->chatButton();
            else if (what == u"delete"_s)
                wanted = row->deleteButton();
        }
        // A row or header that is not built leaves wanted null and fails here with the expected
        // text in the message.
        QVERIFY2(wanted, qPrintable(expected + u" is not built"_s));

        QTRY_COMPARE(QApplication::focusWidget(), wanted);
        // Shown, with the ring, in view.
        QVERIFY(wanted->isVisible());
        QTRY_COMPARE(FocusRing::installed()->target(), wanted);
        const QRect inList(wanted->mapTo(list->viewport(), QPoint()), wanted->size());
        // The target's centre must lie inside the list viewport, so End, for example, must scroll
        // row c39 into view; the top coordinate is reported on failure.
        QVERIFY2(list->viewport()->rect().contains(inList.center()), qPrintable(QString::number(inList.top())));
    }

    // What a screen reader hears on every stop of the task screen, the open
    // task's panel and its chat composer included: a name that says what the
    // control acts on, never a bare "Delete" or nothing.
    void everyStopIsNamed()
    {
        // Two projects with one task each, so the list shows both groups.
        FakeBackend &backend = m_fixture.backend();
        backend.on("GET", u"/sse/stream"_s, FakeBackend::Reply::eventStream({": connected\n\n"}));
        backend.on("GET", u"/projects"_s,
                   FakeBackend::Reply::json(200, projectListBody({project(u"p1"_s, u"Inbox"_s),
                                                                  project(u"p2"_s, u"Work"_s, true)})));
        backend.on("GET", taskListPath,
                   FakeBackend::Reply::json(200, taskListBody({task(u"a"_s, u"not_started"_s, u"p1"_s, u"Write report"_s,
                                                                    u"-"_s, u"chat-1"_s),
                                                               task(u"b"_s, u"not_started"_s, u"p2"_s, u"Call Anna"_s)})));
        std::unique_ptr<AppState> store = m_fixture.makeStore();
        TaskView view(*store, m_fixture.account());
        view.resize(1200, 700);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTRY_VERIFY(!view.state().isLoading());
        QTRY_VERIFY(view.listCanvas()->rowWidget(u"a"_s));
        auto *row = static_cast<ModernTaskRow *>(view.listCanvas()->rowWidget(u"a"_s));
        // Before the panel opens, the status circle's name must state both the action and the task
        // title.
        QCOMPARE(accessibleName(row->statusCircle()), u"Complete task: Write report"_s);
        // Clicking the card opens the detail panel, bringing its controls and chat composer into
        // the check below; row a is looked up again afterwards, since the list may have rebuilt
        // it.
        QTest::mouseClick(row->card(), Qt::LeftButton, {}, row->card()->rect().center());
        QTRY_VERIFY(view.detailView() && view.detailView()->isVisible());
        QTRY_VERIFY(view.listCanvas()->rowWidget(u"a"_s));

        // Names are compared in lower case after trimming; an empty name or any one of these words
        // alone marks a control as unnamed.
        static const QStringList generic{u"delete"_s, u"open chat"_s, u"complete"_s, u"members"_s, u"send"_s,
                                         u"close"_s,  u"button"_s,    u"field"_s,    u"…"_s};
        QStringList unnamed;
        for (QWidget *widget : view.findChildren<QWidget *>()) {
            // isVisibleTo the view counts widgets shown within the view's tree, and only widgets
            // that take Tab focus count as stops.
            if (!widget->isVisibleTo(&view) || !(widget->focusPolicy() & Qt::TabFocus))
                continue;
            const QString name = accessibleName(widget).trimmed();
            if (name.isEmpty() || generic.contains(name.toLower()))
                unnamed << QString::fromLatin1(widget->metaObject()->className()) + u'#' + widget->objectName()
                               + u" \""_s + name + u'"';
        }
        // All offenders appear in one failure message, each with its class, object name and the
        // name heard.
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(u", "_s)));
        row = static_cast<ModernTaskRow *>(view.listCanvas()->rowWidget(u"a"_s));
        QCOMPARE(accessibleName(row->chatButton()), u"Open chat for: Write report"_s);
        QCOMPARE(accessibleName(row->deleteButton()), u"Delete task: Write report"_s);
        store.reset();
        m_fixture.backend().closeStreams();
    }

private:
    static QString accessibleName(QWidget *widget)
    {
        // A null widget, or one with no accessible interface, gives an empty name, which the
        // unnamed check treats as missing.
        QAccessibleInterface *face = widget ? QAccessible::queryAccessibleInterface(widget) : nullptr;
        return face ? face->text(QAccessible::Name) : QString();
    }

    // One fixture and fake backend serve every test function in turn; only tasksByKeyboard clears
    // the recorded requests, so its request counts start from zero in each data row.
    TaskScreenFixture m_fixture;
};

QTEST_MAIN(TaskKeyboardFocusTests)
#include "TaskKeyboardFocusTests.moc"
