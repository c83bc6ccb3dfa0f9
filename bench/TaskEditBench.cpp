#include "AppState/AppState.h"
#include "Features/Tasks/TaskScreenState.h"
#include "Features/Tasks/Views/ModernTaskRow.h"
#include "Features/Tasks/Views/NewCreateTaskModal.h"
#include "Features/Tasks/Views/ProjectHeaderView.h"
#include "Features/Tasks/Views/TaskInputField.h"
#include "Features/Tasks/Views/TaskListCanvas.h"
#include "KestrinShared/Models/Project.h"
#include "KestrinShared/Models/TaskItem.h"
#include "BenchTasks.h"
#include "BenchTiming.h"
#include "WidgetBenchApplication.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPixmap>
#include <QSettings>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

using namespace Qt::StringLiterals;

// Editing tasks must not get slower with the size of the list: one task's
// confirmed status change (store entry, list copy, its row rebuilt and the
// list repainted) costs at most three times as much among 2,000 tasks as
// among 200, and one keystroke in the new-task modal with 1,000 projects
// (mention detection, filtering, the suggestion list) stays under 2 ms.
//   QT_QPA_PLATFORM=offscreen kestrin_bench --benchmark_filter='BM_TaskEdit'

namespace {

constexpr int SmallList = 200;
constexpr int LargeList = 2'000;
constexpr int ProjectCount = 1'000;

using namespace BenchTiming;
using namespace BenchTasks;

double percentile(std::vector<double> samples, double fraction)
{
    std::sort(samples.begin(), samples.end());
    return samples[std::min(samples.size() - 1, std::size_t(fraction * double(samples.size())))];
}

// A task list over a store of its own, sized like a window, its rows the
// real rows.
class ListUnderTest
{
public:
    explicit ListUnderTest(const QList<TaskItem> &tasks)
        : m_state(m_store, false)
        , m_canvas(
              m_state,
              [this](const TaskItem &listed, const TaskListCanvas::RowFlags &, QWidget *parent) -> QWidget * {
                  return new ModernTaskRow(m_store, listed, ModernTaskRow::Options{}, parent);
              },
              [](const Project &project, QWidget *parent) -> QWidget * {
                  return new ProjectHeaderView(project, {}, parent);
              })
    {
        QList<Project> projects;
        for (int i = 0; i < 5; ++i)
            projects.append(makeProject(i));
        m_store.setProjects(projects);
        m_state.setIsLoading(false);
        m_canvas.resize(900, 800);
        m_canvas.show();
        m_store.insertTasks(tasks);
        QStringList ids;
        for (const TaskItem &task : tasks)
            ids.append(task.taskId());
        m_store.setListedTaskIds(QStringLiteral("bench"), ids); // the screen lists it as the store announces it
        m_canvas.rebuildNow();
        m_canvas.grab();
    }

    // What a confirmed toggle of the row does, to the repainted list.
    double changeStatus(const QString &taskId, TaskItem::TaskStatus status)
    {
        const Clock::time_point start = Clock::now();
        const TaskItem updated = m_store.tasks().value(taskId, makeTasks(1).first()).withUpdatedStatus(status);
        m_store.upsertTask(updated);
        m_canvas.rebuildNow();
        benchmark::DoNotOptimize(m_canvas.grab());
        return microsecondsSince(start);
    }

private:
    AppState m_store;
    TaskScreenState m_state;
    TaskListCanvas m_canvas;
};

void BM_TaskEditStatusChange(benchmark::State &state)
{
    if (!ensureWidgetApplication(state))
        return;
    ListUnderTest small(makeTasks(SmallList));
    ListUnderTest large(makeTasks(LargeList));
    std::vector<double> smallTimes;
    std::vector<double> largeTimes;
    bool started = false;
    for (auto _ : state) {
        // The top task goes back and forth, so its row stays in view.
        started = !started;
        const TaskItem::TaskStatus status = started ? TaskItem::TaskStatus::inProgress : TaskItem::TaskStatus::notStarted;
        smallTimes.push_back(small.changeStatus(u"task-0"_s, status));
        largeTimes.push_back(large.changeStatus(u"task-0"_s, status));
    }
    state.counters["small_us"] = median(smallTimes);
    state.counters["large_us"] = median(largeTimes);
    state.counters["status_ratio"] = median(largeTimes) / median(smallTimes);
}
BENCHMARK(BM_TaskEditStatusChange)->Unit(benchmark::kMillisecond)->Iterations(60);

void BM_TaskEditModalKeystroke(benchmark::State &state)
{
    if (!ensureWidgetApplication(state))
        return;
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QList<Project> projects;
    for (int i = 0; i < ProjectCount; ++i)
        projects.append(makeProject(i));
    QWidget window;
    window.resize(1100, 720);
    NewCreateTaskModal modal(QString(), QString(), std::nullopt, projects, {}, &window);
    window.show();
    modal.focusInput();
    TaskInputField *field = modal.inputField();
    const auto type = [field](int key, const QString &text) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(field, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QApplication::sendEvent(field, &release);
    };
    for (const QChar c : u"Call #"_s)
        type(c.unicode(), QString(c));
    QApplication::processEvents();

    std::vector<double> times;
    bool narrowed = false;
    for (auto _ : state) {
        // "#" (all 1,000 projects) and "#7" (those containing a 7) in turn.
        const Clock::time_point start = Clock::now();
        if (narrowed)
            type(Qt::Key_Backspace, QString());
        else
            type(Qt::Key_7, u"7"_s);
        times.push_back(microsecondsSince(start));
        narrowed = !narrowed;
        // Repaints happen between keystrokes, as they would while typing.
        QApplication::processEvents();
    }
    state.counters["median_us"] = median(times);
    state.counters["p95_us"] = percentile(times, 0.95);
    state.counters["suggestions"] = double(modal.projectSuggestions().size());
}
BENCHMARK(BM_TaskEditModalKeystroke)->Unit(benchmark::kMillisecond)->Iterations(200);

} // namespace
