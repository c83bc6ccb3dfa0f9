#include "App/AppDelegate.h"
#include "App/AppIcon.h"
#include "App/MainWindow.h"
#include "App/SingleInstanceGuard.h"
#include "AppState/AppState.h"
#include "Utilities/Notifications/NotificationCenter.h"
#include "Utilities/Notifications/NotificationNames.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <future>

// The main window as the desktop shows it: its icon, and how it comes
// forward when a later launch hands over a link.
class ShellWindowTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // A sign-in link from the browser must not complete behind a minimised
    // window: a handed-over link raises it just as a plain second launch does.
    void laterLaunchBringsTheWindowForward_data()
    {
        QTest::addColumn<QString>("message");
        QTest::newRow("sign-in link") << QStringLiteral("kestrin://auth-callback?code=abc");
        QTest::newRow("plain launch") << SingleInstanceGuard::showMessage;
    }

    void laterLaunchBringsTheWindowForward()
    {
        QFETCH(QString, message);
        AppState appState;
        MainWindow window(appState);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.showMinimized();
        QTRY_VERIFY(window.isMinimized());

        AppDelegate::Services services;
        services.showMainWindow = [&window] { window.bringToFront(); };
        services.startBridge = [](int) {};
        AppDelegate delegate(std::move(services));
        const QString name = m_dir.filePath(QStringLiteral("window.sock"));
        SingleInstanceGuard first(name);
        QVERIFY(first.listen());
        delegate.applicationWillFinishLaunching(first);

        QStringList routed;
        QObject observer;
        NotificationCenter::defaultCenter().addObserver(
            NotificationNames::handleIncomingURL, &observer, [&routed](const NotificationCenter::Notification &note) {
                routed.append(note.userInfo.value(NotificationNames::urlKey).toUrl().toString());
            });

        std::future<SingleInstanceGuard::HandOver> forwarded = std::async(std::launch::async, [name, message] {
            return SingleInstanceGuard(name).handOverToRunningInstance(message);
        });
        QTRY_VERIFY(forwarded.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready);
        QVERIFY(forwarded.get() == SingleInstanceGuard::HandOver::Delivered);

        QTRY_VERIFY(!window.isMinimized());
        QVERIFY(window.isVisible());
        QTRY_VERIFY(window.isActiveWindow());
        // The link itself still goes its way.
        const QStringList expected = message == SingleInstanceGuard::showMessage ? QStringList() : QStringList{message};
        QTRY_COMPARE(routed, expected);
    }

    // The window (and with it the taskbar) shows the program's own mark, not
    // a generic icon: the installed "kestrin" icon, a rose tile.
    void windowCarriesTheProgramIcon()
    {
        const QMap<int, QString> bundled = AppIcon::bundledFiles();
        QCOMPARE(bundled.keys().size(), qsizetype(AppIcon::bundledSizes.size()));
        QVERIFY2(bundled.value(64).endsWith(QStringLiteral("/share/icons/hicolor/64x64/apps/kestrin.png")),
                 qPrintable(bundled.value(64)));

        AppState appState;
        MainWindow window(appState);
        const QIcon icon = window.windowIcon();
        QVERIFY(!icon.isNull());
        const QImage image = icon.pixmap(QSize(64, 64)).toImage();
        QVERIFY(!image.isNull());
        QCOMPARE(image.size(), QSize(64, 64));
        // Beside the letter the tile shows the rose of the logo; the corners stay clear.
        const QColor tile = image.pixelColor(8, 40);
        QVERIFY2(tile.red() > 230 && tile.green() > 200 && tile.blue() > 180 && tile.alpha() == 255,
                 qPrintable(tile.name(QColor::HexArgb)));
        QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
        // The letter is dark.
        const QColor stem = image.pixelColor(22, 32);
        QVERIFY2(stem.lightness() < 80, qPrintable(stem.name(QColor::HexArgb)));
    }

private:
    QTemporaryDir m_dir;
};

QTEST_MAIN(ShellWindowTests)
#include "ShellWindowTests.moc"
