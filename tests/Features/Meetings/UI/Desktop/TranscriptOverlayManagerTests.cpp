/*
 * Checks on a real X server that showing the transcript overlay through its manager, with a
 * default recorder, ends with the panel's window placed on all desktops.
 */
#include "Recording/MeetingRecorder.h"
#include "Features/Meetings/UI/TranscriptOverlayManager.h"
#include "Features/Meetings/UI/TranscriptOverlayWindow.h"
#include "Platform/X11/X11DisplayFactory.h"

#include <QApplication>
#include <QTest>
#include <QWindow>

using namespace Qt::StringLiterals;

// The transcript panel on a real X server: it follows the user across desktops.
class TranscriptOverlayManagerTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void panelIsOnEveryDesktop();
};

void TranscriptOverlayManagerTests::panelIsOnEveryDesktop()
{
    // The check needs the xcb platform, so any other platform fails here first.
    QCOMPARE(QGuiApplication::platformName(), u"xcb"_s);
    MeetingRecorder recorder;
    TranscriptOverlayManager manager(recorder);
    manager.showOverlay();
    QTRY_VERIFY(X11DisplayFactory::shared().isOnAllDesktops(manager.overlayWindow()->windowHandle()));
}

QTEST_MAIN(TranscriptOverlayManagerTests)
#include "TranscriptOverlayManagerTests.moc"
