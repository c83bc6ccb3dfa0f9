/*
 * Shows an alert as an application-modal message box that deletes itself on close, and answers
 * once: with the clicked button's index, or with AlertPresenter::dismissed when the box goes away
 * unanswered.
 */
#include "UI/DesignSystem/DialogAlertPresenter.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>

#include <memory>

namespace {

QMessageBox::Icon iconFor(AlertRequest::Style style)
{
    switch (style) {
    case AlertRequest::Style::Informational:
        return QMessageBox::Information;
    case AlertRequest::Style::Warning:
        return QMessageBox::Warning;
    case AlertRequest::Style::Critical:
        return QMessageBox::Critical;
    }
    return QMessageBox::NoIcon;
}

} // namespace

DialogAlertPresenter::DialogAlertPresenter(QWidget *parent)
    : m_parent(parent)
{
}

void DialogAlertPresenter::present(const AlertRequest &request, AnswerHandler onAnswer)
{
    auto *box = new QMessageBox(iconFor(request.style), request.title, request.message, QMessageBox::NoButton,
                                m_parent.data());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    QList<QAbstractButton *> buttons;
    // The first button takes AcceptRole and every later one RejectRole; with "Update" and "Later",
    // Update is the default and Later also answers Escape.
    for (const QString &text : request.buttons)
        buttons.append(box->addButton(text, buttons.isEmpty() ? QMessageBox::AcceptRole : QMessageBox::RejectRole));
    if (!buttons.isEmpty())
        box->setDefaultButton(qobject_cast<QPushButton *>(buttons.first()));
    // Escape and the close button answer with the last button, as a
    // "Cancel" or "Later" would.
    if (!buttons.isEmpty())
        box->setEscapeButton(buttons.last());

    // Shared by both handlers: a click sets it, so the destroyed handler, which still runs after a
    // click closes the box, does not answer a second time.
    auto answered = std::make_shared<bool>(false);
    QObject::connect(box, &QMessageBox::buttonClicked, box,
                     [buttons, onAnswer, answered](QAbstractButton *clicked) {
                         *answered = true;
                         if (onAnswer)
                             onAnswer(int(buttons.indexOf(clicked)));
                     });
    QObject::connect(box, &QObject::destroyed, [onAnswer, answered] {
        if (!*answered && onAnswer)
            onAnswer(AlertPresenter::dismissed);
    });
    // open() returns at once rather than running a nested loop, so onAnswer is called later from
    // the event loop.
    box->open();
}
