#include "Platform/Accessibility/AccessibilityServiceFactory.h"
#include "Platform/Accessibility/AtspiAccessibilityService.h"

#include "AccessibilityBusProbe.h"
#include "TestWindowProcess.h"
#include "WaitForTask.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QGuiApplication>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

bool libatspiMapped()
{
    QFile maps(u"/proc/self/maps"_s);
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/libatspi.so");
}

QString roleName(std::optional<AccessibleRole> role)
{
    if (!role)
        return u"?"_s;
    switch (*role) {
    case AccessibleRole::Window: return u"Window"_s;
    case AccessibleRole::TextField: return u"TextField"_s;
    case AccessibleRole::TextArea: return u"TextArea"_s;
    case AccessibleRole::ComboBox: return u"ComboBox"_s;
    case AccessibleRole::StaticText: return u"StaticText"_s;
    case AccessibleRole::WebArea: return u"WebArea"_s;
    case AccessibleRole::ScrollArea: return u"ScrollArea"_s;
    case AccessibleRole::Group: return u"Group"_s;
    case AccessibleRole::Button: return u"Button"_s;
    case AccessibleRole::Menu: return u"Menu"_s;
    case AccessibleRole::Toolbar: return u"Toolbar"_s;
    case AccessibleRole::Link: return u"Link"_s;
    case AccessibleRole::PasswordText: return u"PasswordText"_s;
    case AccessibleRole::Other: return u"Other"_s;
    }
    return u"?"_s;
}

// One line per element, depth first: "role|value|title", "-" for none and
// "\n" for a line break, so that a test compares plain lines.
void describe(const AccessibleNode &node, QStringList &lines)
{
    const auto shown = [](const std::optional<QString> &text) {
        return text ? QString(*text).replace(u'\n', u"\\n"_s) : u"-"_s;
    };
    lines << roleName(node.role()) + u'|' + shown(node.value()) + u'|' + shown(node.title());
    for (const std::shared_ptr<const AccessibleNode> &child : node.children())
        describe(*child, lines);
}

std::optional<QString> describeWindow(const AccessibleNode &window)
{
    QStringList lines;
    describe(window, lines);
    return lines.join(u'\n');
}

// Qt registers a new app on the accessibility bus shortly after it shows
// its window: asks again for a while.
AccessibilityReading readOnceRegistered(AccessibilityService &service, qint64 pid,
                                        const AccessibilityService::WindowReader &reader)
{
    const QDeadlineTimer deadline(10'000);
    AccessibilityReading reading;
    do {
        reading = waitForTask(service.readFocusedWindow(pid, reader));
        if (reading.foundWindow)
            break;
        QTest::qWait(100);
    } while (!deadline.hasExpired());
    return reading;
}

} // namespace

// The service over AT-SPI against a Qt window with a single-line field, a
// multi-line field and a password field.
class AtspiAccessibilityServiceTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(m_window.start({u"--title"_s, u"Accessible notes"_s, u"--line-edit"_s, u"one line"_s,
                                 u"--text-edit"_s, u"first line\\nsecond line"_s, u"--password"_s, u"hunter2"_s}),
                 qPrintable(m_window.error()));
    }

    // First of the tests that read: the program maps libatspi only once a
    // service reads; the bus is on in this desktop.
    void loadsTheModuleOnTheFirstRead()
    {
        const std::unique_ptr<AccessibilityService> service(AccessibilityServiceFactory::create(nullptr));
        QVERIFY2(service->isAvailable(), qPrintable(service->unavailableReason()));
        QVERIFY(waitForTask(service->isTrusted()));
        QVERIFY(!libatspiMapped());
        QCoro::Task<AccessibilityReading> read = service->readFocusedWindow(m_window.pid(), {});
        // The GUI thread busy while the first read connects, well past the
        // read's wait for its loop, as in a program with a lot to draw.
        const QDeadlineTimer loaded(10'000);
        while (!libatspiMapped() && !loaded.hasExpired())
            QThread::msleep(10);
        QThread::msleep(600);
        waitForTask(std::move(read));
        QVERIFY(libatspiMapped());
        QVERIFY2(service->isAvailable(), qPrintable(service->unavailableReason()));

        // The accessibility bus is read on the reader's thread only. Polled
        // by the GUI thread's loop too, its events were read there and
        // queued where the reader takes them off, with no lock between the
        // two, and some were never freed.
        const int bus = accessibilityBusDescriptor();
        QVERIFY(bus >= 0);
        const QList<int> polled = descriptorsPolledByTheDefaultContext();
        QVERIFY(!polled.isEmpty());
        QVERIFY2(!polled.contains(bus), qPrintable(QString::number(bus)));
    }

    void readsTheWindowsFieldsButNoPassword()
    {
        const std::unique_ptr<AccessibilityService> service(AccessibilityServiceFactory::create(nullptr));
        const AccessibilityReading reading = readOnceRegistered(*service, m_window.pid(), describeWindow);
        QVERIFY(reading.foundWindow);
        QVERIFY(reading.text);
        const QStringList lines = reading.text->split(u'\n');
        // A plain top-level widget is no frame to Qt's bridge.
        QVERIFY2(lines.value(0).endsWith(u"|-|Accessible notes"_s), qPrintable(*reading.text));
        // Qt's bridge marks a line edit neither single- nor multi-line: a
        // text element without the single-line state reads as an area.
        QVERIFY2(lines.contains(u"TextArea|one line|Line"_s), qPrintable(*reading.text));
        QVERIFY2(lines.contains(u"TextArea|first line\\nsecond line|Text"_s), qPrintable(*reading.text));
        QVERIFY2(lines.contains(u"PasswordText|-|Password"_s), qPrintable(*reading.text));
        QVERIFY2(!reading.text->contains(u"hunter2"_s), qPrintable(*reading.text));
        QVERIFY(service->isAvailable());
    }

    void runsTheReaderOnItsOwnThread()
    {
        AtspiAccessibilityService service(AccessibilityServiceFactory::modulePath());
        std::atomic<QThread *> readerThread = nullptr;
        const AccessibilityReading reading =
            readOnceRegistered(service, m_window.pid(), [&readerThread](const AccessibleNode &) {
                readerThread = QThread::currentThread();
                return std::optional<QString>();
            });
        QVERIFY(reading.foundWindow);
        QVERIFY(readerThread.load());
        QVERIFY(readerThread.load() != QCoreApplication::instance()->thread());
    }

    void findsNoWindowForAnUnknownProcess()
    {
        const std::unique_ptr<AccessibilityService> service(AccessibilityServiceFactory::create(nullptr));
        bool readerRan = false;
        // No process has this id: pids stay below 2^22 on Linux.
        const AccessibilityReading reading =
            waitForTask(service->readFocusedWindow(qint64(1) << 23, [&readerRan](const AccessibleNode &) {
                readerRan = true;
                return std::optional<QString>(u"read"_s);
            }));
        QVERIFY(!reading.foundWindow);
        QVERIFY(!reading.text);
        QVERIFY(!readerRan);
    }

    void cleanupTestCase() { m_window.stop(); }

private:
    TestWindowProcess m_window;
};

QTEST_MAIN(AtspiAccessibilityServiceTests)
#include "AtspiAccessibilityServiceTests.moc"
