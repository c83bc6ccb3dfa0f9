#include "Features/Settings/Views/SettingsPopupView.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

SettingsPopupView::SettingsPopupView(std::function<void()> onDismiss, QWidget *parent)
    : QWidget(parent)
    , m_onDismiss(std::move(onDismiss))
{
    setObjectName(QStringLiteral("SettingsPopupView"));
    setFixedSize(520, 360);
    setFocusPolicy(Qt::StrongFocus);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    auto *label = new QLabel(tr("Settings will appear here."), this);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 0.7); font-size: 15px;"));
    layout->addWidget(label, 1);
    auto *close = new QPushButton(tr("Close"), this);
    close->setObjectName(QStringLiteral("closeSettingsButton"));
    connect(close, &QPushButton::clicked, this, [this] {
        if (m_onDismiss)
            m_onDismiss();
    });
    layout->addWidget(close, 0, Qt::AlignRight);
}

void SettingsPopupView::keyPressEvent(QKeyEvent *event)
{
    // Escape reaches here from the popup's own buttons as well.
    if (event->key() == Qt::Key_Escape && m_onDismiss) {
        event->accept();
        m_onDismiss();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SettingsPopupView::mousePressEvent(QMouseEvent *event)
{
    event->accept();
}

void SettingsPopupView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 12, 12);
    painter.fillPath(path, QColor(38, 38, 40));
}
