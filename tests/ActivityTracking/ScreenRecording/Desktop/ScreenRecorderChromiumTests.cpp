#include "../Mp4Reading.h"
#include "../RecorderFixture.h"
#include "../../ScreenActivity/Desktop/DesktopTracker.h"

#include "HeadlessChromium.h"
#include "PageServer.h"
#include "ShownChromium.h"

#include "Foundation/Logging/Logger.h"
#include "Platform/ScreenCapture/WindowCaptureFactory.h"
#include "Platform/WindowList/WindowListFactory.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The blocked sites fill the page with pure red, the allowed one with green,
// so a frame shows which page it holds.
QByteArray pageFor(const QByteArray &request)
{
    const bool blocked = request.contains("Host: mybank.ch") || request.contains("Host: blocked-site.com");
    const QByteArray colour = blocked ? "#ff0000" : "#00c000";
    const QByteArray title = blocked ? "Konto" : "Allowed page";
    return "<html><head><title>" + title + "</title></head><body style=\"margin:0;background:" + colour
        + "\"><div style=\"height:100vh\">" + (blocked ? "IBAN CH93 0076 2011 6238 5295 7" : "News of the day")
        + "</div></body></html>";
}

// The share (0 .. 1) of a frame's pixels, every fourth one read, that have
// the blocked pages' red or the allowed page's green.
double shareOf(const QImage &frame, bool red)
{
    qint64 hits = 0;
    qint64 read = 0;
    for (int y = 0; y < frame.height(); y += 4) {
        const auto *line = reinterpret_cast<const QRgb *>(frame.constScanLine(y));
        for (int x = 0; x < frame.width(); x += 4) {
            const QRgb pixel = line[x];
            const int r = qRed(pixel), g = qGreen(pixel), b = qBlue(pixel);
            hits += red ? (r > 180 && g < 80 && b < 80) : (g > 140 && r < 80 && b < 80);
            ++read;
        }
    }
    return read ? double(hits) / double(read) : 0;
}

// Debian's Chromium on the test desktop with its tabs reachable over its
// debugging port, so the test can switch tabs as a user would.
class TabbedChromium
{
public:
    bool start(const QString &profile, const QStringList &urls, const QString &geometry)
    {
        m_profile = profile;
        const QStringList size = geometry.split(u'+').first().split(u'x');
        const QStringList at = geometry.split(u'+').mid(1);
        QStringList arguments{u"--host-resolver-rules=MAP * 127.0.0.1"_s, u"--remote-debugging-port=0"_s,
                              u"--disable-background-networking"_s, u"--disable-component-update"_s,
                              u"--disable-sync"_s, u"--window-size=%1,%2"_s.arg(size[0], size[1]),
                              u"--window-position=%1,%2"_s.arg(at[0], at[1])};
        arguments += urls.mid(0, urls.size() - 1);
        return m_process.start(profile, urls.last(), arguments);
    }

    // Brings the tab showing `host` to the front; false when there is none.
    bool activate(const QString &host)
    {
        const std::optional<QByteArray> list = get(u"/json/list"_s);
        if (!list)
            return false;
        for (const QJsonValue &target : QJsonDocument::fromJson(*list).array()) {
            const QJsonObject tab = target.toObject();
            if (tab.value(u"type"_s).toString() == u"page"_s && tab.value(u"url"_s).toString().contains(host))
                return get(u"/json/activate/"_s + tab.value(u"id"_s).toString()).has_value();
        }
        return false;
    }

    bool hasTabs(int count)
    {
        const std::optional<QByteArray> list = get(u"/json/list"_s);
        return list && QJsonDocument::fromJson(*list).array().size() >= count;
    }

private:
    std::optional<QByteArray> get(const QString &path)
    {
        QFile portFile(m_profile + u"/DevToolsActivePort"_s);
        if (!portFile.open(QIODevice::ReadOnly))
            return std::nullopt;
        const QByteArray port = portFile.readLine().trimmed();
        QNetworkRequest request(QUrl(u"http://127.0.0.1:"_s + QString::fromLatin1(port) + path));
        request.setTransferTimeout(5000);
        std::unique_ptr<QNetworkReply> reply(m_network.get(request));
        QEventLoop wait;
        QObject::connect(reply.get(), &QNetworkReply::finished, &wait, &QEventLoop::quit);
        wait.exec();
        if (reply->error() != QNetworkReply::NoError)
            return std::nullopt;
        return reply->readAll();
    }

