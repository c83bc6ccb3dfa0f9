/*
 * Builds and paints the meeting-detected card: a dismiss button, the name and "Meeting detected"
 * text, and a Record button in a fixed-height row above a thin countdown bar. Both buttons report
 * through one callback, false for dismiss and true for record. After the first show, a one-shot
 * timer from the injected factory shrinks the bar step by step until it is empty.
 */
#include "Features/Meetings/UI/CustomNotificationView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr int cardWidth = 320;
// The card is rowHeight plus barHeight tall, 66 px; the bar fills the bottom strip.
constexpr int rowHeight = 60;
constexpr int barHeight = 6;
constexpr qreal cornerRadius = 10;

QPushButton *makeButton(const QString &text, const QString &name, const QString &style, QSize size)
{
    auto *button = new QPushButton(text);
    button->setObjectName(name);
    // The popup never takes the keyboard from the meeting app.
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedSize(size);
    button->setStyleSheet(style);
    return button;
}

} // namespace

CustomNotificationView::CustomNotificationView(std::function<void(bool)> onAction, const OneShotTimerFactory &timers,
                                               QWidget *parent)
    : QWidget(parent)
    , m_onAction(std::move(onAction))
    , m_progress(timers())
{
    setObjectName(u"CustomNotificationView"_s);
    setFocusPolicy(Qt::NoFocus);

    m_dismiss = makeButton(u"\u2715"_s, u"meetingNotificationDismiss"_s,
                           u"QPushButton { background: white; color: rgba(0,0,0,153); border: 1px solid rgba(128,128,128,77);"
                           " border-radius: 12px; font-size: 12px; font-weight: 500; }"_s,
                           QSize(24, 24));
    m_record = makeButton(u"Record"_s, u"meetingNotificationRecord"_s,
                          u"QPushButton { background: white; color: black; border: 1px solid rgba(128,128,128,77);"
                          " border-radius: 6px; font-size: 14px; font-weight: 500; }"
                          " QPushButton:hover { background: rgba(255,255,255,230); }"_s,
                          QSize(84, 32));
    // Both buttons lead to the same callback, told apart only by the flag; the view does not hide
    // itself.
    connect(m_dismiss, &QPushButton::clicked, this, [this] { m_onAction(false); });
    connect(m_record, &QPushButton::clicked, this, [this] { m_onAction(true); });

    auto *name = new QLabel(u"Kestrin"_s);
    name->setStyleSheet(u"color: black; font-size: 16px; font-weight: 600;"_s);
    auto *detail = new QLabel(u"Meeting detected"_s);
    detail->setStyleSheet(u"color: rgba(0,0,0,179); font-size: 12px;"_s);
    auto *text = new QWidget;
    text->setFixedWidth(164);
    auto *textLayout = new QVBoxLayout(text);
    textLayout->setContentsMargins(0, 0, 0, 0);
    textLayout->setSpacing(2);
    textLayout->addStretch();
    textLayout->addWidget(name);
    textLayout->addWidget(detail);
    textLayout->addStretch();

    auto *row = new QHBoxLayout;
    row->setContentsMargins(12, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(m_dismiss);
    row->addSpacing(12);
    row->addWidget(text);
    // The stretches on either side centre the 84-pixel Record button in its 120-pixel box.
    auto *recordArea = new QHBoxLayout;
    recordArea->setContentsMargins(0, 0, 0, 0);
    recordArea->addStretch();
    recordArea->addWidget(m_record);
    recordArea->addStretch();
    auto *recordBox = new QWidget;
    recordBox->setFixedWidth(120);
    recordBox->setLayout(recordArea);
    row->addWidget(recordBox);
    row->addStretch();

    auto *column = new QVBoxLayout(this);
    // The bottom margin of barHeight keeps the row clear of the strip paintEvent fills.
    column->setContentsMargins(0, 0, 0, barHeight);
    column->setSpacing(0);
    auto *rowBox = new QWidget;
    rowBox->setFixedHeight(rowHeight);
    rowBox->setLayout(row);
    column->addWidget(rowBox);
    setFixedSize(cardWidth, rowHeight + barHeight);
}

void CustomNotificationView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // std::exchange returns the old flag, so only the first show starts the countdown; later shows
    // leave it running.
    if (std::exchange(m_progressStarted, true))
        return;
    m_progress->start(progressStep, [this] { tick(); });
}

void CustomNotificationView::tick()
{
    // m_timeRemaining is the bar's fraction of the full width, falling by progressStep over
    // totalDuration on each tick.
    m_timeRemaining -= double(progressStep.count()) / double(totalDuration.count());
    // The tolerance absorbs floating-point rounding, so the last step ends at zero instead of
    // leaving a tiny remainder that would schedule one more tick.
    if (m_timeRemaining <= 1e-9) {
        // Returning without a restart stops the countdown for good.
        m_timeRemaining = 0;
        update();
        return;
    }
    update();
    m_progress->start(progressStep, [this] { tick(); });
}

void CustomNotificationView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by a quarter pixel so the 0.5-pixel outline, centred on the path, stays inside the
    // widget.
    const QRectF card = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
    QPainterPath outline;
    outline.addRoundedRect(card, cornerRadius, cornerRadius);
    painter.fillPath(outline, Qt::white);
    // Clipping to the rounded outline makes the bar's bottom corners follow the card's.
    painter.setClipPath(outline);
    const QRectF bar(0, height() - barHeight, width(), barHeight);
    painter.fillRect(bar, QColor(128, 128, 128, 51));
    // The filled part is the remaining fraction of the width: 0.5 on the 320-pixel card is 160
    // pixels.
    painter.fillRect(QRectF(bar.left(), bar.top(), m_timeRemaining * width(), barHeight), QColor(128, 128, 128, 153));
    // Clipping is off before stroking, so the outline is not cut at the clip edge.
    painter.setClipping(false);
    painter.setPen(QPen(QColor(128, 128, 128, 51), 0.5));
    painter.drawPath(outline);
}
