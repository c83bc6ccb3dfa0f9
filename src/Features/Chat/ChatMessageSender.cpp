/*
 * Sends the chat input's text as a message: sendMessage() checks the screen is free, places an
 * optimistic row and hands an Outgoing either to upload(), which posts once the files are stored,
 * or straight to post(). onPosted() settles the backend's answer, either marking the row failed or
 * removing the copies it resent, and for a newly created chat opens it and starts linkTask().
 * m_inFlight counts each message and each task link; finishOne() takes one off and emits
 * allSettled() at zero. m_failedCopies holds weak references to undelivered rows until the next
 * message sent into the same transcript claims them as its resends.
 */
#include "Features/Chat/ChatMessageSender.h"

#include "API/Backend/MessageRoutes.h"
#include "API/Backend/ResultOf.h"
#include "API/Backend/UploadedAttachmentResult.h"
#include "API/Database/SupabaseService.h"
#include "AppState/AppState.h"
#include "Features/Chat/ChatConversationState.h"
#include "Features/Chat/ChatHistoryLoader.h"
#include "Foundation/Errors/KestrinError.h"
#include "Foundation/Logging/Logger.h"
#include "KestrinShared/Models/UuidText.h"
#include "Utilities/Extensions/AppMentionParser.h"
#include "Utilities/Notifications/NotificationCenter.h"
#include "Utilities/Notifications/NotificationNames.h"

#include <QCoro/QCoroTimer>
#include <QJsonArray>
#include <QScopeGuard>
#include <QVariantMap>

#include <chrono>
#include <memory>
#include <utility>

using namespace Qt::StringLiterals;

ChatMessageSender::ChatMessageSender(AppState &appState, ChatConversationState &state,
                                     ChatHistoryLoader *historyLoader, Services services, QObject *parent)
    : QObject(parent)
    , m_appState(&appState)
    , m_state(&state)
    , m_historyLoader(historyLoader)
    , m_services(std::move(services))
{
    // The default extractor keeps only the `apps` part of AppMentionParser's result.
    if (!m_services.extractMentions)
        m_services.extractMentions = [](const QString &text, const QList<AppItem> &apps) {
            return AppMentionParser::extractMentions(text, apps).apps;
        };
    if (!m_services.linkTaskToChat) {
        // The default linker goes through SupabaseService's shared instance.
        m_services.linkTaskToChat = [](QString taskId, QString chatId) {
            return SupabaseService::shared().updateTaskChatId(std::move(taskId), std::move(chatId));
        };
    }
}

