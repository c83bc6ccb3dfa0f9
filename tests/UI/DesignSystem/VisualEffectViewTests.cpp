#include "Platform/X11/UnavailableX11Display.h"
#include "Platform/X11/X11DisplayFactory.h"
#include "UI/DesignSystem/KestrinTheme.h"
#include "UI/DesignSystem/VisualEffectView.h"

#include "LogCapture.h"

#include <QTest>

using namespace Qt::StringLiterals;

// The backdrop over the X11 fallback: where no X server answers, it cannot
// know of a compositor, so it paints the opaque fill and says so once.
class VisualEffectViewTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void paintsTheOpaqueFillWithoutX11();
    void blendingWithinTheWindowNeedsNoX11();
};

void VisualEffectViewTests::paintsTheOpaqueFillWithoutX11()
{
    // The headless platform has no X server: the process's display is the fallback.
    QVERIFY(!X11DisplayFactory::shared().isAvailable());
    QVERIFY(X11DisplayFactory::shared().unavailableReason().contains(u"offscreen"_s));
    LogCapture log;
    QVERIFY(!VisualEffectView::isTranslucencySupported(UnavailableX11Display(u"none here"_s)));

    QWidget window;
    window.resize(60, 40);
    auto *backdrop = new VisualEffectView(VisualEffectView::Material::hudWindow,
                                          VisualEffectView::BlendingMode::behindWindow, &window);
    backdrop->setGeometry(window.rect());
    QWidget second;
    new VisualEffectView(VisualEffectView::Material::menu, VisualEffectView::BlendingMode::behindWindow, &second);
    window.show();
    second.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QVERIFY(!window.testAttribute(Qt::WA_TranslucentBackground));
    QVERIFY(!backdrop->isTranslucent());
    const QImage painted = backdrop->grab().toImage();
    QCOMPARE(painted.pixelColor(painted.width() / 2, painted.height() / 2).rgba(), KestrinTheme::kestrinMarvoBlack().rgba());
    // Said once, however many backdrops ask.
    QCOMPARE(log.messages(Logger::Level::Debug, Logger::Category::UI),
             QStringList{u"No X11 display (none here); backdrops are drawn opaque"_s});
}

void VisualEffectViewTests::blendingWithinTheWindowNeedsNoX11()
{
    QWidget window;
    auto *backdrop = new VisualEffectView(VisualEffectView::Material::popover,
                                          VisualEffectView::BlendingMode::withinWindow, &window);
    window.show();
    QVERIFY(backdrop->isTranslucent());
    QVERIFY(backdrop->fillColor().alpha() < 255);
}

QTEST_MAIN(VisualEffectViewTests)
#include "VisualEffectViewTests.moc"
