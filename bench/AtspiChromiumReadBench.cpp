#include "ActivityTracking/ScreenActivity/BrowserURLExtractor.h"
#include "ActivityTracking/ScreenActivity/WindowTextExtractor.h"
#include "Platform/Accessibility/AccessibilityServiceFactory.h"
#include "Platform/Accessibility/AtspiAccessibilityService.h"

#include "BenchTiming.h"
#include "DBusRequestCounter.h"
#include "HeadlessChromium.h"
#include "PageServer.h"
#include "ShownChromium.h"
#include "WaitForTask.h"
#include "WidgetBenchApplication.h"

#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QTest>

#include <benchmark/benchmark.h>


using namespace Qt::StringLiterals;

// Reading Chromium's window over AT-SPI as the screen activity tracker does
// when the browser is in front: the address search (budget 7) and the
// page's text, one read of the window each. Debian's Chromium shows a small
// page, not headless, its renderer's accessibility on. The real reader and
// the per-call yardstick (the reader as it was, bench/AtspiPerCall) read it
// in turns, each first every other round. It needs the private desktop:
//   tests/support/desktop/run-in-desktop.sh ./bin/kestrin_bench --benchmark_filter=BM_AtspiChromiumRead
// Counters, per pass (both reads), the real reader's then the yardstick's:
// reader_ms / per_call_ms (median), reader_requests / per_call_requests
// (D-Bus requests sent), reader_timeouts / per_call_timeouts (requests that
// ran out of time, over all rounds), reader_longest_request_ms (of the
// answered ones); speedup is
// per_call_ms / reader_ms; same_results is the share of rounds in which
// both found the same address and text (Chromium's tree of the page itself
// changes now and then, and an unanswered request leaves a part unread).
namespace {

const QString kThreadName = u"Accessibility"_s;

std::optional<QString> addressOf(const AccessibleNode &window)
{
    return BrowserURLExtractor::extractURL(window, BrowserURLExtractor::depthBudget(u"chromium"_s).value_or(0));
}

std::optional<QString> textOf(const AccessibleNode &window)
{
    return WindowTextExtractor::extractText(window, WindowTextExtractor::AppFamily::Browser);
}

struct Pass
{
    std::optional<QString> address;
    std::optional<QString> text;
    double addressMs = 0;
    double textMs = 0;
    DBusRequestCounter::Tally addressRequests;
    DBusRequestCounter::Tally textRequests;

    double ms() const { return addressMs + textMs; }
    int requests() const { return addressRequests.requests + textRequests.requests; }
    int timedOut() const { return addressRequests.timedOut + textRequests.timedOut; }
    double longestMs() const { return std::max(addressRequests.longestMs, textRequests.longestMs); }
};

std::optional<QString> readOnce(AccessibilityService &service, qint64 pid,
                                const AccessibilityService::WindowReader &reader, double &ms,
                                DBusRequestCounter::Tally &requests)
{
    DBusRequestCounter::start(kThreadName);
    const BenchTiming::Clock::time_point start = BenchTiming::Clock::now();
    const AccessibilityReading reading = waitForTask(service.readFocusedWindow(pid, reader), 120'000);
    ms = BenchTiming::microsecondsSince(start) / 1000;
    requests = DBusRequestCounter::stop();
    return reading.text;
}

// What the tracker reads of a browser that came to the front.
Pass readPass(AccessibilityService &service, qint64 pid)
{
    Pass pass;
    pass.address = readOnce(service, pid, addressOf, pass.addressMs, pass.addressRequests);
    pass.text = readOnce(service, pid, textOf, pass.textMs, pass.textRequests);
    return pass;
}

// The one small page, whatever is asked.
QByteArray smallPage(const QByteArray &)
{
    return "<html><head><title>Allowed page</title></head><body><h1>Quarterly notes</h1>"
           "<p>Some text about the figures, <a href=\"https://example.com/next\">a link</a> and more.</p>"
           "<ul><li>First item</li><li>Second item</li></ul></body></html>";
}

// Chromium shown on the desktop with that page, served on the loopback.
class ChromiumWithPage
{
public:
    bool start(QString &error)
    {
        if (!m_folder.isValid()) {
            error = u"no temporary folder"_s;
            return false;
        }
        if (!m_server.listen(QHostAddress::LocalHost)) {
            error = m_server.errorString();
            return false;
        }
        m_pageUrl = u"http://allowed-site.com:%1/page.html"_s.arg(m_server.serverPort());
        if (!m_chromium.start(m_folder.filePath(u"profile"_s), m_pageUrl, {u"--host-resolver-rules=MAP *.com 127.0.0.1"_s})) {
            error = m_chromium.errorString();
            return false;
        }
        return true;
    }

    qint64 pid() const { return m_chromium.processId(); }
    const QString &pageUrl() const { return m_pageUrl; }

private:
    QTemporaryDir m_folder;
    PageServer m_server{smallPage};
    QString m_pageUrl;
    ShownChromium m_chromium;
};

void BM_AtspiChromiumRead(benchmark::State &state)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") || qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        state.SkipWithError("run it in the private desktop: tests/support/desktop/run-in-desktop.sh");
        return;
    }
    if (!HeadlessChromium::isInstalled()) {
        state.SkipWithError("Chromium is not installed at /usr/bin/chromium");
        return;
    }
    if (!ensureWidgetApplication(state))
        return;
    ChromiumWithPage chromium;
    if (QString error; !chromium.start(error)) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    // The real module first: it starts libatspi, the yardstick reads on it.
    AtspiAccessibilityService reader(AccessibilityServiceFactory::modulePath());
    AtspiAccessibilityService perCall(QStringLiteral(ATSPI_PER_CALL_MODULE_PATH));

