/*
 * A dimming layer that fills its parent and holds one popup. The constructor reparents the
 * content, watches the content's layout requests and the parent's resizes, and attaches a focus
 * scope. present() shows the overlay and fades it in. dismissAnimated() gives the focus back,
 * hides the content and fades out, and the animation's finished signal then deletes the overlay.
 * followParent() and placeContent() keep the overlay over the parent and the popup at its
 * alignment after every resize or layout change.
 */
#include "UI/DesignSystem/PopupOverlay.h"

#include "Foundation/Logging/Logger.h"
#include "UI/DesignSystem/KestrinAnimations.h"
#include "UI/DesignSystem/OverlayFocusScope.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>
#include <QStyle>

PopupOverlay::PopupOverlay(QWidget *content, std::function<void()> onDismiss, double overlayOpacity, QWidget *parent)
    : QWidget(parent)
    , m_content(content)
    , m_onDismiss(std::move(onDismiss))
    , m_overlayOpacity(overlayOpacity)
    , m_fadeAnimation(new QVariantAnimation(this))
    , m_focusScope(new OverlayFocusScope(this))
{
    if (m_onDismiss) {
        // Once dismissing has begun, Escape no longer calls onDismiss, so a press during the
        // fade-out does not dismiss a second time.
        m_focusScope->setEscapeAction([this] {
            if (!m_dismissing)
                m_onDismiss();
        });
    }
    connect(m_fadeAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_fadeProgress = value.toReal();
        update();
    });
    m_fadeAnimation->setDuration(KestrinAnimations::standardDurationMs);
    m_fadeAnimation->setEasingCurve(KestrinAnimations::easeInOut());
    // finished also fires after a fade-in, so deletion is limited to the dismissing case.
    connect(m_fadeAnimation, &QVariantAnimation::finished, this, [this] {
        if (m_dismissing)
            deleteLater();
    });

    if (m_content) {
        // Reparenting hides a widget; the popup shows with the overlay.
        m_content->setParent(this);
        m_content->show();
        // A click on an empty spot of the popup must not fall through to the
        // dimmed layer and close it.
        m_content->setAttribute(Qt::WA_NoMousePropagation);
        m_content->installEventFilter(this);
    }
    // The parent's Resize events drive followParent().
    if (parent)
        parent->installEventFilter(this);
    followParent();
}

void PopupOverlay::setContentPlacement(Qt::Alignment alignment, const QMargins &margins)
{
    m_alignment = alignment;
    m_margins = margins;
    placeContent();
}

void PopupOverlay::present()
{
    m_dismissing = false;
    followParent();
    show();
    raise();
    animateTo(1.0);
}

void PopupOverlay::dismissAnimated()
{
    if (m_dismissing)
        return;
    m_dismissing = true;
    // The opener has the focus back before the popup hides, so that Qt does
    // not hand it to the next control behind.
    m_focusScope->release();
    if (m_content)
        m_content->hide();
    animateTo(0.0);
}

void PopupOverlay::animateTo(qreal progress)
{
    m_fadeAnimation->stop();
    // A fade-in always starts from no dimming, even if a fade-out was halfway through. A fade-out
    // starts from the current value, so dismissing at 0.4 fades from 0.4 to 0.
    if (progress > 0.5)
        m_fadeProgress = 0.0;
    m_fadeAnimation->setStartValue(m_fadeProgress);
    m_fadeAnimation->setEndValue(progress);
    m_fadeAnimation->start();
}

bool PopupOverlay::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        followParent();
    else if (watched == m_content && event->type() == QEvent::LayoutRequest)
        placeContent();
    return QWidget::eventFilter(watched, event);
}

void PopupOverlay::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QColor dim(Qt::black);
    // For example, an overlay opacity of 0.4 at progress 0.5 paints black at alpha 0.2.
    dim.setAlphaF(float(m_overlayOpacity * std::clamp(m_fadeProgress, 0.0, 1.0)));
    painter.fillRect(rect(), dim);
}

void PopupOverlay::mousePressEvent(QMouseEvent *event)
{
    // Accepting the event keeps the press from reaching the window behind. During the fade-out,
    // presses are swallowed and nothing else happens.
    event->accept();
    if (m_dismissing)
        return;
    KLOG_INFO(UI, QStringLiteral("👆 PopupOverlay background clicked - dismissing popup"));
    if (m_onDismiss)
        m_onDismiss();
}

void PopupOverlay::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeContent();
}

void PopupOverlay::followParent()
{
    if (const QWidget *parent = parentWidget())
        setGeometry(parent->rect());
    placeContent();
}

void PopupOverlay::placeContent()
{
    if (!m_content)
        return;
    // For example, a hint of 400×300 in an area of 360×500 gives 360×300, unless the content's
    // maximum size is smaller.
    const QRect area = rect().marginsRemoved(m_margins);
    // A popup that can shrink keeps inside the overlay in a small window.
    const QSize size = m_content->sizeHint()
                           .expandedTo(m_content->minimumSize())
                           .boundedTo(m_content->maximumSize())
                           .boundedTo(area.size());
    // alignedRect() mirrors leading and trailing alignments in right-to-left layouts.
    m_content->setGeometry(QStyle::alignedRect(layoutDirection(), m_alignment, size, area));
}
