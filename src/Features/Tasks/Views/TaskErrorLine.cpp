/*
 * Builds the error line as one horizontal row: a warning icon, a wrapping message that takes the
 * spare width, a Retry button and a dismiss button. The buttons only forward their clicks to the
 * two callbacks given at construction, and either callback may be empty. setMessage replaces the
 * text and leaves the buttons alone.
 */
#include "Features/Tasks/Views/TaskErrorLine.h"

#include "UI/DesignSystem/SymbolIcon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

using namespace Qt::StringLiterals;

TaskErrorLine::TaskErrorLine(std::function<void()> onRetry, std::function<void()> onDismiss, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"TaskErrorLine"_s);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(24, 6, 24, 6);
    row->setSpacing(8);

    auto *icon = new QLabel(this);
    icon->setPixmap(SymbolIcon::pixmap(u"exclamationmark.triangle.fill"_s, QColor(255, 159, 10), 14,
                                       devicePixelRatioF()));
    row->addWidget(icon);

    m_message = new QLabel(this);
    m_message->setObjectName(u"errorMessage"_s);
    // Plain text, so a message that contains markup such as "<b>" shows as typed and is not
    // rendered.
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    m_message->setStyleSheet(u"color: rgba(255, 255, 255, 0.85); font-size: 13px;"_s);
    // Stretch 1 gives the message all the width left over, and the buttons keep their natural
    // size.
    row->addWidget(m_message, 1);

    m_retry = new QPushButton(u"Retry"_s, this);
    m_retry->setObjectName(u"retryButton"_s);
    m_retry->setCursor(Qt::PointingHandCursor);
    m_retry->setStyleSheet(u"QPushButton { border: 1px solid rgba(255,255,255,0.25); border-radius: 6px;"
                           " padding: 3px 10px; color: white; background: rgba(255,255,255,0.08); font-size: 12px; }"_s);
    // The callback is moved into the lambda, so the widget holds the only copy. An empty function
    // is skipped because calling an empty std::function throws.
    connect(m_retry, &QPushButton::clicked, this, [onRetry = std::move(onRetry)] {
        if (onRetry)
            onRetry();
    });
    row->addWidget(m_retry);

    m_dismiss = new QToolButton(this);
    m_dismiss->setObjectName(u"dismissErrorButton"_s);
    m_dismiss->setAutoRaise(true);
    m_dismiss->setIcon(SymbolIcon::icon(u"xmark.circle.fill"_s, QColor(150, 150, 150), 14));
    m_dismiss->setToolTip(u"Dismiss"_s);
    m_dismiss->setStyleSheet(u"QToolButton { border: none; background: transparent; }"_s);
    // Same rule as Retry: an empty dismiss callback makes the button do nothing.
    connect(m_dismiss, &QToolButton::clicked, this, [onDismiss = std::move(onDismiss)] {
        if (onDismiss)
            onDismiss();
    });
    row->addWidget(m_dismiss);
}

void TaskErrorLine::setMessage(const QString &message)
{
    m_message->setText(message);
}