    // The browser registers, then shows the page, a while after it starts.
    const QDeadlineTimer deadline(90'000);
    Pass ready;
    while (!deadline.hasExpired()) {
        ready = readPass(reader, chromium.pid());
        if (ready.address && ready.address->contains(u"page.html"_s) && ready.text
            && ready.text->contains(u"Some text"_s))
            break;
        QTest::qWait(500);
    }
    if (!ready.address || !ready.text || !ready.text->contains(u"Some text"_s)) {
        state.SkipWithError("Chromium's page was not read in 90 s");
        return;
    }
    readPass(perCall, chromium.pid());

    std::vector<double> readerMs, perCallMs, readerRequests, perCallRequests;
    int readerTimeouts = 0;
    int perCallTimeouts = 0;
    double readerLongestMs = 0;
    int sameResults = 0;
    int round = 0;
    for (auto _ : state) {
        const bool readerFirst = round++ % 2 == 0;
        const Pass first = readPass(readerFirst ? static_cast<AccessibilityService &>(reader) : perCall, chromium.pid());
        const Pass second = readPass(readerFirst ? static_cast<AccessibilityService &>(perCall) : reader, chromium.pid());
        const Pass &ofReader = readerFirst ? first : second;
        const Pass &ofPerCall = readerFirst ? second : first;
        readerMs.push_back(ofReader.ms());
        perCallMs.push_back(ofPerCall.ms());
        readerRequests.push_back(ofReader.requests());
        perCallRequests.push_back(ofPerCall.requests());
        readerTimeouts += ofReader.timedOut();
        perCallTimeouts += ofPerCall.timedOut();
        readerLongestMs = std::max(readerLongestMs, ofReader.longestMs());
        sameResults += ofReader.address == ofPerCall.address && ofReader.text == ofPerCall.text ? 1 : 0;
    }
    const double readerMedian = BenchTiming::median(readerMs);
    const double perCallMedian = BenchTiming::median(perCallMs);
    state.counters["reader_ms"] = readerMedian;
    state.counters["per_call_ms"] = perCallMedian;
    state.counters["speedup"] = readerMedian > 0 ? perCallMedian / readerMedian : 0;
    state.counters["reader_requests"] = BenchTiming::median(readerRequests);
    state.counters["per_call_requests"] = BenchTiming::median(perCallRequests);
    state.counters["reader_timeouts"] = readerTimeouts;
    state.counters["per_call_timeouts"] = perCallTimeouts;
    state.counters["reader_longest_request_ms"] = readerLongestMs;
    state.counters["same_results"] = double(sameResults) / round;
    state.SetLabel(QStringLiteral("address %1, text %2 chars").arg(ready.address.value_or(u"none"_s)).arg(ready.text->size()).toStdString());
}
BENCHMARK(BM_AtspiChromiumRead)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
