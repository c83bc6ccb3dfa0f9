#include "AppState/AppState.h"
#include "Features/Tasks/TaskLiveUpdates.h"
#include "Features/Tasks/TaskScreenState.h"
#include "Features/Tasks/Views/ModernTaskRow.h"
#include "Features/Tasks/Views/ProjectHeaderView.h"
#include "Features/Tasks/Views/TaskListCanvas.h"
#include "KestrinShared/Models/Project.h"
#include "KestrinShared/Models/TaskItem.h"
#include "Utilities/Notifications/NotificationCenter.h"
#include "BenchTasks.h"
#include "BenchTiming.h"
#include "WidgetBenchApplication.h"

#include <QApplication>
#include <QDateTime>
#include <QPixmap>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

// The task list must show a fetched list of 5,000 tasks in at most three
// times the time of 500 (rows are built only as they come into view), and
// one status event must cost at most 1.5 times as much at 5,000 as at 500.
// Both sizes are measured alternately in one run:
//   QT_QPA_PLATFORM=offscreen kestrin_bench --benchmark_filter='BM_TaskList'

namespace {

constexpr int SmallList = 500;
constexpr int LargeList = 5'000;

using namespace BenchTiming;
using namespace BenchTasks;

QList<Project> makeProjects()
{
    QList<Project> projects;
    for (int i = 0; i < ProjectsUsed; ++i)
        projects.append(makeProject(i));
    return projects;
}

// A task screen's list over a store of its own, sized like a window.
class ListUnderTest
{
public:
    ListUnderTest()
        : m_state(m_store, false)
        , m_canvas(
              m_state,
              [this](const TaskItem &listed, const TaskListCanvas::RowFlags &, QWidget *parent) -> QWidget * {
                  return new ModernTaskRow(m_store, listed, ModernTaskRow::Options{}, parent);
              },
              [](const Project &project, QWidget *parent) -> QWidget * {
                  return new ProjectHeaderView(project, {}, parent);
              })
        , m_live(m_state, {})
    {
        m_store.setProjects(makeProjects());
        m_state.setIsLoading(false);
        m_canvas.resize(900, 800);
        m_canvas.show();
        m_live.attach();
    }

    // List in hand to first painted frame.
    double show(const QList<TaskItem> &tasks)
    {
        const Clock::time_point start = Clock::now();
        m_store.insertTasks(tasks);
        QStringList ids;
        for (const TaskItem &task : tasks)
            ids.append(task.taskId());
        m_state.setTaskIds(ids);
        m_canvas.rebuildNow();
        benchmark::DoNotOptimize(m_canvas.grab());
        return microsecondsSince(start);
    }

    // One status event for a listed task, to the repainted list.
    double statusEvent(const QString &taskId, const QString &status)
    {
        const Clock::time_point start = Clock::now();
        // What the store does with the event: its own write, then the notice.
        const auto listed = m_store.tasks().constFind(taskId);
        if (listed != m_store.tasks().constEnd())
            m_store.upsertTask(listed->withUpdatedStatus(TaskItem::taskStatusFromRawValue(status)));
        NotificationCenter::defaultCenter().post(u"TaskStatusUpdated"_s, nullptr,
                                                 {{u"taskId"_s, taskId}, {u"status"_s, status}});
        // Whatever the list put off to the next turn of the event loop runs too.
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(m_canvas.grab());
        return microsecondsSince(start);
    }

private:
    AppState m_store;
    TaskScreenState m_state;
    TaskListCanvas m_canvas;
    TaskLiveUpdates m_live;
};

void BM_TaskListShow(benchmark::State &state)
{
    if (!ensureWidgetApplication(state))
        return;
    const QList<TaskItem> small = makeTasks(SmallList);
    const QList<TaskItem> large = makeTasks(LargeList);
    std::vector<double> smallTimes;
    std::vector<double> largeTimes;
    for (auto _ : state) {
        {
            ListUnderTest list;
            smallTimes.push_back(list.show(small));
        }
        {
            ListUnderTest list;
            largeTimes.push_back(list.show(large));
        }
    }
    state.counters["small_us"] = median(smallTimes);
    state.counters["large_us"] = median(largeTimes);
    state.counters["show_ratio"] = median(largeTimes) / median(smallTimes);
}
BENCHMARK(BM_TaskListShow)->Unit(benchmark::kMillisecond)->Iterations(15);

void BM_TaskListStatusEvent(benchmark::State &state)
{
    if (!ensureWidgetApplication(state))
        return;
    ListUnderTest small;
    small.show(makeTasks(SmallList));
    ListUnderTest large;
    large.show(makeTasks(LargeList));
    std::vector<double> smallTimes;
    std::vector<double> largeTimes;
    bool done = false;
    for (auto _ : state) {
        // The top task goes back and forth between open and in progress, so it stays in view.
        const QString status = done ? u"not_started"_s : u"in_progress"_s;
        done = !done;
        smallTimes.push_back(small.statusEvent(u"task-0"_s, status));
        largeTimes.push_back(large.statusEvent(u"task-0"_s, status));
    }
    state.counters["small_us"] = median(smallTimes);
    state.counters["large_us"] = median(largeTimes);
    state.counters["event_ratio"] = median(largeTimes) / median(smallTimes);
}
BENCHMARK(BM_TaskListStatusEvent)->Unit(benchmark::kMillisecond)->Iterations(60);

} // namespace