std::optional<QString> ChatMessageSender::sendMessage(const QList<Attachment> &attachments)
{
    // Either object may be gone by now, so both are checked before anything is touched.
    if (!m_appState || !m_state)
        return std::nullopt;
    // A cooking indicator, app-wide processing or an upload under way each refuse the message, so
    // only one message is being prepared at a time.
    if (m_state->showCookingMessage() || m_appState->isProcessing() || m_state->isUploadingDocuments()) {
        KLOG_DEBUG(Chat, u"Attempted to send message while processing or uploading"_s);
        return std::nullopt;
    }
    // The trimmed text is what is sent and shown, while the mention search below reads the field
    // as typed.
    const QString text = m_state->messageText().trimmed();
    if (text.isEmpty()) {
        KLOG_DEBUG(Chat, u"Attempted to send empty message"_s);
        return std::nullopt;
    }

    const QStringList mentions = m_services.extractMentions(m_state->messageText(), m_appState->availableApps());
    if (!mentions.isEmpty())
        KLOG_INFO(Chat, u"Detected app mentions: "_s + mentions.join(u", "_s));

    ChatBubbleData::Attachments localAttachments;
    if (!attachments.isEmpty()) {
        QList<ImageAttachment> list;
        // Before upload each file is shown from its local URL under its upper-cased, brace-free
        // uuid and typed "image"; on a successful upload attachmentFor() results replace these.
        for (const Attachment &file : attachments)
            list.append(ImageAttachment(file.id.toString(QUuid::WithoutBraces).toUpper(), file.fileUrl.toString(), u"image"_s,
                                        std::nullopt)
                            .withFileName(file.fileUrl.fileName()));
        localAttachments = list;
    }

    Outgoing outgoing;
    // For example "temp-" followed by an upper-case uuid; the same id goes out as
    // client_message_id, so the row and the request can be matched.
    outgoing.temporaryId = temporaryIdPrefix + makeUpperCaseUuid();
    outgoing.text = text;
    outgoing.attachments = attachments;
    const std::optional<User> &user = m_appState->currentUser();
    const std::optional<QString> userId = user ? user->userId() : std::nullopt;
    outgoing.row = std::make_shared<ChatBubbleData>(outgoing.temporaryId, text, true, QDateTime::currentDateTimeUtc(),
                                                    false, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                                    userId, localAttachments);

    const QString sendChatId = m_state->sendChatId();
    // An empty send id means the chat does not exist yet: the row goes into the transcript on
    // screen, which is created when absent.
    if (!sendChatId.isEmpty()) {
        m_appState->appendMessage(outgoing.row, sendChatId);
        m_appState->registerKnownChat(sendChatId);
    } else {
        if (!m_appState->chatMessages())
            m_appState->setChatMessages(QList<ChatBubbleDataPtr>());
        m_appState->chatMessages()->append(outgoing.row);
    }
    // Failed copies in the transcript this message joins are what it resends.
    outgoing.resends = takeFailedCopiesAmong(sendChatId.isEmpty() ? m_appState->chatMessages()->rows()
                                                                  : m_appState->cachedMessages(sendChatId));
    const qsizetype shown = m_appState->chatMessages() ? m_appState->chatMessages()->size() : 0;
    KLOG_INFO(Chat, u"✅ Added optimistic message with temp ID %1, now have %2 messages"_s.arg(outgoing.temporaryId)
                        .arg(shown));
    KLOG_INFO(Chat, u"🍳 Starting cooking timer for new message"_s);
    // The indicator starts before any request; markFailed() ends it early.
    m_state->startCookingTimer(ChatConversationState::cookingDuration);

    outgoing.payload.insert(u"content"_s, text);
    outgoing.payload.insert(u"type"_s, u"text"_s);
    outgoing.payload.insert(u"client_message_id"_s, outgoing.temporaryId);
    if (!mentions.isEmpty())
        outgoing.payload.insert(u"allowed_apps"_s, QJsonArray::fromStringList(mentions));

    // The field empties as soon as the message is accepted; a failure gives
    // the text back.
    m_state->setMessageText(QString());
    KLOG_DEBUG(Chat, u"Cleared message input field, attachments, and reset input height"_s);

    // Copied out because `outgoing` is moved into upload() or post() next.
    const QString temporaryId = outgoing.temporaryId;
    // One count per message; every exit of upload(), post() and onPosted() gives it back through
    // finishOne().
    ++m_inFlight;
    if (!attachments.isEmpty()) {
        QString uploadChatId = sendChatId;
        // Files for a chat not yet created are filed under the user's id, or "general" when no
        // user is signed in.
        if (uploadChatId.isEmpty())
            uploadChatId = userId.value_or(u"general"_s);
        KLOG_INFO(Upload, u"Uploading %1 documents to backend"_s.arg(attachments.size()));
        KLOG_INFO(Upload, u"🔄 Setting upload state to true"_s);
        // Stays on until settleUploadState(), whether the upload succeeds or fails.
        m_state->setIsUploadingDocuments(true);
        upload(std::move(outgoing), uploadChatId);
    } else {
        post(std::move(outgoing));
    }
    return temporaryId;
}

ImageAttachment ChatMessageSender::attachmentFor(const UploadedAttachmentResult &upload)
{
    // "image/png" gives "image"; "application/pdf" or a missing MIME type gives "file".
    const bool isImage = upload.mimeType() && upload.mimeType()->startsWith(u"image/"_s);
    const ImageAttachment stored(upload.documentId(), upload.signedURL(), isImage ? u"image"_s : u"file"_s,
                                 std::nullopt);
    // The stored copy's address names it by its storage id; the user knows it by the name they picked.
    return upload.originalFilename().isEmpty() ? stored : stored.withFileName(upload.originalFilename());
}

