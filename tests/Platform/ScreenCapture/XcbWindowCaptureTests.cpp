/*
 * Tests XcbWindowCapture against a private Xvfb (640 x 480, 24-bit, no window manager) that
 * initTestCase starts and connects to, drawing solid-coloured windows with raw xcb calls and
 * comparing captured pixels. Window captures cover one window alone, a parent frame taken in place
 * of its client, clipping at the screen edge, and null pictures for what is not shown. Screen
 * captures compare a shared-memory read with one from a capture built with SharedMemory::never,
 * check that repeated captures reuse a buffer unless a copy still holds it, and that a server
 * without MIT-SHM is read through the socket. Each test destroys the windows it made.
 */
#include "Platform/ScreenCapture/WindowCaptureFactory.h"
#include "Platform/ScreenCapture/XcbWindowCapture.h"

#include "ScopedEnv.h"

#include <QProcess>
#include <QTest>

#include <xcb/xcb.h>

#include <cstdlib>
#include <utility>

using namespace Qt::StringLiterals;

// Window pictures from an X server of the test's own (Xvfb, 640 x 480, no
// window manager), with windows of plain colours the test makes there.
namespace {

// Matches the -screen geometry given to Xvfb and is the size of every whole-screen capture.
constexpr QSize kScreen(640, 480);

// Xvfb on a display it picks, which it tells on standard output.
class PrivateXServer
{
public:
    // `options` go to Xvfb besides the screen's.
    explicit PrivateXServer(const QStringList &options = {})
    {
        m_server.setProgram(u"Xvfb"_s);
        // -displayfd 1 makes Xvfb choose a free display and write its number to standard output,
        // which the constructor reads; -nolisten tcp keeps the server off the network.
        m_server.setArguments(QStringList{u"-displayfd"_s, u"1"_s, u"-screen"_s, u"0"_s,
                                          u"%1x%2x24"_s.arg(kScreen.width()).arg(kScreen.height()), u"-nolisten"_s,
                                          u"tcp"_s}
                              + options);
        m_server.start();
        // Waits in steps of up to 5 s until a whole line can be read or Xvfb has exited.
        while (m_server.state() != QProcess::NotRunning && !m_server.canReadLine())
            m_server.waitForReadyRead(5000);
        const QByteArray number = m_server.readLine().trimmed();
        // An empty line, from a failed start, leaves m_display empty, which the tests check before
        // use.
        if (!number.isEmpty())
            m_display = ':' + number;
    }
    ~PrivateXServer()
    {
        // Asks Xvfb to quit and gives it up to 5 s to exit.
        m_server.terminate();
        m_server.waitForFinished(5000);
    }

    QByteArray display() const { return m_display; }

private:
    QProcess m_server;
    QByteArray m_display;
};

// Drops the alpha byte, leaving 0xRRGGBB as the back pixel; allPixels adds full alpha back when
// comparing.
quint32 rgb(QRgb colour)
{
    return colour & 0xffffffu;
}

} // namespace

class XcbWindowCaptureTests : public QObject
{
    Q_OBJECT

private:
    // A borderless window with a solid background pixel, so the server paints it itself with no
    // client drawing; with mapped false it exists but is not shown.
    xcb_window_t makeWindow(xcb_window_t parent, QRect geometry, QRgb colour, bool mapped = true)
    {
        const xcb_window_t window = xcb_generate_id(m_connection);
        const quint32 values[] = {rgb(colour)};
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, window, parent, qint16(geometry.x()),
                          qint16(geometry.y()), quint16(geometry.width()), quint16(geometry.height()), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, m_screen->root_visual, XCB_CW_BACK_PIXEL, values);
        if (mapped)
            xcb_map_window(m_connection, window);
        return window;
    }
    // Every request before it has been carried out, painting included.
    void sync()
    {
        // get_input_focus is used only for its round trip; its reply is freed unread.
        std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }
    static bool allPixels(const QImage &image, QRect area, QRgb colour)
    {
        // Bounds are inclusive because QRect's right() and bottom() are the last pixel; the colour
        // gets full alpha, as the captures are RGB32.
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                if (image.pixel(x, y) != (colour | 0xff000000u))
                    return false;
            }
        }
        return true;
    }

    std::unique_ptr<PrivateXServer> m_server;
    xcb_connection_t *m_connection = nullptr;
    const xcb_screen_t *m_screen = nullptr;
    std::unique_ptr<XcbWindowCapture> m_capture;

