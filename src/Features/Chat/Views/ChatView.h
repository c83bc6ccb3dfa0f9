#pragma once

#include "API/Backend/ChatMembersResponse.h"
#include "Features/Chat/ChatMembersModel.h"
#include "Features/Chat/ChatMessageSender.h"
#include "Features/Chat/Views/ChatMembersPopover.h"
#include "KestrinShared/Models/AppItem.h"
#include "Foundation/System/OneShotTimer.h"
#include "Transcription/Transcriber.h"
#include "Utilities/Extensions/AppSuggestion.h"

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class AppState;
class AppMentionSuggestionView;
class AttachmentQueue;
class ChatAudioRecorder;
class ChatConversationState;
class ChatHistoryLoader;
class ChatInputBar;
class ChatNavigationBar;
class ChatTimelineView;
class ChatTranscript;
class DragAndDropOverlay;
class FadeTransition;
class LoadingSpinner;
class PlanningBubble;
class QLabel;
class QScrollArea;
class QTimer;

// The conversation screen: one chat's timeline with the plan and the
// "cooking" indicator under it, the composer at the foot and, on the chat
// tab, a navigation bar. The rows and tool steps live in the store; the
// screen decides which chat is active, when history is fetched, when the
// cooking indicator runs and where the scroll position goes.
class ChatView : public QWidget
{
    Q_OBJECT

public:
    // What the screen leans on; members left empty take the program's own.
    struct Services
    {
        ChatMessageSender::Services sender;
        std::function<QDateTime()> clock;
        // Makes the speech-to-text client of each dictation; without one the
        // microphone button stays hidden.
        TranscriberFactory makeTranscriber;
        // The dictation's wait after a stop runs on these; empty: real timers.
        OneShotTimerFactory makeDictationTimer;
        // The members window's timers and task link (the sender's link when empty).
        ChatMembersModel::Services members;
    };

    // `chatId`: the chat to show when the host knows it. `taskId`: the task
    // whose chat is shown. Without either, the screen follows the store's
    // selected chat.
    ChatView(AppState &appState, const std::optional<QString> &chatId, bool showNavBar,
             const std::optional<QString> &taskId, Services services = {}, QWidget *parent = nullptr);
    ~ChatView() override;

    // The chat the screen stands for now; empty while it waits for a chat.
    QString effectiveChatId() const;
    // The rule behind it: the given chat, else the task's chat, else the
    // selected chat.
    static QString effectiveChatIdFor(const AppState &appState, const std::optional<QString> &chatId,
                                      const std::optional<QString> &taskId);

    // Sends the composer's text with the queued attachments; false when the
    // message was refused (empty, or the agent or an upload is busy).
    bool sendMessage();

    // The parts tests and hosts reach for.
    ChatConversationState &conversationState() const noexcept { return *m_state; }
    ChatInputBar *inputBar() const noexcept { return m_inputBar; }
    ChatTimelineView *timeline() const noexcept { return m_timeline; }
    QScrollArea *scrollArea() const noexcept { return m_scrollArea; }
    ChatNavigationBar *navigationBar() const noexcept { return m_navigationBar; }
    AttachmentQueue &attachmentQueue() const noexcept { return *m_queue; }
    ChatAudioRecorder &audioRecorder() const noexcept { return *m_audioRecorder; }
    // "No messages yet": the chat has no rows and none are loading.
    bool isShowingEmptyState() const;
    // Whether new rows keep the view at the bottom (the reader is there).
    bool followsBottom() const noexcept { return m_followsBottom; }
    bool isShowingRefreshOverlay() const;
    // Nothing is pending in the conversation: the timeline has built what
    // is on screen and the margin above it, and no scroll to the bottom waits.
    bool isSettled() const;
    bool isShowingCookingIndicator() const;
    bool isShowingPlanningBubble() const;
    bool isDraggingOver() const noexcept { return m_isDraggingOver; }
    const QList<ChatMembersResponse::MemberData> &chatMembers() const noexcept { return m_chatMembers; }
    const std::optional<QString> &editingFieldId() const noexcept { return m_editingFieldId; }
    bool isShowingAppSuggestions() const noexcept { return m_showAppSuggestions; }
    const QList<AppSuggestion> &appSuggestions() const noexcept { return m_appSuggestions; }
    AppMentionSuggestionView *suggestionView() const;
    // The members window while it is open.
    ChatMembersPopover *membersPopover() const;
    // The person suggestion made from a chat member.
    static AppSuggestion personSuggestion(const ChatMembersResponse::MemberData &member);
    // The mention list for `query`: the members but the user whose name or
    // address holds it, then the apps that match, disconnected ones too.
    static QList<AppSuggestion> mentionSuggestions(const QString &query,
                                                   const QList<ChatMembersResponse::MemberData> &members,
                                                   const std::optional<QString> &myId, const QList<AppItem> &apps);
    void setEditingFieldId(const std::optional<QString> &fieldId);

