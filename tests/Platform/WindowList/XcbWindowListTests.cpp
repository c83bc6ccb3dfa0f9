#include "Platform/WindowList/EwmhConnection.h"
#include "Platform/WindowList/WindowList.h"
#include "Platform/WindowList/WindowListFactory.h"
#include "Platform/WindowList/WindowPropertyDecoder.h"
#include "Platform/WindowList/XcbWindowList.h"

#include "ChrootedProcess.h"
#include "ScopedEnv.h"
#include "TestWindowProcess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

namespace {

std::optional<WindowInfo> findWindow(const WindowList &list, quint32 windowId)
{
    for (const WindowInfo &window : list.windows()) {
        if (window.windowId == windowId)
            return window;
    }
    return std::nullopt;
}

quint32 activeId(const WindowList &list)
{
    const std::optional<WindowInfo> active = list.activeWindow();
    return active ? active->windowId : 0;
}

qsizetype indexOf(const WindowSnapshot &snapshot, quint32 windowId)
{
    for (qsizetype i = 0; i < snapshot.onScreen.size(); ++i) {
        if (snapshot.onScreen.at(i).number == windowId)
            return i;
    }
    return -1;
}

QString snapshotTitle(const WindowList &list, quint32 windowId)
{
    const std::optional<WindowSnapshot> snapshot = list.snapshot();
    const qsizetype index = snapshot ? indexOf(*snapshot, windowId) : -1;
    return index < 0 ? QStringLiteral("<not listed>") : snapshot->onScreen.at(index).title;
}

std::optional<RunningApplication> appNamed(const WindowList &list, const QString &name)
{
    const std::optional<WindowSnapshot> snapshot = list.snapshot();
    if (snapshot) {
        for (const RunningApplication &app : snapshot->applications) {
            if (app.localizedName == name)
                return app;
        }
    }
    return std::nullopt;
}

quint32 lastAnnounced(const QSignalSpy &activated)
{
    return activated.isEmpty() ? 0 : activated.last().at(0).value<WindowInfo>().windowId;
}


// The hostile X client (tests/support/desktop/HostileXClient.cpp), with the
// given arguments; the first of its windows once it is ready.
class HostileClient
{
public:
    ~HostileClient()
    {
        m_process.kill();
        m_process.waitForFinished(10'000);
    }

    quint32 start(const QStringList &arguments)
    {
        m_process.start(qEnvironmentVariable("KESTRIN_HOSTILE_X_CLIENT"), arguments);
        if (!m_process.waitForStarted(10'000))
            return 0;
        QElapsedTimer waited;
        waited.start();
        while (!m_process.canReadLine() && waited.elapsed() < 120'000)
            m_process.waitForReadyRead(1000);
        const QByteArray line = m_process.readLine().trimmed();
        return line.startsWith("ready ") ? line.mid(6).toUInt() : 0;
    }

    qint64 pid() const { return m_process.processId(); }

private:
    QProcess m_process;
};

} // namespace

// The window list on the test's private desktop (Xvfb and openbox), with
// test windows standing in for apps.
class XcbWindowListTests : public QObject
{
    Q_OBJECT

private:
    // A connection of the test's own, as a pager would use, to ask the
    // window manager for things.
    std::unique_ptr<EwmhConnection> m_pager;

    void activate(quint32 windowId)
    {
        xcb_ewmh_request_change_active_window(m_pager->ewmh(), m_pager->screenNumber(), windowId,
                                              XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER, XCB_CURRENT_TIME, XCB_WINDOW_NONE);
        xcb_flush(m_pager->get());
    }

    // Renames a window as its own program would.
    void setTitle(quint32 windowId, const QByteArray &title)
    {
        xcb_change_property(m_pager->get(), XCB_PROP_MODE_REPLACE, windowId, m_pager->ewmh()->_NET_WM_NAME,
                            m_pager->ewmh()->UTF8_STRING, 8, uint32_t(title.size()), title.constData());
        xcb_flush(m_pager->get());
    }

    void minimize(quint32 windowId)
    {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = windowId;
        event.type = m_pager->atom("WM_CHANGE_STATE");
        event.data.data32[0] = 3; // IconicState
        xcb_send_event(m_pager->get(), 0, m_pager->root(),
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char *>(&event));
        xcb_flush(m_pager->get());
    }

private Q_SLOTS:
    void initTestCase()
    {
        QString error;
        m_pager = EwmhConnection::open(&error);
        QVERIFY2(m_pager, qPrintable(error));
    }

    void readsWindowsAndTheirApps_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("bundleId");
        QTest::addColumn<QString>("appName");

        QTest::newRow("StartupWMClass, localized")
            << QStringList{"--wm-class", "testnotes,TestNotesWindow"} << "de_DE.UTF-8" << "kestrin-test-notes"
            << "Testnotizen";
        QTest::newRow("StartupWMClass") << QStringList{"--wm-class", "testnotes,TestNotesWindow"} << "C"
                                        << "kestrin-test-notes" << "Test Notes";
        QTest::newRow("file name") << QStringList{"--wm-class", "kestrin-test-sketch,Kestrin-test-sketch"} << "C"
                                   << "kestrin-test-sketch" << "Test Sketch";
        QTest::newRow("_KDE_NET_WM_DESKTOP_FILE")
            << QStringList{"--wm-class", "other,Other", "--desktop-file", "kestrin-test-sketch"} << "C"
            << "kestrin-test-sketch" << "Test Sketch";
        QTest::newRow("_GTK_APPLICATION_ID")
            << QStringList{"--wm-class", "other,Other", "--gtk-application-id", "kestrin-test-notes"} << "C"
            << "kestrin-test-notes" << "Test Notes";
        QTest::newRow("no entry") << QStringList{"--wm-class", "orphan,OrphanApp"} << "C" << "OrphanApp"
                                  << "OrphanApp";
    }

    void readsWindowsAndTheirApps()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, locale);
        QFETCH(QString, bundleId);
        QFETCH(QString, appName);
        const ScopedEnv lcAll("LC_ALL", locale.toUtf8());

        const QString title = QStringLiteral("Entwurf – %1").arg(QString::fromUtf8(QTest::currentDataTag()));
        TestWindowProcess window;
        QVERIFY2(window.start(arguments + QStringList{"--title", title, "--geometry", "400x300+100+120"}),
                 qPrintable(window.error()));

        std::unique_ptr<WindowList> list(WindowListFactory::create(nullptr));
        QVERIFY2(list->isAvailable(), qPrintable(list->unavailableReason()));
        QCOMPARE(list->unavailableReason(), QString());
        QTRY_COMPARE(activeId(*list), window.windowId());

        const std::optional<WindowInfo> info = list->activeWindow();
        QVERIFY(info);
        QCOMPARE(info->title, title);
        QCOMPARE(info->pid, window.pid());
        QCOMPARE(info->processName, QFileInfo(TestWindowProcess::programPath()).fileName().left(15));
        QCOMPARE(info->wmClass, arguments.at(1).section(QLatin1Char(','), 1));
        QCOMPARE(info->wmInstance, arguments.at(1).section(QLatin1Char(','), 0, 0));
        QCOMPARE(info->bundleId, bundleId);
        QCOMPARE(info->appName, appName);
        QVERIFY(info->isVisible);
        // The frame holds the client and openbox's title bar above it.
        QVERIFY2(info->frame.width() >= 400 && info->frame.height() > 300,
                 qPrintable(QStringLiteral("%1x%2").arg(info->frame.width()).arg(info->frame.height())));

        const std::optional<WindowInfo> listed = findWindow(*list, window.windowId());
        QVERIFY(listed);
        QCOMPARE(listed->frame, info->frame);
        QCOMPARE(listed->bundleId, bundleId);
    }

