#include "API/Database/SupabaseService.h"
#include "AppState/AppState.h"
#include "Features/Tasks/TaskListLoader.h"
#include "Features/Tasks/Views/TaskView.h"
#include "Foundation/Logging/Logger.h"
#include "AppStateFixture.h"
#include "SignedInAccount.h"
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
#include "GuiStallProbe.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPixmap>
#include <QPointer>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>

#include <malloc.h>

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
//
// BM_TaskScreenStall: the task screen over the real road (a fake backend
// serves the list, which is fetched, decoded, stored and shown) at 500, 5,000
// and 50,000 tasks: the longest stall of the GUI thread (worst lateness of a
// 10 ms timer) while the list arrives on a fresh screen (arrive_ms_*), and
// while the shell drops the screen and makes it again on a return to the tab
// (return_ms_*); and the resident memory each task adds between 5,000 and
// 50,000 (the replies are made by another process, as a real backend's are)
// once the freed pages went back (rss_kb_per_task; before that:
// rss_untrimmed_kb_per_task; heap_kb_per_task counts the heap in use). The log
// runs at info, as the program does, into sinks that drop the lines.
//   QT_QPA_PLATFORM=offscreen kestrin_bench --benchmark_filter='BM_TaskScreenStall'

namespace {

constexpr int SmallList = 500;
constexpr int LargeList = 5'000;

using namespace BenchTiming;
using namespace BenchTasks;

// The reply to the task-list route, made by another process as a real
// backend's is: what building it leaves in the heap is not the program's.
// Empty when that process fails.
QByteArray replyMadeElsewhere(int count)
{
    const QTemporaryDir folder;
    const QString path = folder.filePath(u"reply.json"_s);
    if (!folder.isValid()
        || QProcess::execute(QStringLiteral(TASK_LIST_REPLY_PROGRAM_PATH), {QString::number(count), path}) != 0)
        return {};
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The fake backend answers the task-list route with `count` tasks, holding
// the only copy of the reply (so that replacing it frees it).
bool serveTaskList(FakeBackend &backend, const QString &path, int count)
{
    const QByteArray reply = replyMadeElsewhere(count);
    if (reply.isEmpty())
        return false;
    backend.on("GET", path, FakeBackend::Reply::json(200, reply));
    return true;
}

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
        m_store.setListedTaskIds(QStringLiteral("bench"), ids); // the screen lists it as the store announces it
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


// Runs the event loop for `ms`.
void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop until the screen's newest load has ended (at most a minute), then a little more
// for what the list puts off to later turns and the paint.
bool runUntilLoaded(TaskView &screen)
{
    QEventLoop loop;
    bool finished = false;
    QObject::connect(&screen.loader(), &TaskListLoader::loadFinished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    QTimer::singleShot(60'000, &loop, &QEventLoop::quit);
    loop.exec();
    runFor(200);
    return finished;
}

double residentKiB()
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble();
    }
    return 0;
}

double heapInUseKiB()
{
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd) / 1024.0;
}

// A signed-in account, its store and the task screen as the shell makes it,
// over a fake backend serving `count` tasks in five projects.
class ScreenUnderTest
{
public:
    explicit ScreenUnderTest(AppStateFixture &fixture, SupabaseService &account)
        : m_fixture(fixture)
        , m_account(account)
    {
        AppState::Services services;
        services.account = &account;
        m_store = fixture.makeStore(services);
        m_store->setProjects(makeProjects());
    }

    ~ScreenUnderTest()
    {
        delete m_screen;
        runFor(50);
    }

    // A fresh screen comes into view and loads the list; the worst stall.
    double arrive()
    {
        GuiStallProbe probe;
        makeScreen();
        runUntilLoaded(*m_screen);
        return probe.worstMs();
    }

