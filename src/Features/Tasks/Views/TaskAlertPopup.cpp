/*
 * Builds a fixed-width framed alert from a Content value and turns the user's answer into at most
 * one of two callbacks. The constructor lays out the title, the message, an optional line edit and
 * the two buttons. Clicks, Return in the field and Return, Enter or Escape reaching the frame all
 * end in cancel() or confirm(). Both methods share the m_answered latch, so whichever runs first
 * wins and every later answer is ignored.
 */
#include "Features/Tasks/Views/TaskAlertPopup.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

TaskAlertPopup::TaskAlertPopup(const Content &content, std::function<void()> onCancel,
                               std::function<void(const QString &)> onConfirm, QWidget *parent)
    : QFrame(parent)
    , m_onCancel(std::move(onCancel))
    , m_onConfirm(std::move(onConfirm))
{
    setObjectName(u"TaskAlertPopup"_s);
    setFixedWidth(300);
    setStyleSheet(u"#TaskAlertPopup { background: rgb(40, 38, 37); border: 1px solid rgba(255,255,255,0.12);"
                  " border-radius: 12px; }"
                  " QLabel { color: white; background: transparent; }"
                  " QLineEdit { background: rgba(255,255,255,0.08); color: white; border: 1px solid"
                  " rgba(255,255,255,0.2); border-radius: 6px; padding: 5px 8px; font-size: 13px; }"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 18, 20, 16);
    column->setSpacing(10);

    m_title = new QLabel(content.title, this);
    m_title->setObjectName(u"alertTitle"_s);
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setStyleSheet(u"font-size: 15px; font-weight: 600;"_s);
    column->addWidget(m_title);

    m_message = new QLabel(content.message, this);
    m_message->setObjectName(u"alertMessage"_s);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    // Plain text, so a message holding angle brackets shows them as typed rather than being read
    // as rich text.
    m_message->setTextFormat(Qt::PlainText);
    m_message->setStyleSheet(u"font-size: 13px; color: rgba(255,255,255,0.75);"_s);
    column->addWidget(m_message);

    // The field exists only when a placeholder is given. fieldText without a placeholder adds
    // nothing, and m_field then stays null, which confirm() checks.
    if (content.fieldPlaceholder) {
        m_field = new QLineEdit(content.fieldText, this);
        m_field->setObjectName(u"alertField"_s);
        m_field->setPlaceholderText(*content.fieldPlaceholder);
        // Return in the field confirms at once. Should the same key also reach keyPressEvent, the
        // latch in confirm() stops a second answer.
        connect(m_field, &QLineEdit::returnPressed, this, &TaskAlertPopup::confirm);
        column->addWidget(m_field);
    }

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    m_cancel = new QPushButton(u"Cancel"_s, this);
    m_cancel->setObjectName(u"alertCancel"_s);
    m_confirm = new QPushButton(content.confirmText, this);
    m_confirm->setObjectName(u"alertConfirm"_s);
    // In a plain frame, default only selects the :default style rule below. Return reaches
    // confirm() through the field signal and keyPressEvent, not through the button.
    m_confirm->setDefault(true);
    // The default button (what Return in the field does) wears a light edge.
    const QString base = u"QPushButton { border-radius: 6px; padding: 6px 12px; font-size: 13px; border: none; }"
                         " QPushButton:default { border: 2px solid rgba(255,255,255,0.7); padding: 4px 10px; }"_s;
    m_cancel->setStyleSheet(base + u" QPushButton { background: rgba(255,255,255,0.12); color: white; }"_s);
    // Both buttons share the base rules plus their own background. A destructive alert paints the
    // confirming button red instead of blue.
    m_confirm->setStyleSheet(base + (content.destructive
                                         ? u" QPushButton { background: rgb(255,69,58); color: white; }"_s
                                         : u" QPushButton { background: rgb(10,132,255); color: white; }"_s));
    connect(m_cancel, &QPushButton::clicked, this, &TaskAlertPopup::cancel);
    connect(m_confirm, &QPushButton::clicked, this, &TaskAlertPopup::confirm);
    // Equal stretch factors give the two buttons equal widths, whatever their labels.
    buttons->addWidget(m_cancel, 1);
    buttons->addWidget(m_confirm, 1);
    column->addLayout(buttons);
}

void TaskAlertPopup::cancel()
{
    // std::exchange sets the latch and returns its old value, so only the first of cancel() and
    // confirm() goes on. A later click or key does nothing.
    if (std::exchange(m_answered, true))
        return;
    // Either callback may be empty. The alert is then simply answered with nothing run.
    if (m_onCancel)
        m_onCancel();
}

void TaskAlertPopup::confirm()
{
    if (std::exchange(m_answered, true))
        return;
    if (m_onConfirm)
        m_onConfirm(m_field ? m_field->text() : QString());
}

void TaskAlertPopup::keyPressEvent(QKeyEvent *event)
{
    // Keys the focused child leaves unhandled arrive here as well, so Escape and Return work from
    // anywhere in the alert.
    if (event->key() == Qt::Key_Escape) {
        cancel();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        confirm();
        return;
    }
    // Every other key takes the frame's usual path.
    QFrame::keyPressEvent(event);
}
