#pragma once

#include "AppState/ChatBubbleData.h"
#include "KestrinShared/Models/AppItem.h"
#include "KestrinShared/Models/TaskItem.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class AppState;
class ChatConversationState;
class ChatHistoryLoader;
class UploadedAttachmentResult;

// Turns the text of the chat screen's input field into a message for the
// agent: shows it at once as an optimistic row, switches on the cooking
// indicator, uploads attached files first and posts it. A message that
// cannot be delivered, or whose files cannot be uploaded, is marked failed
// on its row and its text handed back; nothing goes out without its files.
// The next message sent into the same chat is its resend: once that one
// settles, the failed copy leaves the transcript, so one copy shows.
// Main thread only.
class ChatMessageSender : public QObject
{
    Q_OBJECT

public:
    // A file the user attached, not yet uploaded.
    struct Attachment
    {
        QUuid id;
        QUrl fileUrl;
        // Set on the files handed back when their upload failed.
        std::optional<QString> uploadError = std::nullopt;
    };

    using MentionExtractor = std::function<QStringList(const QString &text, const QList<AppItem> &apps)>;
    using TaskLinker = std::function<QCoro::Task<bool>(QString taskId, QString chatId)>;

    // What the sender leans on; members left empty take the program's own
    // (the mention parser; the account service's task link).
    struct Services
    {
        MentionExtractor extractMentions;
        TaskLinker linkTaskToChat;
    };

    static inline const QString temporaryIdPrefix = QStringLiteral("temp-");

    ChatMessageSender(AppState &appState, ChatConversationState &state, ChatHistoryLoader *historyLoader,
                      Services services = {}, QObject *parent = nullptr);

    // Sends the input field's text with `attachments`. Returns the temporary
    // id of the optimistic row, or nothing when the message was refused
    // (busy or empty text; then nothing changes).
    std::optional<QString> sendMessage(const QList<Attachment> &attachments = {});

    // Whether a message or a task link is still on its way. The screen that
    // owns the sender keeps it alive until then, even when it closes.
    bool hasWorkInFlight() const noexcept { return m_inFlight > 0; }

    // The transcript attachment of an uploaded file.
    static ImageAttachment attachmentFor(const UploadedAttachmentResult &upload);

Q_SIGNALS:
    // The backend accepted the message.
    void messageDelivered(const QString &temporaryId, const std::optional<QString> &chatId);
    // The message did not go out; its text and files are handed back.
    void messageFailed(const QString &temporaryId, const QString &text, const QList<ChatMessageSender::Attachment> &attachments);
    // A new chat's task link ended (stored or not).
    void taskLinkFinished(const QString &taskId, bool linked);
    // Nothing is on its way any more.
    void allSettled();

private:
    struct Outgoing
    {
        QString temporaryId;
        QString text;
        QJsonObject payload;
        ChatBubbleDataPtr row;
        QList<Attachment> attachments;
        // Failed copies this message sends again.
        QList<ChatBubbleDataPtr> resends;
    };

    QCoro::Task<> upload(Outgoing outgoing, QString uploadChatId);
    QCoro::Task<> post(Outgoing outgoing);
    void onPosted(const Outgoing &outgoing, bool accepted, const std::optional<QString> &chatId);
    void setUpNewChat(const QString &chatId);
    void markFailed(const Outgoing &outgoing);
    QList<ChatBubbleDataPtr> takeFailedCopiesAmong(const QList<ChatBubbleDataPtr> &rows);
    void dropResentCopies(const Outgoing &outgoing);
    void settleUploadState();
    void finishOne();
    QCoro::Task<> linkTask(TaskItem task, QString chatId);

    QPointer<AppState> m_appState;
    QPointer<ChatConversationState> m_state;
    QPointer<ChatHistoryLoader> m_historyLoader;
    Services m_services;
    int m_inFlight = 0;
    // Rows that were not delivered and wait for their resend.
    QList<std::weak_ptr<ChatBubbleData>> m_failedCopies;
};