    static constexpr int scrollDelayMs = 100;
    static constexpr int autoSendDelayMs = 200;
    // How near the bottom counts as at the bottom.
    static constexpr int followBottomSlackPx = 8;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildLayout();
    void connectStore();
    void followTranscript();
    void onRowCountChanged();
    void refreshStatusViews();
    void syncComposer();

    void handleScrollViewAppear();
    void handleChatInitialization();
    void handleChatIdChange(const QString &newChatId);
    void checkForRecentActivity();
    void handleMessageCountChange(qsizetype oldCount, qsizetype newCount);
    void handleDisappear();
    void loadAvailableApps();
    void loadChatMembers();
    void toggleMembersPopover();
    void toggleVoiceInput();
    void handleTextChange(const QString &text, int position);
    void insertAppMention(const AppSuggestion &suggestion);
    void showAppSuggestions(const QList<AppSuggestion> &suggestions);
    void hideAppSuggestions();
    void dismissAppSuggestions();
    void closeSuggestionList();
    void placeSuggestionView();
    void takeDictation();

    void scrollToBottomLater();
    void scrollToBottom();
    void onTimelineLaidOut();
    void fillAboveViewport();
    // Tells the timeline which part of it is on screen.
    void showTimelineNearView();
    void setDraggingOver(bool dragging);
    void onSendRequested(const QString &text);
    void onMessageFailed(const QList<ChatMessageSender::Attachment> &attachments);
    QDateTime now() const;
    qsizetype rowCount() const;

    AppState &m_appState;
    const std::optional<QString> m_chatId;
    const bool m_showNavBar;
    const std::optional<QString> m_taskId;
    std::function<QDateTime()> m_clock;
    ChatMembersModel::Services m_membersServices;

    ChatConversationState *m_state;
    AttachmentQueue *m_queue;
    ChatHistoryLoader *m_historyLoader;
    ChatMessageSender *m_sender;
    ChatAudioRecorder *m_audioRecorder;
    QString m_recordingBaseText;

    ChatNavigationBar *m_navigationBar = nullptr;
    QWidget *m_conversationArea = nullptr;
    QScrollArea *m_scrollArea = nullptr;
    QLabel *m_emptyState = nullptr;
    ChatTimelineView *m_timeline = nullptr;
    QWidget *m_planningHost = nullptr;
    PlanningBubble *m_planningBubble = nullptr;
    LoadingSpinner *m_cookingIndicator = nullptr;
    QTimer *m_scrollToBottomTimer = nullptr;
    QWidget *m_refreshOverlay = nullptr;
    FadeTransition *m_refreshFade = nullptr;
    ChatInputBar *m_inputBar = nullptr;
    DragAndDropOverlay *m_dropOverlay = nullptr;
    FadeTransition *m_dropFade = nullptr;
    QPointer<ChatMembersPopover> m_membersPopover;
    QPointer<AppMentionSuggestionView> m_suggestionView;

    QPointer<ChatTranscript> m_followedTranscript;
    qsizetype m_rowCount = 0;
    std::optional<QString> m_editingFieldId;
    QList<ChatMembersResponse::MemberData> m_chatMembers;
    int m_cursorPosition = 0;
    bool m_showAppSuggestions = false;
    QList<AppSuggestion> m_appSuggestions;
    bool m_isDraggingOver = false;
    bool m_appeared = false;
    bool m_followsBottom = true;
    // Kept while entries go in above those on screen, when the reader is not at the bottom.
    std::optional<int> m_distanceFromBottom;
};
