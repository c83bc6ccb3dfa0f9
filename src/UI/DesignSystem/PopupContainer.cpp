/*
 * Frames popup content in a fixed-width rounded panel. When a height limit is given, the
 * constructor puts the content in a frameless scroll area; otherwise the content goes straight
 * into the layout. In the limited case, an event filter on the content re-runs fitScrollHeight()
 * on each LayoutRequest, so the scroller's height follows the content up to the limit.
 * paintEvent() draws the panel behind the children, and a drop-shadow effect sits on the whole
 * widget.
 */
#include "UI/DesignSystem/PopupContainer.h"

#include "UI/DesignSystem/KestrinTheme.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

PopupContainer::PopupContainer(QWidget *content, int width, std::optional<int> maxHeight, QWidget *parent)
    : QWidget(parent)
    , m_content(content)
    , m_maxHeight(maxHeight)
{
    // The corners outside the rounded path stay see-through rather than being filled.
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedWidth(width);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Maximum);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(inset, inset, inset, inset);
    layout->setSpacing(0);
    // SetFixedSize makes the container take its layout's size hint, so it grows or shrinks with
    // its rows.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    if (m_maxHeight) {
        m_scrollArea = new QScrollArea(this);
        m_scrollArea->setFrameShape(QFrame::NoFrame);
        m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The content takes the viewport's width. With both bars off, taller content still
        // scrolls, just without a visible bar.
        m_scrollArea->setWidgetResizable(true);
        // For example, a width of 240 leaves 240 − 24 = 216 for the content, the same as in the
        // unscrolled branch.
        m_scrollArea->setFixedWidth(width - 2 * inset);
        m_scrollArea->viewport()->setAutoFillBackground(false);
        m_scrollArea->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
        content->setAutoFillBackground(false);
        m_scrollArea->setWidget(content);
        // The content's LayoutRequest is the signal that its rows changed their size hint.
        content->installEventFilter(this);
        layout->addWidget(m_scrollArea);
        fitScrollHeight();
    } else {
        content->setParent(this);
        content->setFixedWidth(width - 2 * inset);
        layout->addWidget(content);
    }

    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor(0, 0, 0, 102));
    shadow->setBlurRadius(16);
    shadow->setOffset(0, 4);
    setGraphicsEffect(shadow);
}

bool PopupContainer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_content && event->type() == QEvent::LayoutRequest)
        fitScrollHeight();
    return QWidget::eventFilter(watched, event);
}

void PopupContainer::fitScrollHeight()
{
    if (!m_scrollArea || !m_maxHeight)
        return;
    const int wanted = m_content->sizeHint().height();
    // For example, with a limit of 300, content wanting 400 gets 300 and scrolls, while content
    // wanting 120 gets 120.
    m_scrollArea->setFixedHeight(std::clamp(wanted, 0, *m_maxHeight));
}

void PopupContainer::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the 1 px hairline on pixel centres, so it is not clipped at the
    // widget's edges.
    const QRectF panel = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(panel, cornerRadius, cornerRadius);
    painter.fillPath(path, KestrinTheme::kestrinMarvoBlack());
    painter.setPen(QPen(KestrinTheme::withOpacity(KestrinTheme::kestrinRoseQuaternary(), 1.5), 1.0));
    painter.drawPath(path);
}