    ShownChromium m_process;
    QString m_profile;
    QNetworkAccessManager m_network;
};

} // namespace

// The real recorder and the real screen activity tracker against Debian's
// Chromium on the test desktop: every uploaded frame is decoded, and not
// one may show a blocked page, whatever the user switches to.
class ScreenRecorderChromiumTests : public QObject
{
    Q_OBJECT

private:
    // Seconds of recording: the tracker's and the recorder's clocks move on
    // together, and the desktop gets a moment to answer. Each second waits
    // for a chunk being opened to be open (its frame timer set again beside
    // the chunk timer), so a busy machine loses no second to a rotation.
    bool recordSeconds(int seconds)
    {
        for (int i = 0; i < seconds; ++i) {
            if (!QTest::qWaitFor([this] { return m_recording->timers.activeCount() == 2; }, 30'000))
                return false;
            m_desktop.timers().advance(1s);
            if (!m_recording->advanceSeconds(1))
                return false;
            QTest::qWait(250);
        }
        return true;
    }

    // Every frame uploaded so far, decoded, with the upload it came in.
    QList<std::pair<int, QImage>> uploadedFrames()
    {
        QList<std::pair<int, QImage>> frames;
        QTemporaryDir read;
        int index = 0;
        for (const FakeBackend::Request &upload : m_recording->uploads()) {
            const QList<FakeBackend::Part> parts = upload.parts();
            if (parts.isEmpty())
                continue;
            QFile sent(read.filePath(u"sent%1.mp4"_s.arg(index++)));
            if (!sent.open(QIODevice::WriteOnly))
                continue;
            sent.write(parts[0].bytes);
            sent.close();
            for (const QImage &frame : Mp4Contents::read(sent.fileName()).frames)
                frames.append({index - 1, frame});
        }
        return frames;
    }

    // Stops recording, waits for every chunk's upload and checks the frames:
    // none shows a blocked page, and some show the allowed one unmasked.
    void checkUploadedFrames(QSignalSpy &ended)
    {
        waitForTask(m_recording->recorder->stopRecording());
        QVERIFY(QTest::qWaitFor([&] { return m_recording->chunkFiles().isEmpty(); }, 60'000));
        const QList<std::pair<int, QImage>> frames = uploadedFrames();
        QVERIFY2(frames.size() >= 6, qPrintable(u"only %1 frames uploaded"_s.arg(frames.size())));
        int allowedShown = 0;
        for (qsizetype i = 0; i < frames.size(); ++i) {
            const auto &[upload, frame] = frames[i];
            const double red = shareOf(frame, true);
            QVERIFY2(red < 0.01, qPrintable(u"frame %1 of %2 (upload %3) shows a blocked page (%4 of it red)"_s.arg(i)
                                                .arg(frames.size())
                                                .arg(upload)
                                                .arg(red)));
            allowedShown += shareOf(frame, false) > 0.1 ? 1 : 0;
        }
        QVERIFY2(allowedShown > 0, "no frame shows the allowed page: the mask hides everything");
        Q_UNUSED(ended);
    }

    void startRecording()
    {
        m_recording = std::make_unique<RecorderFixture>();
        std::shared_ptr<WindowList> windows(WindowListFactory::create(nullptr));
        QVERIFY2(windows->isAvailable(), qPrintable(windows->unavailableReason()));
        m_recording->addressSource = [this] { return &m_desktop.tracker().browserWindowAddresses(); };
        const QString missing = m_recording->start(std::shared_ptr<WindowCapture>(WindowCaptureFactory::create()), windows);
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
        m_recording->domainFilter->setCustomBlockedDomainsText(blockedDomains);
        m_recording->domainFilter->updateBlockedDomainsFromText();
        QVERIFY(waitForTask(m_recording->recorder->startRecording()));
    }

    // Whether the window in front shows the allowed page and the recorder
    // would show it: read at its current title, and settled.
    bool allowedPageShownInFront()
    {
        const std::optional<WindowInfo> front = m_windows->activeWindow();
        return front && front->title.contains(u"Allowed page"_s)
            && !m_desktop.tracker().browserWindowAddresses().mustMask(*front, m_desktop.domainFilter());
    }

    static inline const QString blockedDomains = u"mybank.ch, blocked-site.com"_s;

    QString address(const QString &host) const
    {
        return u"http://%1:%2/page.html"_s.arg(host).arg(m_server.serverPort());
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!HeadlessChromium::isInstalled())
            QSKIP("Chromium is not installed at /usr/bin/chromium (setup.sh test installs it)");
        // The recorder's and tracker's lines would bury a failure's own in
        // a long log.
        Logger::shared().setMinLogLevel(Logger::Level::Warning);
        QVERIFY(m_folder.isValid());
        QVERIFY(m_server.listen(QHostAddress::LocalHost));
        m_windows.reset(WindowListFactory::create(nullptr));
        const QString missing = m_desktop.startBlocking(blockedDomains);
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
        QTRY_VERIFY(m_desktop.tracker().isTracking());
    }

    void cleanup()
    {
        m_recording.reset();
        m_chromiums.clear();
    }

    // Tab switches between an allowed page and a blocked one on a suffix no
    // list knows (".ch"), recorded throughout.
    void tabSwitchesToABlockedPageAreNeverRecorded()
    {
        auto chromium = std::make_unique<TabbedChromium>();
        QVERIFY(chromium->start(m_folder.filePath(u"tabs"_s), {address(u"allowed-site.com"_s), address(u"mybank.ch"_s)},
                                u"1400x900+0+0"_s));
        TabbedChromium &tabs = *chromium;
        m_chromiums.push_back(std::move(chromium));
        QVERIFY(QTest::qWaitFor([&] { return tabs.hasTabs(2); }, 30'000));
        QVERIFY(tabs.activate(u"allowed-site.com"_s));
        // The allowed page read in front and settled, so it is shown from the start.
        QVERIFY(QTest::qWaitFor(
            [&] {
                m_desktop.timers().advance(1s);
                return allowedPageShownInFront();
            },
            60'000));

        startRecording();
        QSignalSpy ended(m_recording->recorder.get(), &ScreenRecorder::chunkUploadEnded);
        for (int switches = 0; switches < 3; ++switches) {
            QVERIFY(recordSeconds(2));
            QVERIFY(tabs.activate(u"mybank.ch"_s));
            QVERIFY(recordSeconds(3));
            QVERIFY(tabs.activate(u"allowed-site.com"_s));
        }
        QVERIFY(recordSeconds(3));
        checkUploadedFrames(ended);
    }

    // A blocked page in a second window beside the one in front.
    void aBlockedPageInAWindowBehindIsNeverRecorded()
    {
        auto front = std::make_unique<TabbedChromium>();
        QVERIFY(front->start(m_folder.filePath(u"front"_s), {address(u"allowed-site.com"_s)}, u"900x900+0+0"_s));
        TabbedChromium &frontTabs = *front;
        m_chromiums.push_back(std::move(front));
        QVERIFY(QTest::qWaitFor([&] { return frontTabs.hasTabs(1); }, 30'000));

        startRecording();
        QSignalSpy ended(m_recording->recorder.get(), &ScreenRecorder::chunkUploadEnded);
        auto behind = std::make_unique<TabbedChromium>();
        QVERIFY(behind->start(m_folder.filePath(u"behind"_s), {address(u"blocked-site.com"_s)}, u"900x900+960+0"_s));
        TabbedChromium &behindTabs = *behind;
        m_chromiums.push_back(std::move(behind));
        QVERIFY(QTest::qWaitFor(
            [&] {
                recordSeconds(1);
                return behindTabs.hasTabs(1);
            },
            30'000));
        QVERIFY(recordSeconds(3));
        // The allowed window comes to the front again; the blocked one stays
        // in view beside it.
        QVERIFY(frontTabs.activate(u"allowed-site.com"_s));
        // Recorded until the allowed page in front is read and settled (on
        // a busy machine a reading of Chromium takes a while), and a moment
        // after, so some frames must show it.
        QVERIFY(QTest::qWaitFor([&] { return recordSeconds(1) && allowedPageShownInFront(); }, 60'000));
        QVERIFY(recordSeconds(3));
        checkUploadedFrames(ended);
    }

private:
    QTemporaryDir m_folder;
    PageServer m_server{pageFor};
    DesktopTracker m_desktop;
    // The test's own view of the desktop's windows.
    std::unique_ptr<WindowList> m_windows;
    std::unique_ptr<RecorderFixture> m_recording;
    std::vector<std::unique_ptr<TabbedChromium>> m_chromiums;
};

QTEST_MAIN(ScreenRecorderChromiumTests)
#include "ScreenRecorderChromiumTests.moc"
