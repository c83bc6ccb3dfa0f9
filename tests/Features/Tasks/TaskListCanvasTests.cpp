#include "TaskScreenFixture.h"

#include "Features/Tasks/TaskScreenState.h"
#include "Features/Tasks/Views/ModernTaskRow.h"
#include "Features/Tasks/Views/ProjectHeaderView.h"
#include "Features/Tasks/Views/TaskListCanvas.h"

#include <QScrollBar>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace TaskFixtures;

// The list's rows: built as they come into view, one row replaced when the
// store gives a task another status, updated in place when another field
// changes; a long list rebuilt a slice per turn. The store's own signals
// carry every change: no notification is delivered to the screen here.
class TaskListCanvasTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_fixture.start()); }

    void init()
    {
        m_store = m_fixture.makeStore();
        m_store->setProjects({project(u"p1"_s), project(u"p2"_s)});
        m_state = std::make_unique<TaskScreenState>(*m_store, false);
        m_state->setIsLoading(false);
        m_canvas = std::make_unique<TaskListCanvas>(
            *m_state,
            [this](const TaskItem &listed, const TaskListCanvas::RowFlags &flags, QWidget *parent) -> QWidget * {
                ModernTaskRow::Options options;
                options.isSelectionMode = flags.isSelectionMode;
                options.isSelectedForBulkAction = flags.isSelectedForBulkAction;
                return new ModernTaskRow(*m_store, listed, options, parent);
            },
            [](const Project &shown, QWidget *parent) -> QWidget * { return new ProjectHeaderView(shown, {}, parent); });
        m_canvas->resize(700, 500);
        m_canvas->show();
    }

    void cleanup()
    {
        m_canvas.reset();
        m_state.reset();
        m_store.reset();
    }

    void rowsAreBuiltAsTheyScrollIntoView()
    {
        QList<TaskItem> tasks;
        for (int i = 0; i < 400; ++i)
            tasks.append(task(u"t%1"_s.arg(i), u"not_started"_s, i % 2 ? u"p2"_s : u"p1"_s));
        show(tasks);
        const qsizetype built = m_canvas->builtRows().size();
        QVERIFY2(built > 0 && built < 40, qPrintable(QString::number(built)));
        QVERIFY(m_canvas->rowWidget(u"t0"_s));
        QVERIFY(!m_canvas->rowWidget(u"t399"_s));
        m_canvas->verticalScrollBar()->setValue(m_canvas->verticalScrollBar()->maximum());
        QVERIFY(m_canvas->rowWidget(u"t399"_s));
        QVERIFY(!m_canvas->rowWidget(u"t0"_s));
        QVERIFY(m_canvas->builtRows().size() < 40);
    }

    void statusChangeReplacesOneRow()
    {
        show({task(u"a"_s), task(u"b"_s), task(u"c"_s, u"not_started"_s, u"p2"_s)});
        QWidget *rowA = m_canvas->rowWidget(u"a"_s);
        QWidget *rowB = m_canvas->rowWidget(u"b"_s);
        const int topOfA = rowA->geometry().top();
        // At once, without a turn of the event loop.
        setStatus(u"a"_s, TaskItem::TaskStatus::inProgress);
        auto *newA = static_cast<ModernTaskRow *>(m_canvas->rowWidget(u"a"_s));
        QVERIFY(newA && newA != rowA);
        QCOMPARE(newA->currentStatus(), TaskItem::TaskStatus::inProgress);
        QCOMPARE(m_canvas->rowWidget(u"b"_s), rowB);
        QCOMPARE(m_canvas->builtRows().size(), 3);

        // Completed, it leaves the open list; its neighbour stays as it was.
        setStatus(u"a"_s, TaskItem::TaskStatus::completed);
        QVERIFY(!m_canvas->rowWidget(u"a"_s));
        QCOMPARE(m_canvas->rowWidget(u"b"_s), rowB);
        QCOMPARE(rowB->geometry().top(), topOfA); // moved up into a's place

        // The last row of a group leaving shows "No tasks" there.
        setStatus(u"c"_s, TaskItem::TaskStatus::completed);
        QTRY_COMPARE(m_canvas->builtNoTaskLines(), 1);
    }

    void storeChangeUpdatesTheRowInPlace()
    {
        show({task(u"a"_s, u"not_started"_s, u"p1"_s, u"Old title"_s), task(u"b"_s)});
        auto *row = static_cast<ModernTaskRow *>(m_canvas->rowWidget(u"a"_s));
        m_store->upsertTask(task(u"a"_s, u"not_started"_s, u"p1"_s, u"New title"_s));
        QCOMPARE(m_canvas->rowWidget(u"a"_s), row);
        QCOMPARE(row->task().title(), std::optional<QString>(u"New title"_s));
        QCOMPARE(m_canvas->builtRows().size(), 2);
    }

    void aTaskTheStoreLearnsOfGetsOneRow()
    {
        show({task(u"a"_s, u"not_started"_s, u"p1"_s, u"A"_s, u"2025-01-03T00:00:00Z"_s)});
        m_store->upsertTask(task(u"n"_s, u"not_started"_s, u"p1"_s, u"N"_s, u"2025-01-04T00:00:00Z"_s));
        QTRY_VERIFY(m_canvas->rowWidget(u"n"_s));
        QCOMPARE(m_canvas->builtRows().size(), 2);
        QVERIFY(m_canvas->rowWidget(u"n"_s)->geometry().top() < m_canvas->rowWidget(u"a"_s)->geometry().top());
        m_store->removeTask(u"n"_s);
        QTRY_VERIFY(!m_canvas->rowWidget(u"n"_s));
    }

    void selectionModeRebuildsTheRowsInView()
    {
        show({task(u"a"_s), task(u"b"_s)});
        m_state->setIsSelecting(true);
        m_state->toggleSelected(u"b"_s);
        m_canvas->rebuildNow();
        auto *a = static_cast<ModernTaskRow *>(m_canvas->rowWidget(u"a"_s));
        auto *b = static_cast<ModernTaskRow *>(m_canvas->rowWidget(u"b"_s));
        QVERIFY(a->options().isSelectionMode && !a->options().isSelectedForBulkAction);
        QVERIFY(b->options().isSelectedForBulkAction);
    }

    // A long list is walked over several turns: the rows on screen stay until
    // the new ones are ready, and a task that changes meanwhile is shown as
    // it is now, even if the walk had already passed it.
    void aLongListIsRebuiltOverSeveralTurns()
    {
        show({task(u"old"_s)});
        QList<TaskItem> tasks;
        for (int i = 0; i < 25'000; ++i)
            tasks.append(task(u"t%1"_s.arg(i)));
        listTasks(*m_store, *m_state, tasks);
        QCoreApplication::processEvents();
        QVERIFY(m_canvas->rowWidget(u"old"_s));
        QCOMPARE(m_canvas->builtRows().size(), 1);

        setStatus(u"t0"_s, TaskItem::TaskStatus::completed);
        QTRY_VERIFY(m_canvas->rowWidget(u"t1"_s));
        QVERIFY(!m_canvas->rowWidget(u"t0"_s));
        QVERIFY(!m_canvas->rowWidget(u"old"_s));
        const int walked = m_canvas->entryCount();
        m_canvas->rebuildNow();
        QCOMPARE(m_canvas->entryCount(), walked);
    }

private:
    void show(const QList<TaskItem> &tasks)
    {
        listTasks(*m_store, *m_state, tasks);
        m_canvas->rebuildNow();
    }

    // What the store does with a status event of the stream.
    void setStatus(const QString &taskId, TaskItem::TaskStatus status)
    {
        m_store->upsertTask(m_store->tasks().constFind(taskId)->withUpdatedStatus(status));
    }

    TaskScreenFixture m_fixture;
    std::unique_ptr<AppState> m_store;
    std::unique_ptr<TaskScreenState> m_state;
    std::unique_ptr<TaskListCanvas> m_canvas;
};

QTEST_MAIN(TaskListCanvasTests)
#include "TaskListCanvasTests.moc"
