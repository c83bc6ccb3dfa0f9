#include "App/MainWindow.h"
#include "App/WindowScreenFit.h"
#include "AppState/AppState.h"

#include <QScreen>
#include <QTest>

// The main window on screens of every size: it keeps the size its screens
// are laid out for where the screen has room, and never outgrows the
// screen's available area (at 2x scale a 1600 x 1000 screen offers 800 x 500).
class WindowScreenFitTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sizesFollowTheAvailableArea_data()
    {
        QTest::addColumn<QSize>("available");
        QTest::addColumn<QSize>("minimum");
        QTest::addColumn<QSize>("initial");
        QTest::newRow("large screen") << QSize(2560, 1400) << QSize(1100, 600) << QSize(1200, 700);
        QTest::newRow("room for the minimum only") << QSize(1150, 640) << QSize(1100, 600) << QSize(1150, 640);
        QTest::newRow("2x scale on 1600 x 1000") << QSize(800, 476) << QSize(800, 476) << QSize(800, 476);
        QTest::newRow("narrow, tall") << QSize(1024, 1300) << QSize(1024, 600) << QSize(1024, 700);
        QTest::newRow("no screen known") << QSize() << QSize(1100, 600) << QSize(1200, 700);
    }

    void sizesFollowTheAvailableArea()
    {
        QFETCH(QSize, available);
        QFETCH(QSize, minimum);
        QFETCH(QSize, initial);
        QCOMPARE(WindowScreenFit::minimumFor(MainWindow::designedMinimumSize, available), minimum);
        QCOMPARE(WindowScreenFit::initialFor(MainWindow::defaultSize, MainWindow::designedMinimumSize, available),
                 initial);
    }

    // The real window on the test's screen (800 x 600, narrower than the
    // designed minimum), with its content's own minimums in play.
    void theWindowFitsItsScreen()
    {
        AppState appState;
        MainWindow window(appState);
        auto *content = new QWidget;
        content->setMinimumSize(300, 200);
        window.setCentralWidget(content);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QRect available = window.screen()->availableGeometry();
        QVERIFY2(available.width() < MainWindow::designedMinimumSize.width(), "the test needs a small screen");
        QVERIFY(window.minimumWidth() <= available.width());
        QVERIFY(window.minimumHeight() <= available.height());
        QTRY_VERIFY2(window.frameGeometry().width() <= available.width()
                         && window.frameGeometry().height() <= available.height(),
                     qPrintable(QStringLiteral("%1x%2").arg(window.frameGeometry().width()).arg(window.frameGeometry().height())));
    }
};

QTEST_MAIN(WindowScreenFitTests)
#include "WindowScreenFitTests.moc"
