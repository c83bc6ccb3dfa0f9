#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

// The chat screen's own view state that the history fetch and the send path
// act on: which chat it shows, the text in the input field, whether files
// are uploading and the "cooking" indicator with its one-shot timer. The
// screen owns one and redraws from its change signals. Main thread only.
class ChatConversationState : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString messageText READ messageText WRITE setMessageText NOTIFY messageTextChanged)
    Q_PROPERTY(bool showCookingMessage READ showCookingMessage NOTIFY showCookingMessageChanged)
    Q_PROPERTY(bool isUploadingDocuments READ isUploadingDocuments WRITE setIsUploadingDocuments NOTIFY
                   isUploadingDocumentsChanged)
    Q_PROPERTY(QString currentlyLoadedChatId READ currentlyLoadedChatId WRITE setCurrentlyLoadedChatId NOTIFY
                   currentlyLoadedChatIdChanged)

public:
    static constexpr std::chrono::seconds cookingDuration{60};

    explicit ChatConversationState(QObject *parent = nullptr);

    // The chat and task the screen was opened with (may be empty).
    const QString &chatId() const noexcept { return m_chatId; }
    void setChatId(const QString &chatId);
    const std::optional<QString> &taskId() const noexcept { return m_taskId; }
    void setTaskId(const std::optional<QString> &taskId) { m_taskId = taskId; }

    // The chat whose history the screen shows now. Moving to another chat
    // ends cooking: the indicator belongs to the chat that was answering.
    const QString &currentlyLoadedChatId() const noexcept { return m_currentlyLoadedChatId; }
    void setCurrentlyLoadedChatId(const QString &chatId);

    // The chat the screen stands for. The screen supplies its own rule (its
    // task's chat, or the selected chat); without one it is the screen's
    // chat when it has one, else the one loaded last.
    QString effectiveChatId() const;
    void setEffectiveChatIdSource(std::function<QString()> source) { m_effectiveChatIdSource = std::move(source); }
    // Where the next message goes; empty means it starts a new chat.
    QString sendChatId() const;

    const QString &messageText() const noexcept { return m_messageText; }
    void setMessageText(const QString &text);

    bool isUploadingDocuments() const noexcept { return m_isUploadingDocuments; }
    void setIsUploadingDocuments(bool uploading);

    bool showCookingMessage() const noexcept { return m_showCookingMessage; }
    // Shows the indicator for `timeout`; a new call replaces the running timer.
    void startCookingTimer(std::chrono::milliseconds timeout);
    // Ends the indicator at once (an agent row arrived, the send failed, the
    // screen went away or switched chats).
    void endCooking();
    bool isCookingTimerActive() const { return m_cookingTimer.isActive(); }

Q_SIGNALS:
    void messageTextChanged();
    void showCookingMessageChanged();
    void isUploadingDocumentsChanged();
    void currentlyLoadedChatIdChanged();

private:
    void onCookingTimerFired();
    void setShowCookingMessage(bool show);

    QString m_chatId;
    std::optional<QString> m_taskId;
    std::function<QString()> m_effectiveChatIdSource;
    QString m_currentlyLoadedChatId;
    QString m_messageText;
    bool m_isUploadingDocuments = false;
    bool m_showCookingMessage = false;
    std::chrono::milliseconds m_cookingTimeout{0};
    QTimer m_cookingTimer;
};