private Q_SLOTS:
    void initTestCase()
    {
        m_server = std::make_unique<PrivateXServer>();
        QVERIFY2(!m_server->display().isEmpty(), "Xvfb did not start");
        m_connection = xcb_connect(m_server->display().constData(), nullptr);
        QVERIFY(!xcb_connection_has_error(m_connection));
        // The first and only screen, as Xvfb was given screen 0 alone.
        m_screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        m_capture = std::make_unique<XcbWindowCapture>(m_server->display());
        QVERIFY2(m_capture->isAvailable(), qPrintable(m_capture->unavailableReason()));
    }
    void cleanupTestCase()
    {
        // The capture and the test's connection go first, and the server is stopped last, so
        // neither talks to a dead display.
        m_capture.reset();
        if (m_connection)
            xcb_disconnect(m_connection);
        m_server.reset();
    }

    void readsTheDisplay()
    {
        QVERIFY(m_capture->canReadDisplay());
    }

    // Only the window's rectangle: the window beside it stays out.
    void takesTheWindowAloneInItsColour()
    {
        const xcb_window_t window = makeWindow(m_screen->root, QRect(40, 30, 200, 100), 0x3366cc);
        // Placed apart at 300,200 so any of its red in the first window's picture would show.
        const xcb_window_t other = makeWindow(m_screen->root, QRect(300, 200, 120, 90), 0xcc3333);
        sync();
        const QImage picture = m_capture->captureWindow(window);
        // Exactly 200 x 100, with no border, as makeWindow uses border width 0.
        QCOMPARE(picture.size(), QSize(200, 100));
        QCOMPARE(picture.format(), QImage::Format_RGB32);
        QVERIFY(allPixels(picture, picture.rect(), 0x3366cc));
        xcb_destroy_window(m_connection, other);
        xcb_destroy_window(m_connection, window);
    }

    // A reparenting window manager puts the window into a frame; the frame
    // is what the desktop shows of it.
    void takesTheFrameAroundTheWindow()
    {
        const xcb_window_t frame = makeWindow(m_screen->root, QRect(100, 150, 220, 140), 0x808080);
        // The client sits inside the grey frame at 10,30, leaving a 30-pixel strip above it like a
        // title bar.
        const xcb_window_t client = makeWindow(frame, QRect(10, 30, 200, 100), 0x33aa55);
        sync();
        // Asked for the client, the capture returns the whole 220 x 140 frame.
        const QImage picture = m_capture->captureWindow(client);
        QCOMPARE(picture.size(), QSize(220, 140));
        QVERIFY(allPixels(picture, QRect(0, 0, 220, 30), 0x808080));
        QVERIFY(allPixels(picture, QRect(10, 30, 200, 100), 0x33aa55));
        xcb_destroy_window(m_connection, frame);
    }

    void clipsToTheScreen()
    {
        // At 560,420 a 200 x 100 window passes the 640 x 480 screen, so only 640 - 560 = 80 by 480
        // - 420 = 60 pixels are shown.
        const xcb_window_t window = makeWindow(m_screen->root, QRect(560, 420, 200, 100), 0xddcc22);
        sync();
        const QImage picture = m_capture->captureWindow(window);
        QCOMPARE(picture.size(), QSize(80, 60));
        QVERIFY(allPixels(picture, picture.rect(), 0xddcc22));
        xcb_destroy_window(m_connection, window);
    }

    void takesNothingOfWhatIsNotShown_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("an unknown window") << u"unknown"_s;
        QTest::newRow("an unmapped window") << u"unmapped"_s;
        QTest::newRow("a window off the screen") << u"off screen"_s;
        QTest::newRow("the root window") << u"root"_s;
    }
    void takesNothingOfWhatIsNotShown()
    {
        QFETCH(QString, what);
        xcb_window_t made = XCB_WINDOW_NONE;
        // The root row leaves window as the root and makes nothing.
        xcb_window_t window = m_screen->root;
        if (what == u"unknown"_s)
            window = 0x1fffffff;
        else if (what == u"unmapped"_s)
            window = made = makeWindow(m_screen->root, QRect(10, 10, 50, 50), 0x112233, false);
        else if (what == u"off screen"_s)
            window = made = makeWindow(m_screen->root, QRect(700, 10, 50, 50), 0x112233);
        // Makes sure the made window exists on the server before the capture asks for it.
        sync();
        QVERIFY(m_capture->captureWindow(window).isNull());
        // Only windows the test made are destroyed; the root and the unknown id are left alone.
        if (made != XCB_WINDOW_NONE)
            xcb_destroy_window(m_connection, made);
        // The capture's connection outlives the errors of its requests.
        QVERIFY(m_capture->canReadDisplay());
    }

    // The screen through the shared segment: the pixels the socket gives,
    // for the whole screen and parts of it, the edge clipping them.
    void readsTheScreenThroughSharedMemory_data()
    {
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QSize>("size");
        // An empty QRect asks for the whole screen.
        QTest::newRow("whole screen") << QRect() << kScreen;
        QTest::newRow("an area") << QRect(30, 20, 300, 200) << QSize(300, 200);
        // An odd width and position, so rows of 333 pixels are compared and not only even sizes.
        QTest::newRow("an odd width") << QRect(1, 3, 333, 77) << QSize(333, 77);
        // 500 + 300 passes 640 and 400 + 200 passes 480, so the picture is clipped to 140 x 80.
        QTest::newRow("past the edge") << QRect(500, 400, 300, 200) << QSize(140, 80);
    }
    void readsTheScreenThroughSharedMemory()
    {
        QFETCH(QRect, area);
        QFETCH(QSize, size);
        const xcb_window_t blue = makeWindow(m_screen->root, QRect(20, 10, 200, 150), 0x3366cc);
        const xcb_window_t yellow = makeWindow(m_screen->root, QRect(300, 250, 320, 220), 0xddcc22);
        sync();
        QImage shared;
        QVERIFY(m_capture->captureScreenInto(shared, area));
        QVERIFY(m_capture->lastCaptureWasShared());
        // A capture that never uses shared memory reads the same area over the socket as the
        // reference.
        XcbWindowCapture plain(m_server->display(), XcbWindowCapture::SharedMemory::never);
        QImage socket;
        QVERIFY(plain.captureScreenInto(socket, area));
        QVERIFY(!plain.lastCaptureWasShared());
        QCOMPARE(shared.size(), size);
        QCOMPARE(shared.format(), QImage::Format_RGB32);
        // QImage equality compares the pixels, not the buffers.
        QVERIFY(shared == socket);
        // Both windows where the area holds them, so the pictures are not just alike but right.
        const QPoint origin = area.isEmpty() ? QPoint() : area.topLeft();
        // (100,50) lies in blue and (610,460) in yellow; each is checked only where the area holds
        // it, so the 'an area' row checks blue alone and the 'past the edge' row yellow alone.
        for (const auto &[at, colour] : {std::pair{QPoint(100, 50), QRgb(0x3366cc)}, {QPoint(610, 460), QRgb(0xddcc22)}}) {
            if (QRect(origin, size).contains(at))
                QCOMPARE(shared.pixel(at - origin), colour | 0xff000000u);
        }
        xcb_destroy_window(m_connection, yellow);
        xcb_destroy_window(m_connection, blue);
        // Waits for the windows to go before the next test captures.
        sync();
    }

    // A frame a second writes over the same pixels; a picture someone else
    // still holds is left as it was.
    void writesOverTheFramesOwnPixels()
    {
        const xcb_window_t window = makeWindow(m_screen->root, QRect(0, 0, 100, 100), 0x3366cc);
        sync();
        // Changing the back pixel alone repaints nothing; clear_area with zero width and height
        // clears to the window's edges in the new colour, and sync waits for it.
        const auto paint = [&](quint32 colour) {
            xcb_change_window_attributes(m_connection, window, XCB_CW_BACK_PIXEL, &colour);
            xcb_clear_area(m_connection, 0, window, 0, 0, 0, 0);
            sync();
        };
        QImage frame;
        QVERIFY(m_capture->captureScreenInto(frame, {}));
        // Kept to see whether the next capture writes into the same buffer.
        const uchar *pixels = frame.constBits();
        paint(0xcc3333);
        QVERIFY(m_capture->captureScreenInto(frame, {}));
        // Same address: the capture wrote into frame's own buffer rather than making a new one.
        QVERIFY(frame.constBits() == pixels);
        QCOMPARE(frame.pixel(50, 50), 0xffcc3333u);

        // A shallow copy that shares frame's pixels, so the next capture must leave them alone.
        const QImage kept = frame;
        paint(0x33aa55);
        QVERIFY(m_capture->captureScreenInto(frame, {}));
        QCOMPARE(frame.pixel(50, 50), 0xff33aa55u);
        QCOMPARE(kept.pixel(50, 50), 0xffcc3333u);
        // kept still has the first buffer and the red it held, so the newer capture went into
        // another one.
        QVERIFY(kept.constBits() == pixels);

        // Released, the next capture makes its segment again.
        m_capture->releaseScreenBuffers();
        // After release the shared path is still taken, with a fresh segment.
        QVERIFY(m_capture->captureScreenInto(frame, {}));
        QVERIFY(m_capture->lastCaptureWasShared());
        QCOMPARE(frame.pixel(50, 50), 0xff33aa55u);
        xcb_destroy_window(m_connection, window);
        sync();
    }

    // A server without the extension is read through the socket.
    void readsAServerWithoutSharedMemoryPlainly()
    {
        // -extension MIT-SHM turns the extension off in this second server.
        PrivateXServer server({u"-extension"_s, u"MIT-SHM"_s});
        QVERIFY2(!server.display().isEmpty(), "Xvfb did not start");
        XcbWindowCapture capture(server.display());
        QVERIFY2(capture.isAvailable(), qPrintable(capture.unavailableReason()));
        QImage frame;
        QVERIFY(capture.captureScreenInto(frame, {}));
        QVERIFY(!capture.lastCaptureWasShared());
        QCOMPARE(frame.size(), kScreen);
        // captureScreen, the form that returns the picture, also reads an area.
        QVERIFY(!capture.captureScreen(QRect(10, 10, 20, 20)).isNull());
    }

    void standsInWithoutADisplay()
    {
        // The reason names the display the test sets, :9999, so a user can see which one failed.
        const ScopedEnv noDisplay("DISPLAY", ":9999");
        const std::unique_ptr<WindowCapture> capture = WindowCaptureFactory::create();
        QVERIFY(!capture->isAvailable());
        QVERIFY2(capture->unavailableReason().contains(u":9999"_s), qPrintable(capture->unavailableReason()));
        QVERIFY(!capture->canReadDisplay());
        // Even without a display, captureWindow can be called and gives a null picture.
        QVERIFY(capture->captureWindow(m_screen->root).isNull());
    }

    void factoryTakesTheDisplayOfTheEnvironment()
    {
        // With DISPLAY naming the private server, the factory's capture connects to it.
        const ScopedEnv display("DISPLAY", m_server->display());
        const std::unique_ptr<WindowCapture> capture = WindowCaptureFactory::create();
        QVERIFY(capture->isAvailable());
        QVERIFY(capture->canReadDisplay());
    }
};

QTEST_MAIN(XcbWindowCaptureTests)
#include "XcbWindowCaptureTests.moc"
