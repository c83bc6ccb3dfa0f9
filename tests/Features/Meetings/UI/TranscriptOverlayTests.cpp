/*
 * Tests the transcript panel in three layers: the formatting rules in TranscriptDisplayFormat,
 * driven by data tables; TranscriptOverlayWindow on its own, for placement and bottom-pinned
 * resizing; and TranscriptOverlayManager, which creates, reuses and discards that window for a
 * MeetingRecorder. Captured log lines show how often showing and hiding happen, and an unavailable
 * X11 display checks that the panel still shows without desktop placement.
 */
#include "Recording/MeetingRecorder.h"
#include "Features/Meetings/UI/TranscriptDisplayFormat.h"
#include "Features/Meetings/UI/TranscriptOverlayManager.h"
#include "Features/Meetings/UI/TranscriptOverlayView.h"
#include "Features/Meetings/UI/TranscriptOverlayWindow.h"
#include "Platform/X11/UnavailableX11Display.h"

#include "LogCapture.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QTest>

using namespace Qt::StringLiterals;

// The panel: how it shows text, its heights, its window and its manager.
class TranscriptOverlayTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void displayForm_data();
    void displayForm();
    void panelHeights_data();
    void panelHeights();
    void summaryBullets_data();
    void summaryBullets();

    void panelFloatsWithoutTakingFocus();
    void showingTwiceKeepsOnePanel();
    void hidingTwiceClosesOnce();
    void heightChangesKeepTheBottomEdge();
    void collapsedPanelGrowsWhenExpanded();
    void panelShowsWithoutX11();
};

void TranscriptOverlayTests::displayForm_data()
{
    QTest::addColumn<QString>("transcript");
    QTest::addColumn<QString>("shown");

    QTest::newRow("empty") << QString() << QString();
    // Runs of blank lines shrink to one blank line between paragraphs, surrounding blanks are
    // trimmed, and blank-only text shows as empty.
    QTest::newRow("four line feeds") << u"a\n\n\n\nb"_s << u"a\n\nb"_s;
    QTest::newRow("only blanks") << u"  \n\n \n\n"_s << QString();
    QTest::newRow("one paragraph trimmed") << u"  hello world  "_s << u"hello world"_s;
    QStringList paragraphs;
    for (int i = 1; i <= 20; ++i)
        paragraphs.append(u"p%1"_s.arg(i));
    // mid(12) keeps p13 to p20, the last eight of twenty paragraphs.
    QStringList lastEight = paragraphs.mid(12);
    QTest::newRow("twenty paragraphs show the last eight") << paragraphs.join(u"\n\n"_s) << lastEight.join(u"\n\n"_s);
}

void TranscriptOverlayTests::displayForm()
{
    QFETCH(QString, transcript);
    QTEST(TranscriptDisplayFormat::transcriptForDisplay(transcript), "shown");
}

void TranscriptOverlayTests::panelHeights_data()
{
    QTest::addColumn<bool>("expanded");
    QTest::addColumn<bool>("questions");
    QTest::addColumn<int>("height");
    // Collapsed is 120 and expanded 370; questions add 200 in both cases, giving 320 and 570.
    QTest::newRow("collapsed") << false << false << 120;
    QTest::newRow("collapsed with questions") << false << true << 320;
    QTest::newRow("expanded") << true << false << 370;
    QTest::newRow("expanded with questions") << true << true << 570;
}

void TranscriptOverlayTests::panelHeights()
{
    QFETCH(bool, expanded);
    QFETCH(bool, questions);
    QTEST(TranscriptDisplayFormat::panelHeight(expanded, questions), "height");
}

void TranscriptOverlayTests::summaryBullets_data()
{
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QStringList>("bullets");
    // Bullets split on a • with blanks around it; pieces are trimmed, and the empty piece after
    // the trailing separator is dropped.
    QTest::newRow("two and a trailing separator") << u"First point • Second point • "_s
                                                  << QStringList{u"First point"_s, u"Second point"_s};
    QTest::newRow("one line") << u"Failed to generate summary: boom"_s
                              << QStringList{u"Failed to generate summary: boom"_s};
    // Without surrounding blanks the • is not a separator.
    QTest::newRow("bullet without blanks stays") << u"a•b"_s << QStringList{u"a•b"_s};
}

void TranscriptOverlayTests::summaryBullets()
{
    QFETCH(QString, summary);
    QTEST(TranscriptDisplayFormat::summaryBullets(summary), "bullets");
}