    // The user leaves the tab and comes back: the shell deletes the screen
    // and makes a new one, which loads again; the worst stall.
    double returnToScreen()
    {
        delete m_screen;
        runFor(50);
        GuiStallProbe probe;
        makeScreen();
        runUntilLoaded(*m_screen);
        return probe.worstMs();
    }

    qsizetype listed() const { return m_screen ? m_screen->state().taskIds().size() : 0; }

private:
    void makeScreen()
    {
        m_screen = new TaskView(*m_store, m_account);
        m_screen->resize(1100, 800);
        m_screen->show();
    }

    AppStateFixture &m_fixture;
    SupabaseService &m_account;
    std::unique_ptr<AppState> m_store;
    QPointer<TaskView> m_screen;
};

void BM_TaskScreenStall(benchmark::State &state)
{
    if (!ensureWidgetApplication(state))
        return;
    static AppStateFixture fixture;
    static SignedInAccount account;
    static bool started = fixture.start() && account.start();
    if (!started) {
        state.SkipWithError("the fake backend or the sign-in did not start");
        return;
    }
    // The program logs at info; the lines go nowhere here.
    Logger::shared().setLineSink([](const QString &) {});
    Logger::shared().setSystemLogSink([](Logger::Level, const QString &) {});
    Logger::shared().setMinLogLevel(Logger::Level::Info);
    const auto quietAgain = qScopeGuard([] {
        Logger::shared().setMinLogLevel(Logger::Level::Critical);
        Logger::shared().setLineSink({});
        Logger::shared().setSystemLogSink({});
    });
    fixture.backend().on("GET", u"/projects"_s, FakeBackend::Reply::json(200, projectListReply()));
    const QString taskListPath = u"/tasks/user/"_s + AppStateFixture::userId + u"/memberships"_s;

    const std::vector<int> sizes{500, 5'000, 50'000};
    std::vector<std::vector<double>> arrivals(sizes.size());
    std::vector<std::vector<double>> returns(sizes.size());
    std::vector<double> rssPerTask;
    std::vector<double> heapPerTask;
    std::vector<double> untrimmedPerTask;
    for (auto _ : state) {
        double rss5k = 0;
        double untrimmed5k = 0;
        double heap5k = 0;
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            if (!serveTaskList(fixture.backend(), taskListPath, sizes[i])) {
                state.SkipWithError("the task list's reply could not be made");
                return;
            }
            ScreenUnderTest screen(fixture, account.service());
            arrivals[i].push_back(screen.arrive());
            returns[i].push_back(screen.returnToScreen());
            if (screen.listed() != sizes[i])
                state.SkipWithError("the screen did not list every task");
            // What the program holds: the fake backend lets go of its reply,
            // and the freed pages of the parse go back first.
            fixture.backend().on("GET", taskListPath, FakeBackend::Reply::json(200, R"({"tasks":[]})"));
            const double untrimmed = residentKiB();
            malloc_trim(0);
            if (sizes[i] == 5'000) {
                untrimmed5k = untrimmed;
                rss5k = residentKiB();
                heap5k = heapInUseKiB();
            } else if (sizes[i] == 50'000) {
                rssPerTask.push_back((residentKiB() - rss5k) / 45'000.0);
                untrimmedPerTask.push_back((untrimmed - untrimmed5k) / 45'000.0);
                heapPerTask.push_back((heapInUseKiB() - heap5k) / 45'000.0);
            }
        }
    }
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        state.counters["arrive_ms_" + std::to_string(sizes[i])] = median(arrivals[i]);
        state.counters["return_ms_" + std::to_string(sizes[i])] = median(returns[i]);
    }
    state.counters["rss_kb_per_task"] = median(rssPerTask);
    state.counters["heap_kb_per_task"] = median(heapPerTask);
    state.counters["rss_untrimmed_kb_per_task"] = median(untrimmedPerTask);
}
BENCHMARK(BM_TaskScreenStall)->Unit(benchmark::kMillisecond)->Iterations(2);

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
