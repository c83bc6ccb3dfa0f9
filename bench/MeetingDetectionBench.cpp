/*
 * Times MeetingDetector::checkForMeetings over the windows of a helper process against a bare read
 * of the same windows' properties, taken on a separate xcb connection. The benchmark starts the
 * window process, wires the detector to the real window list, a recorder control and the
 * ManualTimers clock, then interns the two atoms the read needs. Each round records one sample of
 * each, the order swapping every round. Only after the loop are the samples reduced to medians and
 * the ratio.
 */
#include "Recording/MeetingDetector.h"
#include "Recording/MeetingRecorder.h"
#include "Recording/MeetingRecorderControl.h"
#include "Platform/WindowList/WindowList.h"
#include "Platform/WindowList/WindowListFactory.h"

#include "BenchTiming.h"
#include "ManualTimers.h"
#include "TestWindowProcess.h"
#include "WidgetBenchApplication.h"

#include <benchmark/benchmark.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

// One detection pass over 100 windows on screen (none a meeting, so each
// pass reads and judges every one), against its yardstick: one pipelined
// xcb read of the same windows' titles (_NET_WM_NAME) and classes
// (WM_CLASS) on a connection of its own. Needs the private desktop:
//   KESTRIN_TEST_WINDOW=./bin/kestrin_test_window tests/support/desktop/run-in-desktop.sh
//     ./bin/kestrin_bench --benchmark_filter=BM_MeetingDetectionPass
// Counters: pass_us and read_us (medians), ratio = pass_us / read_us.
namespace {

constexpr int windowCount = 100;
constexpr int rounds = 200;

// Sends every request before waiting on any reply, so the 200 requests (two per window for 100
// windows) go out together rather than one round trip at a time. Replies are then collected in
// request order, and a null reply is skipped without adding bytes. Returns the microseconds from
// before the first request to after the last reply.
double pipelinedRead(xcb_connection_t *c, xcb_atom_t netWmName, xcb_atom_t utf8, const QList<quint32> &windows)
{
    const BenchTiming::Clock::time_point start = BenchTiming::Clock::now();
    std::vector<xcb_get_property_cookie_t> names;
    std::vector<xcb_get_property_cookie_t> classes;
    for (const quint32 window : windows) {
        // The length argument counts 32-bit units, so up to 4096 bytes of each property are
        // fetched.
        names.push_back(xcb_get_property(c, 0, window, netWmName, utf8, 0, 1024));
        classes.push_back(xcb_get_property(c, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 1024));
    }
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < names.size(); ++i) {
        for (const xcb_get_property_cookie_t cookie : {names[i], classes[i]}) {
            xcb_get_property_reply_t *reply = xcb_get_property_reply(c, cookie, nullptr);
            if (reply) {
                // Taken as text, as the pass takes them.
                bytes += QString::fromUtf8(static_cast<const char *>(xcb_get_property_value(reply)),
                                           xcb_get_property_value_length(reply))
                             .size();
                // xcb allocates replies with malloc, so they are released with free.
                std::free(reply);
            }
        }
    }
    // Keeps the decoded lengths live so the conversions are not dropped.
    benchmark::DoNotOptimize(bytes);
    return BenchTiming::microsecondsSince(start);
}

// With only_if_exists 0 the server creates the atom if it is missing. On a null reply this returns
// XCB_ATOM_NONE, and free(nullptr) is a no-op.
xcb_atom_t internAtom(xcb_connection_t *c, const char *name)
{
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, quint16(strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

void BM_MeetingDetectionPass(benchmark::State &state)
{
    if (!ensureWidgetApplication(state))
        return;
    // Only the first window gets the docs class; the other 99 come from --extra-window with a
    // title alone, which makes windowCount windows in one process.
    QStringList arguments{"--title", "Document 0", "--wm-class", "docs,Docs"};
    for (int i = 1; i < windowCount; ++i)
        arguments << "--extra-window" << QStringLiteral("Document %1").arg(i);
    TestWindowProcess windows;
    if (!windows.start(arguments, 60000)) {
        state.SkipWithError(qPrintable(QStringLiteral("no test windows (run in the private desktop): ") + windows.error()));
        return;
    }
    std::unique_ptr<WindowList> list(WindowListFactory::create(nullptr));
    if (!list->isAvailable()) {
        state.SkipWithError(qPrintable(list->unavailableReason()));
        return;
    }
    ManualTimers timers;
    MeetingRecorder recorder;
    MeetingRecorderControl control(recorder);
    MeetingDetector::Services services;
    services.windows = list.get();
    services.recorder = &control;
    services.timers = timers.factory();
    // The detector reads its time from ManualTimers, the same object that makes its timers, not
    // from the system clock.
    services.clock = [&timers] { return timers.now(); };
    MeetingDetector detector(services);

    // Connects to the display named by DISPLAY, apart from the connection the window list uses.
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    const xcb_atom_t netWmName = internAtom(c, "_NET_WM_NAME");
    const xcb_atom_t utf8 = internAtom(c, "UTF8_STRING");

    std::vector<double> pass;
    std::vector<double> read;
    for (auto _ : state) {
        pass.clear();
        read.clear();
        // With Iterations(1), each vector ends up holding 200 samples.
        for (int round = 0; round < rounds; ++round) {
            // In turns, each first every other round.
            const bool passFirst = round % 2 == 0;
            if (!passFirst)
                read.push_back(pipelinedRead(c, netWmName, utf8, windows.windowIds()));
            const BenchTiming::Clock::time_point start = BenchTiming::Clock::now();
            detector.checkForMeetings();
            pass.push_back(BenchTiming::microsecondsSince(start));
            if (passFirst)
                read.push_back(pipelinedRead(c, netWmName, utf8, windows.windowIds()));
        }
    }
    xcb_disconnect(c);
    const double passUs = BenchTiming::median(pass);
    const double readUs = BenchTiming::median(read);
    state.counters["pass_us"] = passUs;
    state.counters["read_us"] = readUs;
    // For example, a median pass of 600 us against a median read of 200 us gives a ratio of 3.
    state.counters["ratio"] = passUs / readUs;
    state.counters["windows"] = double(windows.windowIds().size());
}

} // namespace

BENCHMARK(BM_MeetingDetectionPass)->Iterations(1)->Unit(benchmark::kMillisecond);