void TranscriptOverlayTests::panelFloatsWithoutTakingFocus()
{
    MeetingRecorder recorder;
    TranscriptOverlayManager manager(recorder);
    manager.showOverlay();
    TranscriptOverlayWindow *panel = manager.overlayWindow();
    QVERIFY(panel);
    QVERIFY(panel->isVisible());
    const Qt::WindowFlags flags = panel->windowFlags();
    QVERIFY(flags.testFlag(Qt::Tool));
    QVERIFY(flags.testFlag(Qt::FramelessWindowHint));
    QVERIFY(flags.testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(panel->testAttribute(Qt::WA_ShowWithoutActivating));

    // The panel is 400 wide and sits 20 px in from the right and bottom of the available area;
    // adding 1 turns QRect's inclusive right and bottom into edges.
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    QCOMPARE(panel->width(), 400);
    QCOMPARE(panel->geometry().right() + 1, available.right() + 1 - 20);
    QCOMPARE(panel->geometry().bottom() + 1, available.bottom() + 1 - 20);

    // The question field is where a click in the panel types.
    auto *view = panel->findChild<TranscriptOverlayView *>();
    QVERIFY(view);
    // Keyboard focus inside the panel rests on the question field, and the transcript label starts
    // with the listening text.
    QCOMPARE(panel->focusWidget(), view->questionField());
    QCOMPARE(panel->findChild<QLabel *>(u"overlayTranscriptText"_s)->text(), TranscriptOverlayView::listeningText);
    // The appear hook brings the collapsed panel to its height.
    QTRY_COMPARE(panel->height(), 120);
}

void TranscriptOverlayTests::showingTwiceKeepsOnePanel()
{
    MeetingRecorder recorder;
    TranscriptOverlayManager manager(recorder);
    // LogCapture is created after the manager, so it counts only the show calls that follow.
    LogCapture log;
    manager.showOverlay();
    TranscriptOverlayWindow *first = manager.overlayWindow();
    manager.showOverlay();
    QCOMPARE(manager.overlayWindow(), first);
    // The second show reuses the window and logs nothing.
    QCOMPARE(log.count(Logger::Level::Info, Logger::Category::UI, u"Transcript overlay shown"_s), 1);
}

void TranscriptOverlayTests::hidingTwiceClosesOnce()
{
    MeetingRecorder recorder;
    TranscriptOverlayManager manager(recorder);
    LogCapture log;
    manager.hideOverlay(); // nothing shown: only the log line
    manager.showOverlay();
    QPointer<TranscriptOverlayWindow> panel = manager.overlayWindow();
    manager.hideOverlay();
    manager.hideOverlay();
    QVERIFY(!manager.overlayWindow());
    // The manager's pointer clears at once, while the window itself is gone only once the QPointer
    // turns null; three hide calls, the first with nothing shown, give three log lines.
    QTRY_VERIFY(!panel);
    QCOMPARE(log.count(Logger::Level::Info, Logger::Category::UI, u"Transcript overlay hidden"_s), 3);

    // A new showing is a new panel with a fresh view.
    manager.showOverlay();
    QVERIFY(manager.overlayWindow());
    QVERIFY(manager.overlayWindow()->findChild<TranscriptOverlayView *>()->chatHistory().isEmpty());
}

void TranscriptOverlayTests::heightChangesKeepTheBottomEdge()
{
    // The window is built directly around a bare widget, and showing it records its bottom edge as
    // the pinned one.
    auto *content = new QWidget;
    TranscriptOverlayWindow panel(content);
    panel.show();
    const int bottom = panel.geometry().bottom() + 1;
    QCOMPARE(panel.pinnedBottom(), std::optional<int>(bottom));

    panel.setHeightPreservingBottom(370, false);
    QCOMPARE(panel.height(), 370);
    QCOMPARE(panel.geometry().bottom() + 1, bottom);

    panel.setHeightPreservingBottom(371, false); // within 1 px: nothing
    QCOMPARE(panel.height(), 370);

    panel.move(panel.x() - 200, panel.y() - 150); // dragged elsewhere
    const int dragged = panel.geometry().bottom() + 1;
    // After a drag the new bottom edge is kept and becomes the pinned one; with the second
    // argument true the height is polled rather than checked at once.
    panel.setHeightPreservingBottom(120, true);
    QTRY_COMPARE(panel.height(), 120);
    QCOMPARE(panel.geometry().bottom() + 1, dragged);
    QCOMPARE(panel.pinnedBottom(), std::optional<int>(dragged));
}

void TranscriptOverlayTests::collapsedPanelGrowsWhenExpanded()
{
    MeetingRecorder recorder;
    TranscriptOverlayManager manager(recorder);
    manager.showOverlay();
    TranscriptOverlayWindow *panel = manager.overlayWindow();
    auto *view = panel->findChild<TranscriptOverlayView *>();
    QTRY_COMPARE(panel->height(), 120);
    const int bottom = panel->geometry().bottom() + 1;
    // Expanding resizes from 120 to 370 with the bottom edge held, and the header switches to the
    // live transcript title.
    view->setExpanded(true);
    QTRY_COMPARE(panel->height(), 370);
    QCOMPARE(panel->geometry().bottom() + 1, bottom);
    QCOMPARE(panel->findChild<QLabel *>(u"overlayHeaderTitle"_s)->text(), u"Live Transcript"_s);

    // With no transcript a summary asks nothing and says so.
    view->showSummary();
    QVERIFY(view->isShowingSummary());
    // With nothing transcribed, the summary is the fixed no-transcript text and the header reads
    // Live Summary.
    QCOMPARE(view->onDemandSummary(), TranscriptOverlayView::noTranscriptSummaryText);
    QCOMPARE(panel->findChild<QLabel *>(u"overlayHeaderTitle"_s)->text(), u"Live Summary"_s);
}

void TranscriptOverlayTests::panelShowsWithoutX11()
{
    // UnavailableX11Display carries the reason, which the expected log line repeats in
    // parentheses.
    UnavailableX11Display noX11(u"no X server in this test"_s);
    LogCapture log;
    {
        TranscriptOverlayWindow panel(new QLabel(u"transcript"_s), noX11);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        panel.hide();
        // Hiding and showing again must neither fail nor log a second time.
        panel.show();
        QVERIFY(panel.isVisible());
    }
    // Said once per panel, and the panel goes on showing.
    QCOMPARE(log.messages(Logger::Level::Info, Logger::Category::Meeting),
             QStringList{u"The transcript panel stays on the current desktop (no X server in this test)"_s});
}

QTEST_MAIN(TranscriptOverlayTests)
#include "TranscriptOverlayTests.moc"