    void titleFromWmNameAlone()
    {
        // A bare X client: WM_NAME in Latin-1 and WM_CLASS, no EWMH properties.
        xcb_connection_t *c = m_pager->get();
        const xcb_window_t window = xcb_generate_id(c);
        const xcb_screen_t *screen = m_pager->ewmh()->screens[m_pager->screenNumber()];
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, m_pager->root(), 10, 10, 200, 100, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        const QByteArray title = QStringLiteral("Caf\u00e9 au lait").toLatin1();
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            quint32(title.size()), title.constData());
        const char wmClass[] = "bare\0BareClient";
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof wmClass,
                            wmClass);
        xcb_map_window(c, window);
        xcb_flush(c);
        const auto destroy = qScopeGuard([&] {
            xcb_destroy_window(c, window);
            xcb_flush(c);
        });

        std::unique_ptr<WindowList> list(WindowListFactory::create(nullptr));
        QTRY_VERIFY(findWindow(*list, window));
        const std::optional<WindowInfo> info = findWindow(*list, window);
        QVERIFY(info);
        QCOMPARE(info->title, QStringLiteral("Caf\u00e9 au lait"));
        QCOMPARE(info->wmInstance, QStringLiteral("bare"));
        QCOMPARE(info->bundleId, QStringLiteral("BareClient"));
        QCOMPARE(info->appName, QStringLiteral("BareClient"));
        QCOMPARE(info->pid, 0);
        QCOMPARE(info->processName, QString());

