#include "Platform/ScreenCapture/WindowCaptureFactory.h"
#include "Platform/ScreenCapture/XcbWindowCapture.h"
#include "Platform/TextRecognition/TextRecognizerFactory.h"

#include "TestWindowProcess.h"
#include "WaitForTask.h"

#include <QScopeGuard>
#include <QTest>

#include <xcb/xcb.h>

#include <cstdlib>

using namespace Qt::StringLiterals;

// A test window on the private desktop, taken with the frame openbox puts
// around it, and the text it shows only as pixels read from that picture.
namespace {

// Left, right, top and bottom of the frame the window manager drew around
// the window, as it announces them; all zero when it does not.
QMargins frameExtents(quint32 window)
{
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    const auto disconnect = qScopeGuard([connection] { xcb_disconnect(connection); });
    const char name[] = "_NET_FRAME_EXTENTS";
    xcb_intern_atom_reply_t *atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, sizeof name - 1, name), nullptr);
    if (!atom)
        return {};
    xcb_get_property_reply_t *property = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, atom->atom, XCB_ATOM_CARDINAL, 0, 4), nullptr);
    std::free(atom);
    QMargins extents;
    if (property && xcb_get_property_value_length(property) == 16) {
        const auto *values = static_cast<const quint32 *>(xcb_get_property_value(property));
        extents = QMargins(int(values[0]), int(values[2]), int(values[1]), int(values[3]));
    }
    std::free(property);
    return extents;
}

} // namespace

class WindowCaptureOnDesktopTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void takesTheFramedWindowAndItsText()
    {
        TestWindowProcess window;
        QVERIFY2(window.start({u"--title"_s, u"Capture"_s, u"--painted-line"_s, u"Hello Kestrin"_s,
                               u"--geometry"_s, u"420x160+60+80"_s, u"--no-accessibility"_s}),
                 qPrintable(window.error()));
        const std::unique_ptr<WindowCapture> capture = WindowCaptureFactory::create();
        QVERIFY2(capture->isAvailable(), qPrintable(capture->unavailableReason()));
        QVERIFY(capture->canReadDisplay());

        QMargins frame;
        QTRY_VERIFY((frame = frameExtents(window.windowId())).top() > 0);
        // The frame and the client inside it, once the client has painted
        // its lines on white.
        QImage picture;
        const QPoint belowTheText = QPoint(frame.left(), frame.top()) + QPoint(24, 120);
        QTRY_VERIFY((picture = capture->captureWindow(window.windowId())).pixel(belowTheText) == qRgb(255, 255, 255));
        QCOMPARE(picture.size(), QSize(420, 160).grownBy(frame));

        const std::unique_ptr<TextRecognizer> recognizer = TextRecognizerFactory::create();
        const QStringList lines = waitForTask(recognizer->recognizeLines(picture, 50));
        QVERIFY2(lines.contains(u"Hello Kestrin"_s), qPrintable(lines.join(u" | "_s)));
    }

    // The screen recorder's frames: the whole desktop through shared memory,
    // the picture the socket gives.
    void readsTheScreenThroughSharedMemory()
    {
        TestWindowProcess window;
        QVERIFY2(window.start({u"--title"_s, u"Screen"_s, u"--painted-line"_s, u"Shared pixels"_s,
                               u"--geometry"_s, u"420x160+300+200"_s, u"--no-accessibility"_s}),
                 qPrintable(window.error()));
        const std::unique_ptr<WindowCapture> capture = WindowCaptureFactory::create();
        auto *onDesktop = dynamic_cast<XcbWindowCapture *>(capture.get());
        QVERIFY(onDesktop);
        XcbWindowCapture plain({}, XcbWindowCapture::SharedMemory::never);
        QImage shared;
        QImage socket;
        QImage picture;
        QTRY_VERIFY(!(picture = capture->captureWindow(window.windowId())).isNull()
                    && picture.pixel(picture.width() / 2, picture.height() - 20) == qRgb(255, 255, 255));
        // Both read while nothing moves between them.
        QTRY_VERIFY(capture->captureScreenInto(shared, {}) && plain.captureScreenInto(socket, {}) && shared == socket);
        QVERIFY(onDesktop->lastCaptureWasShared());
        QVERIFY(!plain.lastCaptureWasShared());
        QCOMPARE(shared.size(), QSize(1920, 1080));
    }
};

QTEST_MAIN(WindowCaptureOnDesktopTests)
#include "WindowCaptureOnDesktopTests.moc"
