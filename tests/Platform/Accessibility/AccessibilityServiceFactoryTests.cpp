#include "Platform/Accessibility/AccessibilityServiceFactory.h"
#include "Platform/Accessibility/AtspiAccessibilityService.h"

#include "LogCapture.h"
#include "WaitForTask.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

// Where the AT-SPI module cannot be used, the service says why, finds no
// window and is not trusted, and the program logs that once.
class AccessibilityServiceFactoryTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // First: the log line is written once for the whole program.
    void aMissingModuleGivesTheStandInAndIsLoggedOnce()
    {
        const LogCapture log;
        const QString missing = u"/nonexistent/kestrin-accessibility-atspi.so"_s;
        const std::unique_ptr<AccessibilityService> first(AccessibilityServiceFactory::create(missing, nullptr));
        const std::unique_ptr<AccessibilityService> second(AccessibilityServiceFactory::create(missing, nullptr));
        for (AccessibilityService *service : {first.get(), second.get()}) {
            QVERIFY(!service->isAvailable());
            QVERIFY2(service->unavailableReason().contains(missing), qPrintable(service->unavailableReason()));
            QVERIFY(!waitForTask(service->isTrusted()));
            const AccessibilityReading reading = waitForTask(service->readFocusedWindow(
                QCoreApplication::applicationPid(), [](const AccessibleNode &) { return u"read"_s; }));
            QVERIFY(!reading.foundWindow);
            QVERIFY(!reading.text);
        }
        QCOMPARE(log.messages(Logger::Level::Warning, Logger::Category::Activity).size(), 1);
    }

    void theModuleIsBesideTheProgram()
    {
        QVERIFY2(QFile::exists(AccessibilityServiceFactory::modulePath()),
                 qPrintable(AccessibilityServiceFactory::modulePath()));
    }

    // A file that is no module: the first read finds out, on the service's
    // thread, and the service then says why.
    void aBrokenModuleIsFoundOutAtTheFirstRead()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString path = folder.filePath(u"kestrin-accessibility-atspi.so"_s);
        QFile broken(path);
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("not a library");
        broken.close();

        AtspiAccessibilityService service(path);
        QVERIFY(service.isAvailable());
        bool readerRan = false;
        const AccessibilityReading reading = waitForTask(service.readFocusedWindow(
            QCoreApplication::applicationPid(), [&readerRan](const AccessibleNode &) {
                readerRan = true;
                return std::optional<QString>();
            }));
        QVERIFY(!reading.foundWindow);
        QVERIFY(!readerRan);
        QVERIFY(!service.isAvailable());
        QVERIFY(!service.unavailableReason().isEmpty());
        QVERIFY(!waitForTask(service.isTrusted()));
    }

    // A read still queued when the service goes ends with an empty reading.
    void aReadOutlivingTheServiceEndsEmpty()
    {
        auto service = std::make_unique<AtspiAccessibilityService>(u"/nonexistent/module.so"_s);
        QCoro::Task<AccessibilityReading> read =
            service->readFocusedWindow(1, [](const AccessibleNode &) { return u"read"_s; });
        service.reset();
        const AccessibilityReading reading = waitForTask(std::move(read));
        QVERIFY(!reading.foundWindow);
    }
};

QTEST_GUILESS_MAIN(AccessibilityServiceFactoryTests)
#include "AccessibilityServiceFactoryTests.moc"
