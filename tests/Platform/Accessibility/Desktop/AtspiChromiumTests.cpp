#include "Platform/Accessibility/AccessibilityServiceFactory.h"

#include "HeadlessChromium.h"
#include "ShownChromium.h"
#include "WaitForTask.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

struct Found
{
    int addressBarDepth = -1;
    QString addressBarText;
    QString pageUrl;
    QString linkUrl;
};

// Depth first, to a depth that reaches past the address bar.
void search(const AccessibleNode &node, int depth, Found &found)
{
    const std::optional<AccessibleRole> role = node.role();
    if (role == AccessibleRole::TextField && found.addressBarDepth < 0) {
        const std::optional<QString> value = node.value();
        if (value && value->contains(u"page.html"_s)) {
            found.addressBarDepth = depth;
            found.addressBarText = *value;
        }
    }
    if (role == AccessibleRole::WebArea && found.pageUrl.isEmpty())
        found.pageUrl = node.url().value_or(QString());
    if (role == AccessibleRole::Link && found.linkUrl.isEmpty())
        found.linkUrl = node.url().value_or(QString());
    if (depth >= 10)
        return;
    for (const std::shared_ptr<const AccessibleNode> &child : node.children())
        search(*child, depth + 1, found);
}

} // namespace

// Debian's Chromium, shown (not headless) with its renderer's accessibility
// on: its window's tree holds the address bar, the page's web area carries
// the page's address and a link its target.
class AtspiChromiumTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (!HeadlessChromium::isInstalled())
            QSKIP("Chromium is not installed at /usr/bin/chromium (setup.sh test installs it)");
        QVERIFY(m_folder.isValid());
        QFile page(m_folder.filePath(u"page.html"_s));
        QVERIFY(page.open(QIODevice::WriteOnly));
        page.write("<html><head><title>Allowed page</title></head><body><p>Some text "
                   "<a href=\"https://example.com/next\">a link</a></p></body></html>");
        page.close();
        m_pageUrl = QUrl::fromLocalFile(page.fileName()).toString();

        QVERIFY2(m_chromium.start(m_folder.filePath(u"profile"_s), m_pageUrl, {}, m_folder.filePath(u"chromium.log"_s)),
                 qPrintable(m_chromium.errorString()));
    }

    void readsTheAddressBarAndTheAddresses()
    {
        const std::unique_ptr<AccessibilityService> service(AccessibilityServiceFactory::create(nullptr));
        Found found;
        // The browser registers, then shows the page, a while after it starts.
        const QDeadlineTimer deadline(60'000);
        while (!deadline.hasExpired()) {
            const AccessibilityReading reading =
                waitForTask(service->readFocusedWindow(m_chromium.processId(), [&found](const AccessibleNode &window) {
                    found = {};
                    search(window, 0, found);
                    return std::optional<QString>();
                }));
            if (reading.foundWindow && found.addressBarDepth >= 0 && !found.pageUrl.isEmpty()
                && !found.linkUrl.isEmpty())
                break;
            QTest::qWait(250);
        }
        QVERIFY2(found.addressBarDepth >= 0, "no address bar found");
        qInfo("Chromium's address bar is %d levels below its window: \"%s\"", found.addressBarDepth,
              qPrintable(found.addressBarText));
        QCOMPARE(found.addressBarDepth, 7);
        QCOMPARE(found.pageUrl, m_pageUrl);
        QCOMPARE(found.linkUrl, u"https://example.com/next"_s);
    }

    void cleanupTestCase() { m_chromium.stop(); }

private:
    QTemporaryDir m_folder;
    QString m_pageUrl;
    ShownChromium m_chromium;
};

QTEST_MAIN(AtspiChromiumTests)
#include "AtspiChromiumTests.moc"
