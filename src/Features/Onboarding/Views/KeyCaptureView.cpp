#include "Features/Onboarding/Views/KeyCaptureView.h"

#include <QKeyEvent>

using namespace Qt::StringLiterals;

KeyCaptureView::KeyCaptureView(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"KeyCaptureView"_s);
    setFocusPolicy(Qt::StrongFocus);
    // It holds the focus only to hear keys; there is nothing to point at.
    setProperty("focusRing", false);
}

void KeyCaptureView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    setFocus(Qt::OtherFocusReason);
}

void KeyCaptureView::keyPressEvent(QKeyEvent *event)
{
    const QString characters = event->text();
    if (characters.isEmpty()) {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    if (m_onKeyPress)
        m_onKeyPress(characters);
}