QCoro::Task<> ChatMessageSender::upload(Outgoing outgoing, QString uploadChatId)
{
    // From the next turn of the event loop: a file refused at once would
    // otherwise fail the message inside sendMessage(), before the screen has
    // emptied its queue, and the files handed back would be emptied with it.
    QPointer<ChatMessageSender> starting(this);
    QCoro::Task<> nextTurn = QCoro::sleepFor(std::chrono::milliseconds(0));
    co_await std::move(nextTurn);
    if (!starting)
        co_return;

    QList<QUrl> fileURLs;
    for (const Attachment &file : std::as_const(outgoing.attachments))
        fileURLs.append(file.fileUrl);
    KLOG_INFO(Upload, u"⏳ Starting document upload..."_s);

    // Guards the code after the await: if the sender was destroyed while uploading, nothing of it
    // is touched.
    QPointer<ChatMessageSender> self(this);
    QCoro::Task<BackendResult<QList<UploadedAttachmentResult>>> uploading =
        resultOf(MessageRoutes::uploadDocuments(fileURLs, uploadChatId));
    const BackendResult<QList<UploadedAttachmentResult>> result = co_await std::move(uploading);
    if (!self)
        co_return;
    if (!result.isSuccess()) {
        KLOG_ERROR(Upload, u"❌ Failed to upload documents: "_s + result.errorDescription());
        // Each handed-back file carries the error text, so messageFailed() tells the screen why.
        for (Attachment &file : outgoing.attachments)
            file.uploadError = result.errorDescription();
        // Cleared before markFailed() so the screen is no longer busy when it gets the message
        // back.
        settleUploadState();
        // Sending without the files the user attached would answer a
        // different question; the message waits for another try.
        markFailed(outgoing);
        finishOne();
        co_return;
    }
    const QList<UploadedAttachmentResult> &uploaded = result.value();
    KLOG_INFO(Upload, u"✅ Successfully uploaded %1 documents"_s.arg(uploaded.size()));
    QList<ImageAttachment> attachments;
    // An empty upload list posts without document_ids and leaves the local attachments on the row.
    if (!uploaded.isEmpty()) {
        QJsonArray documentIds;
        for (const UploadedAttachmentResult &file : uploaded) {
            documentIds.append(file.documentId());
            attachments.append(attachmentFor(file));
        }
        outgoing.payload.insert(u"document_ids"_s, documentIds);
        KLOG_INFO(Upload, u"Added %1 document IDs to message"_s.arg(documentIds.size()));
    }
    settleUploadState();
    if (!attachments.isEmpty())
        outgoing.row->setImageAttachments(attachments);
    QCoro::Task<> posting = post(std::move(outgoing));
    co_await std::move(posting);
}

QCoro::Task<> ChatMessageSender::post(Outgoing outgoing)
{
    // Read when the request is made, which for a message with files is after the upload finished,
    // not when it was typed.
    const QString chatId = m_state->sendChatId();
    if (!chatId.isEmpty())
        outgoing.payload.insert(u"chat_id"_s, chatId);
    KLOG_INFO(Chat, u"Sending message (length: %1 chars) with temp ID %2 to chat: %3"_s.arg(outgoing.text.size())
                        .arg(outgoing.temporaryId, chatId.isEmpty() ? u"new chat"_s : chatId));

    QPointer<ChatMessageSender> self(this);
    QCoro::Task<BackendResult<std::optional<QString>>> sending = resultOf(MessageRoutes::sendMessage(outgoing.payload));
    const BackendResult<std::optional<QString>> result = co_await std::move(sending);
    if (!self)
        co_return;
    const bool accepted = result.isSuccess();
    // Without the state objects the answer cannot be applied; only the in-flight count is settled.
    if (m_appState && m_state)
        onPosted(outgoing, accepted, accepted ? result.value() : std::nullopt);
    else
        finishOne();
}