        // The snapshot asks the X-Resource extension whose window it is: ours.
        const std::optional<RunningApplication> app = appNamed(*list, QStringLiteral("BareClient"));
        QVERIFY(app);
        QCOMPARE(app->pid, QCoreApplication::applicationPid());
        QCOMPARE(snapshotTitle(*list, window), QStringLiteral("Caf\u00e9 au lait"));
    }

    // A window whose process has a FIFO where its sandbox file would be
    // (/.flatpak-info in its root): reading the process never holds the
    // GUI thread, and gives up on the file.
    void aFifoInAProcessRootHoldsNothingUp()
    {
        if (::geteuid() != 0)
            QSKIP("making a process with a root of its own (chroot) needs root here");
        QTemporaryDir root;
        const QString fifo = root.filePath(QStringLiteral(".flatpak-info"));
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        ChrootedProcess sandboxed(root.path());
        QVERIFY(sandboxed.pid() > 0);
        const QString rootLink = QStringLiteral("/proc/%1/root").arg(sandboxed.pid());
        QTRY_COMPARE(QFileInfo(rootLink).symLinkTarget(), QFileInfo(root.path()).canonicalFilePath());

        // Should the reader wait on the FIFO, a writer comes after 10 s and
        // lets it go, and the test fails on the stall.
        std::atomic<bool> done = false;
        std::thread rescuer([&] {
            for (int waited = 0; waited < 1000 && !done; ++waited)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (done)
                return;
            const int writer = ::open(QFile::encodeName(fifo).constData(), O_RDWR | O_NONBLOCK);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            ::close(writer);
        });
        const auto stopRescuer = qScopeGuard([&] {
            done = true;
            rescuer.join();
        });

        // A bare window that names the sandboxed process as its own.
        xcb_connection_t *c = m_pager->get();
        const xcb_window_t window = xcb_generate_id(c);
        const xcb_screen_t *screen = m_pager->ewmh()->screens[m_pager->screenNumber()];
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, m_pager->root(), 10, 10, 200, 100, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        const char wmClass[] = "sandboxed\0Sandboxed";
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof wmClass,
                            wmClass);
        const auto pid = uint32_t(sandboxed.pid());
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, m_pager->ewmh()->_NET_WM_PID, XCB_ATOM_CARDINAL, 32, 1,
                            &pid);
        xcb_map_window(c, window);
        xcb_flush(c);
        const auto destroy = qScopeGuard([&] {
            xcb_destroy_window(c, window);
            xcb_flush(c);
        });

        QElapsedTimer sinceTick;
        qint64 longestGap = 0;
        QTimer ticking;
        ticking.setInterval(10);
        QObject::connect(&ticking, &QTimer::timeout, &ticking, [&] {
            longestGap = std::max(longestGap, sinceTick.restart());
        });
        sinceTick.start();
        ticking.start();
        std::unique_ptr<WindowList> list(WindowListFactory::create(nullptr));
        QTRY_VERIFY(findWindow(*list, window));
        // Several passes, as the recorder makes them.
        for (int pass = 0; pass < 5; ++pass) {
            QTest::qWait(20);
            QVERIFY(findWindow(*list, window));
            QVERIFY(list->snapshot());
        }
        const std::optional<WindowInfo> info = findWindow(*list, window);
        QCOMPARE(info->pid, sandboxed.pid());
        QCOMPARE(info->bundleId, QStringLiteral("Sandboxed"));
        longestGap = std::max(longestGap, sinceTick.elapsed());
        QVERIFY2(longestGap < 2000, qPrintable(QStringLiteral("the GUI thread stood still for %1 ms").arg(longestGap)));
    }

    // A client that sets a 32 MiB title: every read takes 4 KiB of it at
    // most, cut where a character begins.
    void hugeTitlesAreReadToABound()
    {
        HostileClient client;
        const quint32 window = client.start({QStringLiteral("--title-bytes"), QString::number(32 << 20)});
        QVERIFY(window != 0);
        std::unique_ptr<WindowList> list(WindowListFactory::create(nullptr));
        // "€" is three bytes: 1,365 of them fit in 4 KiB.
        const QString expected = QString(1365, QChar(0x20AC));
        const auto onScreen = [&] {
            const QList<ScreenWindow> shown = list->screenWindows();
            return std::any_of(shown.cbegin(), shown.cend(), [&](const ScreenWindow &screen) {
                return !screen.owners.isEmpty() && screen.owners.first().windowId == window
                       && screen.owners.first().title == expected;
            });
        };
        QTRY_VERIFY_WITH_TIMEOUT(onScreen(), 30'000);
        auto *xcbList = qobject_cast<XcbWindowList *>(list.get());
        QVERIFY(xcbList);
        const qint64 bytesBefore = xcbList->cost().propertyBytes;

        qint64 longestPass = 0;
        for (int pass = 0; pass < 5; ++pass) {
            QElapsedTimer took;
            took.start();
            QCOMPARE(findWindow(*list, window)->title, expected);
            QCOMPARE(snapshotTitle(*list, window), expected);
            QCOMPARE(list->windowTitle(window), expected);
            QVERIFY(onScreen());
            longestPass = std::max(longestPass, took.elapsed());
        }
        qInfo("longest pass beside a 32 MiB title: %lld ms", longestPass);
        // The live title reads (windowTitle) and nothing else.
        const qint64 read = xcbList->cost().propertyBytes - bytesBefore;
        QVERIFY2(read <= 5 * 2 * WindowPropertyDecoder::longestTitle, qPrintable(QString::number(read)));
    }

    // A client with 2,000 windows on screen (menus and tooltips no window
    // manager lists; a window manager takes minutes to manage that many)
    // and 200 managed ones: once read, a pass asks the server a round trip
    // a call and /proc nothing, and a window that changes is read alone.
    void thousandsOfWindowsAreReadOnce()
    {
        constexpr qsizetype managed = 200;
        constexpr qsizetype popups = 2000;
        HostileClient client;
        const quint32 first = client.start({QStringLiteral("--windows"), QString::number(managed),
                                            QStringLiteral("--popups"), QString::number(popups)});
        QVERIFY(first != 0);
        std::unique_ptr<WindowList> list(WindowListFactory::create(nullptr));
        auto *xcbList = qobject_cast<XcbWindowList *>(list.get());
        QVERIFY(xcbList);
        const auto swarm = [&] {
            const QList<WindowInfo> windows = list->windows();
            return std::count_if(windows.cbegin(), windows.cend(),
                                 [](const WindowInfo &w) { return w.wmClass == QLatin1String("Swarm"); });
        };
        const auto swarmOnScreen = [&] {
            const QList<ScreenWindow> shown = list->screenWindows();
            return std::count_if(shown.cbegin(), shown.cend(), [](const ScreenWindow &w) {
                return !w.owners.isEmpty() && w.owners.first().wmClass == QLatin1String("Swarm");
            });
        };
        QTRY_COMPARE_WITH_TIMEOUT(swarm(), managed, 100'000);
        QTRY_COMPARE_WITH_TIMEOUT(swarmOnScreen(), managed + popups, 30'000);
        // The window manager settles: passes until they have cost nothing
        // new for a second.
        QElapsedTimer quiet;
        quiet.start();
        QVERIFY(QTest::qWaitFor(
            [&] {
                const XcbWindowCache::Cost before = xcbList->cost();
                list->windows();
                if (xcbList->cost().requests - before.requests > 1)
                    quiet.restart();
                return quiet.elapsed() >= 1000;
            },
            60'000));

        const XcbWindowCache::Cost before = xcbList->cost();
        QElapsedTimer passes;
        passes.start();
        for (int pass = 0; pass < 10; ++pass) {
            QVERIFY(list->windows().size() >= managed);
            QVERIFY(list->snapshot());
            QVERIFY(list->screenWindows().size() >= managed + popups);
            list->activeWindow();
        }
        const qint64 elapsed = passes.elapsed();
        const XcbWindowCache::Cost after = xcbList->cost();
        // A round trip a call, and a few more should the window manager
        // still stir; reading every window again would be thousands.
        QVERIFY2(after.requests - before.requests <= 10 * 4 * 10,
                 qPrintable(QString::number(after.requests - before.requests)));
        QCOMPARE(after.processReads, before.processReads);
        // Should the window manager still stir, a few windows are read
        // again; all of them would be far more.
        QVERIFY2(after.propertyBytes - before.propertyBytes <= 64 * 1024,
                 qPrintable(QString::number(after.propertyBytes - before.propertyBytes)));
        qInfo("10 passes over 2,200 windows: %lld ms", elapsed);
        {
            // A list that meets them all at once takes them in a few hundred
            // a pass, so no pass holds its thread up long; those not read
            // yet are on screen with no owner known, never left out.
            QElapsedTimer cold;
            cold.start();
            std::unique_ptr<WindowList> fresh(WindowListFactory::create(nullptr));
            const qint64 firstPassMs = cold.elapsed();
            const QList<ScreenWindow> early = fresh->screenWindows();
            QVERIFY(early.size() >= managed + popups);
            const qsizetype known = std::count_if(early.cbegin(), early.cend(),
                                                  [](const ScreenWindow &w) { return w.ownerKnown; });
            QVERIFY2(known <= 2 * XcbWindowCache::mostWindowsReadPerPass, qPrintable(QString::number(known)));
            const auto allKnown = [&] {
                const QList<ScreenWindow> shown = fresh->screenWindows();
                return std::all_of(shown.cbegin(), shown.cend(), [](const ScreenWindow &w) { return w.ownerKnown; });
            };
            // Taken in by the list itself, turn by turn, with nobody asking.
            QTRY_VERIFY_WITH_TIMEOUT(!qobject_cast<XcbWindowList *>(fresh.get())->behind(), 60'000);
            QVERIFY(allKnown());
            QCOMPARE(fresh->windows().size(), list->windows().size());
            qInfo("first pass over 2,200 windows: %lld ms; all read after %lld ms", firstPassMs, cold.elapsed());
        }

        // One title changes: that window is read again, not the others.
        setTitle(first, "Swarm, renamed");
        QTRY_COMPARE(findWindow(*list, first)->title, QStringLiteral("Swarm, renamed"));
        const XcbWindowCache::Cost renamed = xcbList->cost();
        QVERIFY2(renamed.requests - after.requests < 100, qPrintable(QString::number(renamed.requests - after.requests)));
    }

    void snapshotListsOnScreenWindowsFrontFirst()
    {
        TestWindowProcess below;
        QVERIFY2(below.start({"--title", "Below", "--wm-class", "below,Below"}), qPrintable(below.error()));
        TestWindowProcess above;
        QVERIFY2(above.start({"--title", "Above", "--wm-class", "above,Above"}), qPrintable(above.error()));
        std::unique_ptr<WindowList> list(WindowListFactory::create(nullptr));
        QTRY_COMPARE(activeId(*list), above.windowId());

        std::optional<WindowSnapshot> snapshot = list->snapshot();
        QVERIFY(snapshot);
        const qsizetype front = indexOf(*snapshot, above.windowId());
        QVERIFY(front >= 0);
        QVERIFY(front < indexOf(*snapshot, below.windowId()));
        QCOMPARE(snapshot->onScreen.at(front).title, QStringLiteral("Above"));
        QCOMPARE(snapshot->onScreen.at(front).ownerName, QStringLiteral("Above"));

        // Minimised: off screen, though its app still runs.
        minimize(below.windowId());
        QTRY_COMPARE(indexOf(*list->snapshot(), below.windowId()), -1);
        const std::optional<RunningApplication> app = appNamed(*list, QStringLiteral("Below"));
        QVERIFY(app);
        QCOMPARE(app->pid, below.pid());
    }

    void snapshotNamesTheZoomClient_data()
    {
        QTest::addColumn<QString>("wmClass");
        QTest::addColumn<QString>("processName");
        QTest::addColumn<QString>("bundleId");
        QTest::newRow("class and executable zoom") << "zoom,zoom" << "zoom" << "us.zoom.xos";
        QTest::newRow("another executable") << "zoom,zoom" << "zoomer" << "zoom";
        QTest::newRow("another class") << "chat,Chat" << "zoom" << "Chat";
    }

    void snapshotNamesTheZoomClient()
    {
        QFETCH(QString, wmClass);
        QFETCH(QString, processName);
        QFETCH(QString, bundleId);
        TestWindowProcess window;
        QVERIFY2(window.start({"--title", "Home", "--wm-class", wmClass, "--process-name", processName}),
                 qPrintable(window.error()));
        std::unique_ptr<WindowList> list(WindowListFactory::create(nullptr));
        const QString owner = wmClass.section(QLatin1Char(','), 1);
        QTRY_VERIFY(appNamed(*list, owner));
        const RunningApplication app = *appNamed(*list, owner);
        QCOMPARE(app.pid, window.pid());
        QCOMPARE(app.executableName, processName);
        QCOMPARE(app.localizedName, owner);
        QCOMPARE(app.bundleIdentifier, bundleId);
    }

    void titleAndExistenceFollowTheWindow()
    {
        TestWindowProcess window;
        QVERIFY2(window.start({"--title", "Weekly sync", "--wm-class", "sync,Sync"}), qPrintable(window.error()));
        std::unique_ptr<WindowList> list(WindowListFactory::create(nullptr));
        QCOMPARE(list->windowTitle(window.windowId()), QStringLiteral("Weekly sync"));
        QVERIFY2(window.retitle(QStringLiteral("Notes")), qPrintable(window.error()));
        QCOMPARE(list->windowTitle(window.windowId()), QStringLiteral("Notes"));
        QCOMPARE(snapshotTitle(*list, window.windowId()), QStringLiteral("Notes"));

        QVERIFY(list->windowExists(window.windowId()));
        QVERIFY2(window.closeWindow(), qPrintable(window.error()));
        QVERIFY(!list->windowExists(window.windowId()));
        QCOMPARE(list->windowTitle(window.windowId()), QString());
    }

    void listsBottomFirstAndFollowsWindowsGoing()
    {
        TestWindowProcess below;
        QVERIFY2(below.start({"--title", "Below", "--wm-class", "below,Below"}), qPrintable(below.error()));
        TestWindowProcess above;
        QVERIFY2(above.start({"--title", "Above", "--wm-class", "above,Above"}), qPrintable(above.error()));
        std::unique_ptr<WindowList> list(WindowListFactory::create(nullptr));
        QTRY_COMPARE(activeId(*list), above.windowId());

        QList<quint32> order;
        for (const WindowInfo &window : list->windows())
            order << window.windowId;
        QVERIFY(order.indexOf(below.windowId()) >= 0);
        QVERIFY(order.indexOf(below.windowId()) < order.indexOf(above.windowId()));

        minimize(below.windowId());
        QTRY_VERIFY(findWindow(*list, below.windowId()) && !findWindow(*list, below.windowId())->isVisible);
        QVERIFY(list->windowExists(below.windowId()));

        below.stop();
        QTRY_VERIFY(!list->windowExists(below.windowId()));
        QVERIFY(list->windowExists(above.windowId()));
    }

    void announcesOnlyAChangeOfApp()
    {
        // The list first, so that it has heard every change before the test looks.
        std::unique_ptr<WindowList> list(WindowListFactory::create(nullptr));
        QSignalSpy activated(list.get(), &WindowList::appActivated);
        TestWindowProcess notes;
        QVERIFY2(notes.start({"--title", "Notes", "--wm-class", "testnotes,TestNotesWindow", "--extra-window",
                              "Notes 2"}),
                 qPrintable(notes.error()));
        TestWindowProcess sketch;
        QVERIFY2(sketch.start({"--title", "Sketch", "--wm-class", "kestrin-test-sketch,Kestrin-test-sketch"}),
                 qPrintable(sketch.error()));
        QTRY_COMPARE(lastAnnounced(activated), sketch.windowId());
        activated.clear();

        activate(notes.windowIds().at(0));
        QVERIFY(activated.wait());
        QCOMPARE(activated.size(), 1);
        auto window = activated.at(0).at(0).value<WindowInfo>();
        QCOMPARE(window.windowId, notes.windowIds().at(0));
        QCOMPARE(window.bundleId, QStringLiteral("kestrin-test-notes"));

        // Another window of the same app: no announcement of an app, but of
        // another window in front. The sketch's activation after it is the
        // next one, so none came between.
        QSignalSpy windowChanged(list.get(), &WindowList::activeWindowChanged);
        activate(notes.windowIds().at(1));
        QTRY_COMPARE(activeId(*list), notes.windowIds().at(1));
        QTRY_COMPARE(windowChanged.size(), 1);
        // A new title of the window in front (a browser's tab switch) is
        // announced too.
        setTitle(notes.windowIds().at(1), "Notes 2, another page");
        QTRY_COMPARE(windowChanged.size(), 2);
        activate(sketch.windowId());
        QVERIFY(activated.wait());
        QCOMPARE(activated.size(), 2);
        window = activated.at(1).at(0).value<WindowInfo>();
        QCOMPARE(window.windowId, sketch.windowId());
        QCOMPARE(window.appName, QStringLiteral("Test Sketch"));
        QCOMPARE(windowChanged.size(), 2);

        // A window behind changing its title is not announced: the list
        // hears the title of the window in front only.
        setTitle(notes.windowIds().at(0), "Notes, behind");
        QTRY_COMPARE(list->windowTitle(notes.windowIds().at(0)), QStringLiteral("Notes, behind"));
        QTest::qWait(200);
        QCOMPARE(windowChanged.size(), 2);
        setTitle(sketch.windowId(), "Sketch, another page");
        QTRY_COMPARE(windowChanged.size(), 3);
    }

    void anotherProcessOfTheSameAppIsAnotherApp()
    {
        std::unique_ptr<WindowList> list(WindowListFactory::create(nullptr));
        QSignalSpy activated(list.get(), &WindowList::appActivated);
        const QStringList arguments{"--title", "Same", "--wm-class", "orphan,OrphanApp"};
        TestWindowProcess first;
        QVERIFY2(first.start(arguments), qPrintable(first.error()));
        TestWindowProcess second;
        QVERIFY2(second.start(arguments), qPrintable(second.error()));
        QTRY_COMPARE(lastAnnounced(activated), second.windowId());
        activated.clear();

        activate(first.windowId());
        QVERIFY(activated.wait());
        QCOMPARE(activated.size(), 1);
        QCOMPARE(activated.at(0).at(0).value<WindowInfo>().pid, first.pid());
    }
};

QTEST_GUILESS_MAIN(XcbWindowListTests)
#include "XcbWindowListTests.moc"
