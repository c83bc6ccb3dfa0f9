#pragma once

#include "Foundation/System/OneShotTimer.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <memory>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class ProgressSpinner;
class SupabaseService;

// The feedback sheet: a card in which the signed-in user writes free text
// and sends it to the backend, or opens a text message to the makers
// instead. It fills the area it is given; a click outside the card, the
// close button, and the moment 2 s after a successful send all call
// `onDismiss`, and the owner removes the sheet. Its delays run on timers of
// its own, so none of them outlives the sheet.
class FeedbackView : public QWidget
{
    Q_OBJECT

public:
    // The configuration key of the number "Text founders" writes to.
    static constexpr auto smsNumberKey = "FEEDBACK_SMS_NUMBER";
    static constexpr std::chrono::milliseconds focusDelay{100};
    static constexpr std::chrono::milliseconds closeDelay{2000};

    // `timers` drives the focus and close delays; the event loop's when empty.
    FeedbackView(SupabaseService &service, std::function<void()> onDismiss, QWidget *parent = nullptr,
                 OneShotTimerFactory timers = {});
    ~FeedbackView() override;

    bool isSubmitting() const noexcept { return m_isSubmitting; }

protected:
    void showEvent(QShowEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    QWidget *buildCard();
    QWidget *buildMessageLine(const QString &objectName, const QString &symbol, const QColor &color,
                              const QString &text);
    QWidget *buildButtonRow();
    void submitFeedback();
    void finishSubmission(bool success);
    void messageFounders();
    void dismiss();
    void setSubmitting(bool submitting);
    void showMessages(bool success, bool error);
    void updateSendButton();

    SupabaseService &m_service;
    const std::function<void()> m_onDismiss;
    std::unique_ptr<OneShotTimer> m_focusTimer;
    std::unique_ptr<OneShotTimer> m_closeTimer;
    QWidget *m_card = nullptr;
    QPlainTextEdit *m_editor = nullptr;
    QWidget *m_successLine = nullptr;
    QWidget *m_errorLine = nullptr;
    QPushButton *m_sendButton = nullptr;
    ProgressSpinner *m_sendSpinner = nullptr;
    QLabel *m_sendLabel = nullptr;
    bool m_isSubmitting = false;
    std::optional<bool> m_sendFillIsEmpty;
};