void ChatMessageSender::onPosted(const Outgoing &outgoing, bool accepted, const std::optional<QString> &chatId)
{
    // finishOne() runs on every return below, including the early ones for failure and for no chat
    // id.
    const auto settled = qScopeGuard([this] { finishOne(); });
    const QString effectiveChatId = m_state->effectiveChatId();
    KLOG_INFO(Chat, u"BackendRoutes.sendMessage completion called - success: %1, receivedChatId: %2, currentChatId: %3"_s
                        .arg(accepted ? u"true"_s : u"false"_s, chatId.value_or(u"nil"_s), effectiveChatId));
    if (!accepted) {
        KLOG_ERROR(Chat, u"Failed to send message"_s);
        markFailed(outgoing);
        return;
    }
    KLOG_INFO(Chat, u"Message sent successfully"_s);
    // Done before the signal, so the screen sees only the delivered copy.
    dropResentCopies(outgoing);
    Q_EMIT messageDelivered(outgoing.temporaryId, chatId);
    // The message went out, but with no id there is no new chat to open or link.
    if (!chatId || chatId->isEmpty()) {
        KLOG_WARNING(Chat, u"No chat ID received in response"_s);
        return;
    }
    KLOG_INFO(Chat, u"Received chat ID: "_s + *chatId);
    // A message to a chat that already existed opens nothing, even when the
    // screen has moved on to a new chat in the meantime.
    if (!effectiveChatId.isEmpty() || outgoing.payload.contains(u"chat_id"_s)) {
        KLOG_INFO(Chat, u"Already have chat ID: "_s + effectiveChatId);
        return;
    }
    KLOG_INFO(Chat, u"New chat created with ID: "_s + *chatId);
    // The user may have left this chat for another new one before it had its
    // id: then it opens nothing (its history loads when it is chosen).
    const bool stillShown = m_appState->chatMessages() && m_appState->chatMessages()->rows().contains(outgoing.row);

    // Which task waited for this chat, read before the new chat is set up.
    std::optional<TaskItem> task = m_appState->pendingTaskForChat();
    // Without a pending task the screen's own task id is looked up in the store's tasks.
    if (!task && m_state->taskId()) {
        const auto found = m_appState->tasks().constFind(*m_state->taskId());
        if (found != m_appState->tasks().constEnd())
            task = *found;
    }

    if (stillShown)
        setUpNewChat(*chatId);
    else
        KLOG_INFO(Chat, u"The screen has moved on; the new chat is not opened"_s);

    if (task) {
        KLOG_INFO(Chat, u"Associating task %1 with new chat %2"_s.arg(task->taskId(), *chatId));
        // Not awaited: linkTask() adds its own in-flight count before its first wait, so the scope
        // guard's finishOne() cannot reach zero while the link is still on its way.
        linkTask(*task, *chatId);
        const std::optional<TaskItem> &pending = m_appState->pendingTaskForChat();
        // Cleared only when it still names this task, so a pending task set meanwhile for another
        // chat survives.
        if (pending && pending->taskId() == task->taskId())
            m_appState->setPendingTaskForChat(std::nullopt);
    } else {
        KLOG_INFO(Chat, u"Creating standalone chat, not associated with any task"_s);
    }
    KLOG_INFO(Chat, u"🚀 Chat created with ID: %1, SSE connection already started"_s.arg(*chatId));
}

void ChatMessageSender::setUpNewChat(const QString &chatId)
{
    // The selection is set only for a screen with no chat of its own; the active chat and the
    // loaded id are always switched to the new chat.
    if (m_state->chatId().isEmpty())
        m_appState->setSelectedChatId(chatId);
    KLOG_INFO(Chat, u"Starting SSE connection immediately for new chat: "_s + chatId);
    m_appState->setActiveChat(chatId);
    m_state->setCurrentlyLoadedChatId(chatId);
    if (m_historyLoader)
        m_historyLoader->fetchChatMessages(false);
}

void ChatMessageSender::settleUploadState()
{
    KLOG_INFO(Upload, u"🔄 Setting upload state to false"_s);
    if (m_state)
        m_state->setIsUploadingDocuments(false);
}

void ChatMessageSender::finishOne()
{
    // A call at zero does nothing and emits nothing. With two in flight, the first call goes 2→1
    // quietly and the second goes 1→0 and emits allSettled().
    if (m_inFlight > 0 && --m_inFlight == 0)
        Q_EMIT allSettled();
}

