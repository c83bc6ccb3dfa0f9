#include "UI/DesignSystem/FocusRing.h"

#include "UI/DesignSystem/KestrinTheme.h"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

#include <algorithm>

namespace {

constexpr int kOutset = FocusRing::width + FocusRing::gap;
constexpr int kMaximumRadius = 10;

FocusRing *g_ring = nullptr;

bool takesText(const QWidget *widget)
{
    if (const auto *edit = qobject_cast<const QLineEdit *>(widget))
        return !edit->isReadOnly();
    if (const auto *edit = qobject_cast<const QTextEdit *>(widget))
        return !edit->isReadOnly();
    if (const auto *edit = qobject_cast<const QPlainTextEdit *>(widget))
        return !edit->isReadOnly();
    return qobject_cast<const QAbstractSpinBox *>(widget) || qobject_cast<const QComboBox *>(widget);
}

// A panel that takes the focus to hear its keys (Escape on a popup) holds
// controls of its own; the ring belongs on those, not around the panel. A
// list is a control itself: its keys move through it.
bool holdsControls(const QWidget *widget)
{
    if (qobject_cast<const QAbstractScrollArea *>(widget))
        return false;
    const QList<QWidget *> children = widget->findChildren<QWidget *>();
    return std::any_of(children.cbegin(), children.cend(), [widget](const QWidget *child) {
        return (child->focusPolicy() & Qt::TabFocus) && child->isVisibleTo(widget);
    });
}

int radiusFor(const QWidget *target, const QRect &ring)
{
    const QVariant named = target->property("focusRingRadius");
    if (named.isValid())
        return named.toInt() < 0 ? ring.height() / 2 : named.toInt() + kOutset;
    return std::min(kMaximumRadius, ring.height() / 2);
}

// Draws the ring; it takes no input and covers only the ring's own rectangle.
class FocusRingView : public QWidget
{
public:
    explicit FocusRingView(QWidget *window)
        : QWidget(window)
    {
        setObjectName(QStringLiteral("focusRing"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

    // `ring` in the window's coordinates.
    void showRing(const QRect &ring, int radius)
    {
        m_radius = radius;
        setGeometry(ring);
        raise();
        show();
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(KestrinTheme::kestrinRosePrimary(), FocusRing::width);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        const QRectF ring = QRectF(rect()).adjusted(FocusRing::width / 2.0, FocusRing::width / 2.0, -FocusRing::width / 2.0,
                                          -FocusRing::width / 2.0);
        painter.drawRoundedRect(ring, m_radius, m_radius);
    }

private:
    int m_radius = 0;
};

} // namespace

FocusRing *FocusRing::install()
{
    if (!g_ring && qApp)
        g_ring = new FocusRing(qApp);
    return g_ring;
}

FocusRing *FocusRing::installed()
{
    return g_ring;
}

FocusRing::FocusRing(QObject *parent)
    : QObject(parent)
{
    connect(qApp, &QApplication::focusChanged, this, &FocusRing::focusChanged);
    connect(this, &QObject::destroyed, [] { g_ring = nullptr; });
    focusChanged(nullptr, QApplication::focusWidget());
}

QWidget *FocusRing::target() const
{
    return m_view && m_view->isVisible() ? m_target.data() : nullptr;
}

QWidget *FocusRing::ringView() const
{
    return m_view && m_view->isVisible() ? m_view.data() : nullptr;
}

QRect FocusRing::ringRect() const
{
    return ringView() ? ringView()->geometry() : QRect();
}

void FocusRing::focusChanged(QWidget *, QWidget *now)
{
    if (!now || now->isWindow() || !(now->focusPolicy() & Qt::TabFocus)
        || now->property("focusRing") == QVariant(false) || holdsControls(now)) {
        setTarget(nullptr);
        return;
    }
    // A click says where the pointer is; only text fields keep the ring then.
    if (QApplication::mouseButtons() != Qt::NoButton && !takesText(now)) {
        setTarget(nullptr);
        return;
    }
    setTarget(now);
}

void FocusRing::setTarget(QWidget *target)
{
    unwatch();
    m_target = target;
    if (!target) {
        if (m_view)
            m_view->hide();
        return;
    }
    // The ring follows the control and every ancestor that may move, resize
    // or hide it.
    for (QWidget *widget = target; widget; widget = widget->isWindow() ? nullptr : widget->parentWidget()) {
        widget->installEventFilter(this);
        m_watched.append(widget);
    }
    QWidget *window = target->window();
    if (!m_view || m_view->parentWidget() != window) {
        delete m_view;
        m_view = new FocusRingView(window);
    }
    place();
}

void FocusRing::unwatch()
{
    for (const QPointer<QWidget> &widget : std::as_const(m_watched)) {
        if (widget)
            widget->removeEventFilter(this);
    }
    m_watched.clear();
}

bool FocusRing::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ZOrderChange:
        place();
        break;
    case QEvent::ParentChange:
        // The chain of ancestors changed: watch the new one.
        if (m_target)
            setTarget(m_target);
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void FocusRing::place()
{
    if (!m_view)
        return;
    if (!m_target || !m_target->isVisible() || m_target->window() != m_view->parentWidget()) {
        m_view->hide();
        return;
    }
    // The ring shows only where the control's ancestors show it, with room
    // for the ring around controls that sit at their parent's edge; at the
    // window's edge it is drawn just inside, so all four sides show.
    const QWidget *window = m_target->window();
    const QRect outside = QRect(m_target->mapTo(window, QPoint(0, 0)), m_target->size())
                              .adjusted(-kOutset, -kOutset, kOutset, kOutset);
    QRect visible = window->rect();
    for (const QWidget *ancestor = m_target->parentWidget(); ancestor && ancestor != window;
         ancestor = ancestor->parentWidget()) {
        visible &= QRect(ancestor->mapTo(window, QPoint(0, 0)), ancestor->size())
                       .adjusted(-kOutset, -kOutset, kOutset, kOutset);
    }
    const QRect ring = outside & visible;
    if (ring.width() <= 2 * width || ring.height() <= 2 * width) {
        m_view->hide();
        return;
    }
    static_cast<FocusRingView *>(m_view.data())->showRing(ring, radiusFor(m_target, ring));
}
