#include "UI/DesignSystem/VisualEffectView.h"

#include "UI/DesignSystem/KestrinTheme.h"

#include <QGuiApplication>
#include <QPainter>

#ifdef KESTRIN_HAS_XCB
#include <xcb/xcb.h>
#endif

namespace {

#ifdef KESTRIN_HAS_XCB
// A compositing manager owns the selection _NET_WM_CM_S<screen>.
bool x11HasCompositor()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return false;
    xcb_connection_t *connection = x11->connection();
    const QByteArray name = "_NET_WM_CM_S0";
    xcb_intern_atom_reply_t *atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, quint16(name.size()), name.constData()), nullptr);
    if (!atom)
        return false;
    const xcb_atom_t selection = atom->atom;
    free(atom);
    if (selection == XCB_ATOM_NONE)
        return false;
    xcb_get_selection_owner_reply_t *owner =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
    if (!owner)
        return false;
    const bool owned = owner->owner != XCB_WINDOW_NONE;
    free(owner);
    return owned;
}
#endif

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
    const QString platform = QGuiApplication::platformName();
    if (platform.startsWith(QLatin1String("wayland")))
        return true;
#ifdef KESTRIN_HAS_XCB
    if (platform == QLatin1String("xcb"))
        return x11HasCompositor();
#endif
    // Headless and unknown platforms draw opaque surfaces.
    return false;
}

void VisualEffectView::prepareWindow(QWidget *window)
{
    if (!window || !window->isWindow() || window->testAttribute(Qt::WA_WState_Created))
        return;
    if (isTranslucencySupported())
        window->setAttribute(Qt::WA_TranslucentBackground);
}

bool VisualEffectView::isTranslucent() const
{
    if (m_blendingMode == BlendingMode::withinWindow)
        return true;
    return window()->testAttribute(Qt::WA_TranslucentBackground);
}

QColor VisualEffectView::fillColor() const
{
    if (!isTranslucent())
        return opaqueColor(m_material);
    QColor tint = opaqueColor(m_material);
    tint.setAlphaF(float(tintOpacity(m_material)));
    return tint;
}

void VisualEffectView::showEvent(QShowEvent *event)
{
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
