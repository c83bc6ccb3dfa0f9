/*
 * Holds the chat screen's view state and emits each change signal only when its value really
 * changes. The cooking indicator is driven by one single-shot timer. startCookingTimer restarts
 * the timer and raises the flag, and either endCooking or the timeout lowers it again. Moving away
 * from one chat id, or from one loaded chat id, to another ends cooking first; setChatId emits no
 * signal of its own.
 */
#include "Features/Chat/ChatConversationState.h"

#include "Foundation/Logging/Logger.h"

ChatConversationState::ChatConversationState(QObject *parent)
    : QObject(parent)
{
    m_cookingTimer.setSingleShot(true);
    connect(&m_cookingTimer, &QTimer::timeout, this, &ChatConversationState::onCookingTimerFired);
}

void ChatConversationState::setChatId(const QString &chatId)
{
    if (m_chatId == chatId)
        return;
    // Only leaving a non-empty id ends cooking; setting the first id leaves a running indicator
    // alone.
    if (!m_chatId.isEmpty())
        endCooking();
    m_chatId = chatId;
}

void ChatConversationState::setCurrentlyLoadedChatId(const QString &chatId)
{
    if (m_currentlyLoadedChatId == chatId)
        return;
    if (!m_currentlyLoadedChatId.isEmpty())
        endCooking();
    m_currentlyLoadedChatId = chatId;
    Q_EMIT currentlyLoadedChatIdChanged();
}

QString ChatConversationState::effectiveChatId() const
{
    // A screen-supplied source overrides both stored ids. Without one, for example, a chatId of "
    // " and a loaded id of "abc" give "abc", because a chatId of only whitespace counts as empty.
    if (m_effectiveChatIdSource)
        return m_effectiveChatIdSource();
    const QString trimmed = m_chatId.trimmed();
    return trimmed.isEmpty() ? m_currentlyLoadedChatId.trimmed() : trimmed;
}

QString ChatConversationState::sendChatId() const
{
    // Here the loaded chat wins over effectiveChatId, the reverse of effectiveChatId's own
    // fallback order.
    const QString loaded = m_currentlyLoadedChatId.trimmed();
    return loaded.isEmpty() ? effectiveChatId() : loaded;
}

void ChatConversationState::setMessageText(const QString &text)
{
    if (m_messageText == text)
        return;
    m_messageText = text;
    Q_EMIT messageTextChanged();
}

void ChatConversationState::setIsUploadingDocuments(bool uploading)
{
    if (m_isUploadingDocuments == uploading)
        return;
    m_isUploadingDocuments = uploading;
    Q_EMIT isUploadingDocumentsChanged();
}

void ChatConversationState::startCookingTimer(std::chrono::milliseconds timeout)
{
    m_cookingTimer.stop();
    // The timeout is kept only so the expiry log line can report it.
    m_cookingTimeout = timeout;
    setShowCookingMessage(true);
    m_cookingTimer.start(timeout);
}

void ChatConversationState::endCooking()
{
    m_cookingTimer.stop();
    setShowCookingMessage(false);
}

void ChatConversationState::onCookingTimerFired()
{
    // The flag check makes the timeout a no-op once another path has already lowered the
    // indicator.
    if (!m_showCookingMessage)
        return;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(m_cookingTimeout).count();
    KLOG_INFO(Chat, QStringLiteral("⏱️ Cooking timer expired after %1 seconds").arg(seconds));
    setShowCookingMessage(false);
}

void ChatConversationState::setShowCookingMessage(bool show)
{
    if (m_showCookingMessage == show)
        return;
    m_showCookingMessage = show;
    Q_EMIT showCookingMessageChanged();
}
