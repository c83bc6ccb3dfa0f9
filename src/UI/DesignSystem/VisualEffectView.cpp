/*
 * Paints a flat surface whose colour depends on the material and on whether the window can show
 * what lies behind it. For behindWindow views, showing the view or switching its mode asks for a
 * translucent window before the native window exists. fillColor() then picks the material's opaque
 * colour, or that colour with the material's tint alpha. paintEvent() writes that colour in place
 * of the pixels beneath rather than blending it.
 */
#include "UI/DesignSystem/VisualEffectView.h"

#include "Foundation/Logging/Logger.h"
#include "Platform/X11/X11Display.h"
#include "Platform/X11/X11DisplayFactory.h"
#include "UI/DesignSystem/KestrinTheme.h"

#include <QGuiApplication>
#include <QPainter>

#include <utility>

namespace {

// Tints laid over the desktop when it shows through; the darker materials
// hide more of what is behind.
qreal tintOpacity(VisualEffectView::Material material)
{
    switch (material) {
    case VisualEffectView::Material::hudWindow:
        return 0.55;
    case VisualEffectView::Material::popover:
    case VisualEffectView::Material::menu:
        return 0.8;
    case VisualEffectView::Material::sidebar:
        return 0.6;
    case VisualEffectView::Material::underWindowBackground:
        return 0.7;
    }
    return 0.8;
}

QColor opaqueColor(VisualEffectView::Material material)
{
    switch (material) {
    case VisualEffectView::Material::hudWindow:
    case VisualEffectView::Material::underWindowBackground:
        return KestrinTheme::kestrinMarvoBlack();
    case VisualEffectView::Material::popover:
    case VisualEffectView::Material::menu:
    case VisualEffectView::Material::sidebar:
        return QColor::fromRgbF(0.16f, 0.16f, 0.16f);
    }
    return KestrinTheme::kestrinMarvoBlack();
}

} // namespace

VisualEffectView::VisualEffectView(Material material, BlendingMode blendingMode, QWidget *parent)
    : QWidget(parent)
    , m_material(material)
    , m_blendingMode(blendingMode)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void VisualEffectView::setMaterial(Material material)
{
    if (material == m_material)
        return;
    m_material = material;
    update();
}

void VisualEffectView::setBlendingMode(BlendingMode blendingMode)
{
    if (blendingMode == m_blendingMode)
        return;
    m_blendingMode = blendingMode;
    if (isVisible())
        prepareWindow(window());
    update();
}

bool VisualEffectView::isTranslucencySupported()
{
    return isTranslucencySupported(X11DisplayFactory::shared());
}

bool VisualEffectView::isTranslucencySupported(const X11Display &x11)
{
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return true;
    if (!x11.isAvailable()) {
        // Headless and unknown platforms draw opaque surfaces.
        static bool told = false;
        // std::exchange returns the old flag and sets it, so the message is logged only once per
        // process.
        if (!std::exchange(told, true))
            KLOG_DEBUG(UI, QStringLiteral("No X11 display (%1); backdrops are drawn opaque").arg(x11.unavailableReason()));
        return false;
    }
    return x11.hasCompositor();
}

void VisualEffectView::prepareWindow(QWidget *window)
{
    // The attribute only takes effect before the native window is made, so a window that is
    // already created is left as it is.
    if (!window || !window->isWindow() || window->testAttribute(Qt::WA_WState_Created))
        return;
    if (isTranslucencySupported())
        window->setAttribute(Qt::WA_TranslucentBackground);
}

bool VisualEffectView::isTranslucent() const
{
    // Within the window, the tint blends over the window's own content, so it counts as
    // translucent.
    if (m_blendingMode == BlendingMode::withinWindow)
        return true;
    return window()->testAttribute(Qt::WA_TranslucentBackground);
}

QColor VisualEffectView::fillColor() const
{
    if (!isTranslucent())
        return opaqueColor(m_material);
    QColor tint = opaqueColor(m_material);
    // For example, hudWindow on a translucent window fills with the dark colour at 55% alpha; on
    // an opaque window, the same colour is used at full alpha.
    tint.setAlphaF(float(tintOpacity(m_material)));
    return tint;
}

void VisualEffectView::showEvent(QShowEvent *event)
{
    // This runs on each show, before the base show handling; prepareWindow() ignores windows that
    // already exist.
    if (m_blendingMode == BlendingMode::behindWindow)
        prepareWindow(window());
    QWidget::showEvent(event);
}

void VisualEffectView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Replace rather than blend, so a see-through window really shows the
    // desktop and not what was painted there before.
    if (m_blendingMode == BlendingMode::behindWindow && isTranslucent())
        painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), fillColor());
}
