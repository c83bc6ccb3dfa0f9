#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

class AttachmentQueue;
class DocumentPreviewBar;
class PopupOverlay;
class QFrame;
class QGraphicsOpacityEffect;
class QHBoxLayout;
class QKeyEvent;
class QLabel;
class QTextEdit;
class QToolButton;
class QVBoxLayout;
class UploadedDocument;

// The composer at the foot of the chat: the strip of queued attachments, a
// text field that grows with its text, the attachment toggle and the send
// button. It sends nothing itself: it hands the text and the queued documents
// to the screen through sendRequested().
// What other code calls ChatMultilineInputField is this bar's field, a
// QTextEdit it sets up and sizes itself (textField()).
class ChatInputBar : public QWidget
{
    Q_OBJECT

public:
    static constexpr int minimumFieldHeight = 32;
    static constexpr int maximumFieldHeight = 120;

    explicit ChatInputBar(AttachmentQueue &queue, QWidget *parent = nullptr);

    QString messageText() const;
    void setMessageText(const QString &text);
    // In characters as the user sees them (an emoji is one), the unit of
    // the mention parser.
    int cursorPosition() const;
    void setCursorPosition(int position);
    // The mention list shows rows over the bar: the navigation keys go to it.
    void setSuggestionsShown(bool shown);
    bool isRoutingKeysToSuggestions() const noexcept { return m_suggestionsShown; }
    int inputTextHeight() const noexcept { return m_inputTextHeight; }
    // Whether the text holds more than white space and line breaks.
    bool hasText() const;

    // The agent is answering: the field is locked, the buttons are off and
    // the row is dimmed.
    void setCooking(bool cooking);
    bool isCooking() const noexcept { return m_cooking; }
    // Only changes the placeholder.
    void setProcessing(bool processing);
    // Attachments go out: sending is held back.
    void setUploadingDocuments(bool uploading);
    bool isUploadingDocuments() const noexcept { return m_uploading; }

    // The microphone button: shown only where dictation can run; its look
    // follows the recorder.
    void setVoiceInputAvailable(bool available);
    void setRecording(bool recording);
    bool isRecording() const noexcept { return m_recording; }
    // A line beside the microphone button saying why it did not open; empty
    // hides it. A dictation that starts clears it.
    void setVoiceNotice(const QString &notice);
    QLabel *voiceNotice() const noexcept { return m_voiceNotice; }
    QString voiceButtonToolTip() const;
    // The field's text while dictating: the text from before the dictation,
    // a blank where one is missing, then the dictation so far.
    static QString dictatedText(const QString &baseText, const QString &transcript);

    bool showAttachmentOptions() const noexcept { return m_showAttachmentOptions; }
    void setShowAttachmentOptions(bool show);

    QString placeholderText() const;
    QString sendButtonToolTip() const;

    // The parts tests and the screen reach for.
    QTextEdit *textField() const noexcept { return m_field; }
    QToolButton *sendButton() const noexcept { return m_sendButton; }
    QToolButton *attachmentButton() const noexcept { return m_attachmentButton; }
    QToolButton *voiceButton() const noexcept { return m_voiceButton; }
    DocumentPreviewBar *previewBar() const noexcept { return m_previewBar; }
    // Top and bottom padding of the text area for the field's current height.
    int textAreaVerticalPadding() const;
    Qt::Alignment buttonAlignment() const;
    double rowOpacity() const;

    // The send path: the same checks as Return and the send button.
    void submit();
    // Called by a receiver of sendRequested() that could not send: the text
    // and the queued documents then stay in the bar.
    void rejectSend() { m_sendRejected = true; }

Q_SIGNALS:
    // The untrimmed text and the documents queued with it. Unless the
    // receiver calls rejectSend(), the field and the queue are emptied right
    // after: adopt a document (setParent) to keep it.
    void sendRequested(const QString &text, const QList<UploadedDocument *> &documents);
    // Every edit, with the cursor's character offset: the hook for mentions.
    void textEdited(const QString &text, int cursorPosition);
    void inputTextHeightChanged(int height);
    void showAttachmentOptionsChanged(bool show);
    // The microphone button was pressed (never while cooking).
    void voiceInputRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showPlaceholder();
    void onTextChanged();
    bool routeToSuggestions(const QKeyEvent &key);
    void updateFieldHeight();
    void applyFieldHeight(int height);
    void refreshState();
    void refreshPreview();
    void openAttachmentMenu();
    void closeAttachmentMenu();

    AttachmentQueue &m_queue;
    DocumentPreviewBar *m_previewBar;
    QFrame *m_row;
    QGraphicsOpacityEffect *m_rowOpacity;
    QHBoxLayout *m_rowLayout;
    QVBoxLayout *m_textAreaLayout;
    QTextEdit *m_field;
    QToolButton *m_attachmentButton;
    QToolButton *m_voiceButton;
    QLabel *m_voiceNotice;
    QToolButton *m_sendButton;
    QPointer<PopupOverlay> m_attachmentMenu;
    int m_inputTextHeight = 30;
    bool m_cooking = false;
    bool m_processing = false;
    bool m_uploading = false;
    bool m_recording = false;
    bool m_suggestionsShown = false;
    bool m_showAttachmentOptions = false;
    bool m_sendRejected = false;
};
