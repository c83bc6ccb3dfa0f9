#include "AppState/AppState.h"
#include "Features/Tasks/TaskLiveUpdates.h"
#include "Features/Tasks/TaskScreenState.h"
#include "Features/Tasks/Views/ModernTaskRow.h"
#include "Features/Tasks/Views/ProjectHeaderView.h"
#include "Features/Tasks/Views/TaskListCanvas.h"
#include "KestrinShared/Models/Project.h"
#include "KestrinShared/Models/TaskItem.h"
#include "Utilities/Notifications/NotificationCenter.h"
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
constexpr int Projects = 5;

using Clock = std::chrono::steady_clock;

double microsecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

double median(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    const std::size_t middle = samples.size() / 2;
    return samples.size() % 2 ? samples[middle] : (samples[middle - 1] + samples[middle]) / 2;
}

QList<TaskItem> makeTasks(int count)
{
    QList<TaskItem> tasks;
    tasks.reserve(count);
    const QDateTime start(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
    for (int i = 0; i < count; ++i) {
        tasks.append(TaskItem(u"task-%1"_s.arg(i), u"user-1"_s, u"Prepare the quarterly report %1"_s.arg(i),
                              u"Collect numbers from every team."_s,
                              start.addSecs(-60 * i).toString(Qt::ISODate), TaskItem::TaskStatus::notStarted,
                              u"work"_s, QList<SubTask>{}, false, std::nullopt, std::nullopt,
                              u"project-%1"_s.arg(i % Projects), std::nullopt));
    }
    return tasks;
}

QList<Project> makeProjects()
{
    QList<Project> projects;
    for (int i = 0; i < Projects; ++i)
        projects.append(Project(u"project-%1"_s.arg(i), u"Project %1"_s.arg(i), std::nullopt, false, u"user-1"_s,
                                std::nullopt, std::nullopt, std::nullopt, std::nullopt));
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
                  return new ModernTaskRow(m_store, m_state.centralCopy(listed), ModernTaskRow::Options{}, parent);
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
        m_state.setTasks(tasks);
        m_store.insertTasks(tasks);
        m_canvas.rebuildNow();
        benchmark::DoNotOptimize(m_canvas.grab());
        return microsecondsSince(start);
    }

    // One status event for a listed task, to the repainted list.
    double statusEvent(const QString &taskId, const QString &status)
    {
        const Clock::time_point start = Clock::now();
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
