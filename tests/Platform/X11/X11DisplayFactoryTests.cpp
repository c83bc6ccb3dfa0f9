/*
 * Checks that X11DisplayFactory::create returns a display that reports itself unavailable, names
 * the running Qt platform in its reason, and answers false to the compositor query and to both
 * desktop calls.
 */
#include "Platform/X11/UnavailableX11Display.h"
#include "Platform/X11/X11DisplayFactory.h"

#include <QGuiApplication>
#include <QTest>
#include <QWindow>

using namespace Qt::StringLiterals;

// Off X11 the factory hands out the fallback, which says why and does nothing.
class X11DisplayFactoryTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void offX11TheFallbackSaysWhy();
};

void X11DisplayFactoryTests::offX11TheFallbackSaysWhy()
{
    const std::unique_ptr<X11Display> display = X11DisplayFactory::create();
    QVERIFY(!display->isAvailable());
    // The platform name is matched as a substring, so the reason may have any wording around it.
    QVERIFY(display->unavailableReason().contains(QGuiApplication::platformName()));
    QWindow window;
    window.show();
    QVERIFY(!display->hasCompositor());
    QVERIFY(!display->showOnAllDesktops(&window));
    QVERIFY(!display->isOnAllDesktops(&window));
    // A null window must also be refused, not only a shown one.
    QVERIFY(!display->showOnAllDesktops(nullptr));
}

QTEST_MAIN(X11DisplayFactoryTests)
#include "X11DisplayFactoryTests.moc"
