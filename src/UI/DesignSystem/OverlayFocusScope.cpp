#include "UI/DesignSystem/OverlayFocusScope.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QKeyEvent>
#include <QList>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTextEdit>
#include <QWidget>

namespace {

// The shown scopes, oldest first: only the last one acts.
QList<OverlayFocusScope *> &shownScopes()
{
    static QList<OverlayFocusScope *> scopes;
    return scopes;
}

bool canTakeFocus(const QWidget *widget)
{
    return widget && widget->isVisible() && widget->isEnabled() && widget->focusPolicy() != Qt::NoFocus;
}

bool takesTab(const QWidget *widget)
{
    return canTakeFocus(widget) && (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !widget->focusProxy();
}

// A text editor that types the tab itself keeps it.
bool typesTabs(const QWidget *widget)
{
    if (const auto *plain = qobject_cast<const QPlainTextEdit *>(widget))
        return !plain->tabChangesFocus() && !plain->isReadOnly();
    if (const auto *rich = qobject_cast<const QTextEdit *>(widget))
        return !rich->tabChangesFocus() && !rich->isReadOnly();
    return false;
}

// A scroller shows the control its focus went to, as a Tab through Qt does.
void bringIntoView(QWidget *widget)
{
    for (QWidget *parent = widget->parentWidget(); parent; parent = parent->parentWidget()) {
        if (auto *scroll = qobject_cast<QScrollArea *>(parent))
            scroll->ensureWidgetVisible(widget);
    }
}

} // namespace

OverlayFocusScope::OverlayFocusScope(QWidget *overlay)
    : QObject(overlay)
    , m_overlay(overlay)
{
    setObjectName(QStringLiteral("overlayFocusScope"));
    // The overlay holds the focus itself when none of its controls can.
    if (m_overlay->focusPolicy() == Qt::NoFocus)
        m_overlay->setFocusPolicy(Qt::ClickFocus);
    m_overlay->installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this, &OverlayFocusScope::focusChanged);
    if (m_overlay->isVisible())
        activate();
}

OverlayFocusScope::~OverlayFocusScope()
{
    shownScopes().removeAll(this);
    if (m_active)
        qApp->removeEventFilter(this);
    // Deleted at once while shown: the focus it held is gone with it.
    if (m_active && !QApplication::focusWidget() && canTakeFocus(m_opener))
        m_opener->setFocus(Qt::OtherFocusReason);
}

OverlayFocusScope *OverlayFocusScope::of(const QWidget *overlay)
{
    return overlay ? overlay->findChild<OverlayFocusScope *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

OverlayFocusScope *OverlayFocusScope::top()
{
    const QList<OverlayFocusScope *> &scopes = shownScopes();
    return scopes.isEmpty() ? nullptr : scopes.last();
}

bool OverlayFocusScope::holds(const QWidget *widget) const
{
    return widget && (widget == m_overlay || m_overlay->isAncestorOf(widget));
}

void OverlayFocusScope::activate()
{
    if (m_active)
        return;
    m_active = true;
    shownScopes().removeAll(this);
    shownScopes().append(this);
    qApp->installEventFilter(this);
    QWidget *focused = QApplication::focusWidget();
    if (holds(focused))
        return;
    if (!m_opener)
        m_opener = focused;
    focusInside(m_overlay);
}

void OverlayFocusScope::deactivate()
{
    if (!m_active)
        return;
    m_active = false;
    const bool wasTop = top() == this;
    shownScopes().removeAll(this);
    qApp->removeEventFilter(this);
    if (m_parked) {
        m_parked->removeEventFilter(this);
        m_parked = nullptr;
    }
    QWidget *focused = QApplication::focusWidget();
    if (!(wasTop || !focused || holds(focused)))
        return;
    if (canTakeFocus(m_opener) && !holds(m_opener))
        m_opener->setFocus(Qt::OtherFocusReason);
}

void OverlayFocusScope::focusInside(QWidget *target)
{
    m_moving = true;
    target->setFocus(Qt::OtherFocusReason);
    m_moving = false;
}

void OverlayFocusScope::park(QWidget *control)
{
    if (m_parked && m_parked != control)
        m_parked->removeEventFilter(this);
    m_parked = control;
    control->installEventFilter(this);
    focusInside(m_overlay);
}

void OverlayFocusScope::focusChanged(QWidget *old, QWidget *now)
{
    if (!m_active || m_moving || top() != this || !m_overlay->isVisible())
        return;
    // A control of ours that disabled itself: the overlay keeps the focus
    // for it, wherever Qt sent it.
    if (old && old != m_overlay && holds(old) && !old->isEnabled() && old->isVisible()) {
        park(old);
        return;
    }
    // Focus to nowhere is the window losing it, or a control being deleted:
    // nothing to hold. Another window (a dialog, a menu of its own) may take it.
    if (!now || holds(now) || now->window() != m_overlay->window())
        return;
    focusInside(holds(old) && canTakeFocus(old) ? old : m_overlay);
}

bool OverlayFocusScope::cycle(QWidget *from, bool forward)
{
    QWidget *candidate = from;
    // The window's focus chain is a ring: following it from `from` meets
    // every control of the overlay, the first after the last.
    for (int step = 0; step < 10000; ++step) {
        candidate = forward ? candidate->nextInFocusChain() : candidate->previousInFocusChain();
        if (!candidate || candidate == from)
            return false;
        if (candidate != m_overlay && m_overlay->isAncestorOf(candidate) && takesTab(candidate)) {
            candidate->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            bringIntoView(candidate);
            return true;
        }
    }
    return false;
}

bool OverlayFocusScope::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_overlay) {
        if (event->type() == QEvent::Show)
            activate();
        else if ((event->type() == QEvent::Hide && !event->spontaneous()) || event->type() == QEvent::DeferredDelete)
            deactivate(); // an overlay deleted while shown gives the focus back too
        else if (event->type() == QEvent::KeyPress && m_onEscape
                 && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
            // Reached the overlay: no control inside used it.
            event->accept();
            m_onEscape();
            return true;
        }
        return false;
    }
    if (watched == m_parked && event->type() == QEvent::EnabledChange) {
        QWidget *parked = m_parked;
        if (parked->isEnabled()) {
            parked->removeEventFilter(this);
            m_parked = nullptr;
            if (QApplication::focusWidget() == m_overlay && canTakeFocus(parked))
                focusInside(parked);
        }
        return false;
    }
    if (event->type() != QEvent::KeyPress || !m_active || top() != this)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
    if (!tab || (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
        return false;
    auto *receiver = qobject_cast<QWidget *>(watched);
    if (!holds(receiver) || receiver != QApplication::focusWidget() || typesTabs(receiver))
        return false;
    const bool forward = key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier);
    cycle(receiver, forward);
    return true;
}