QList<ChatBubbleDataPtr> ChatMessageSender::takeFailedCopiesAmong(const QList<ChatBubbleDataPtr> &rows)
{
    QList<ChatBubbleDataPtr> shown;
    // Expired references are dropped; rows found in `rows` are moved to the result; the rest stay
    // for a later message in their own chat. With failed rows A (chat 1) and B (chat 2) and rows
    // from chat 1, A is returned and B stays.
    for (auto copy = m_failedCopies.begin(); copy != m_failedCopies.end();) {
        const ChatBubbleDataPtr row = copy->lock();
        if (!row) {
            copy = m_failedCopies.erase(copy);
        } else if (rows.contains(row)) {
            shown.append(row);
            copy = m_failedCopies.erase(copy);
        } else {
            ++copy;
        }
    }
    return shown;
}

void ChatMessageSender::dropResentCopies(const Outgoing &outgoing)
{
    if (!m_appState)
        return;
    // These rows were taken from m_failedCopies when this message was sent, so each is removed
    // exactly once.
    for (const ChatBubbleDataPtr &copy : outgoing.resends)
        m_appState->removeMessage(copy);
    if (!outgoing.resends.isEmpty())
        KLOG_INFO(Chat, u"Removed %1 undelivered copies sent again as %2"_s.arg(outgoing.resends.size())
                            .arg(outgoing.temporaryId));
}

void ChatMessageSender::markFailed(const Outgoing &outgoing)
{
    // The order matters: the newest row is marked and remembered, older copies go, cooking stops,
    // the text is restored if the field is empty, then the screen hears of it.
    outgoing.row->setSendFailed(true);
    // Failed again: the newest copy alone stands for the message.
    dropResentCopies(outgoing);
    m_failedCopies.append(outgoing.row);
    m_state->endCooking();
    // Only into an empty field: never overwrite what the user typed since.
    if (m_state->messageText().isEmpty())
        m_state->setMessageText(outgoing.text);
    Q_EMIT messageFailed(outgoing.temporaryId, outgoing.text, outgoing.attachments);
}

QCoro::Task<> ChatMessageSender::linkTask(TaskItem task, QString chatId)
{
    // Nobody awaits this task: it keeps its own errors.
    QPointer<ChatMessageSender> self(this);
    // Counted before the first wait, so hasWorkInFlight() stays true until this link ends.
    ++m_inFlight;
    const QString taskId = task.taskId();
    QCoro::Task<BackendResult<bool>> request = resultOf(m_services.linkTaskToChat(taskId, chatId));
    const BackendResult<bool> outcome = co_await std::move(request);
    // Three outcomes: a request error, success answering false, or success answering true; only
    // the last stores the link.
    const bool failedWithError = !outcome.isSuccess();
    const bool linked = outcome.isSuccess() && outcome.value();
    // Logged even when the sender is gone, since the error is otherwise lost.
    if (failedWithError)
        KLOG_ERROR(Chat, u"Failed to associate task with chat: "_s + outcome.errorDescription());
    if (!self)
        co_return;
    if (linked && self->m_appState) {
        KLOG_INFO(Chat, u"Successfully associated task %1 with chat %2"_s.arg(taskId, chatId));
        // The store changes its own entry, so changes made while the link was
        // in flight stay; a task it lacks is stored as this screen knew it.
        if (!self->m_appState->setTaskChatId(taskId, chatId)) {
            task.setChatId(chatId);
            self->m_appState->upsertTask(task);
        }
        // Listeners get the task and its new chat in the notification's map.
        NotificationCenter::defaultCenter().post(NotificationNames::taskChatIdUpdated, nullptr,
                                                 QVariantMap{{u"taskId"_s, taskId}, {u"chatId"_s, chatId}});
    } else if (!linked && !failedWithError) {
        KLOG_ERROR(Chat, u"Failed to associate task with chat"_s);
    }
    // Reached for every outcome while the sender lives, so each started link both signals and
    // gives back its count.
    Q_EMIT self->taskLinkFinished(taskId, linked);
    self->finishOne();
}
