#pragma once

#include "Features/Chat/ChatMember.h"
#include "Features/Chat/ChatMessageSender.h"
#include "Foundation/System/OneShotTimer.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class AppState;
struct InviteResponse;

// What the members list leans on; members left empty take the program's own.
struct ChatMembersServices
{
    OneShotTimerFactory makeTimer;
    std::function<QDateTime()> clock;
    ChatMessageSender::TaskLinker linkTaskToChat;
};

// What the members window shows and does: the member list of one chat or
// one project, loaded from the backend, and inviting one more person by
// e-mail. A chat invite may create the chat; the store and the task hear of
// the new chat even when the window has closed by then. Main thread only.
class ChatMembersModel : public QObject
{
    Q_OBJECT

public:
    using Services = ChatMembersServices;

    static constexpr std::chrono::milliseconds optimisticInviteDelay{5000};
    static constexpr std::chrono::milliseconds membersReloadDelay{800};

    static inline const QString invalidEmailText = QStringLiteral("Enter a valid e-mail address");

    // Project mode when `projectId` is given, chat mode otherwise. Nothing
    // is loaded before loadMembers().
    ChatMembersModel(AppState &appState, const QString &chatId, const std::optional<QString> &taskId,
                     const std::optional<QString> &projectId, Services services = {}, QObject *parent = nullptr);
    ~ChatMembersModel() override;

    bool isProjectMode() const noexcept { return m_projectId.has_value(); }
    // The chat listed; an invite that creates a chat replaces it.
    const QString &chatId() const noexcept { return m_chatId; }
    const std::optional<QString> &taskId() const noexcept { return m_taskId; }
    const std::optional<QString> &projectId() const noexcept { return m_projectId; }

    const QList<ChatMember> &members() const noexcept { return m_members; }
    bool isLoadingMembers() const noexcept { return m_isLoadingMembers; }
    // "1 member", "2 members"; empty for an empty list.
    QString countText() const;
    // The signed-in user's id, when known: their row gets "You".
    std::optional<QString> currentUserId() const;

    // The invite field.
    bool showInviteField() const noexcept { return m_showInviteField; }
    const QString &inviteEmail() const noexcept { return m_inviteEmail; }
    bool isInviting() const noexcept { return m_isInviting; }
    // The one line under the field telling what went wrong; empty when fine.
    const QString &inviteError() const noexcept { return m_inviteError; }
    void openInviteField();
    // Closes it; an invite under way goes on and its reply still counts.
    void closeInviteField();
    void setInviteEmail(const QString &text);

    // Loads the list: the project's (without the user), the chat's, or
    // none for a chat not created yet. Rows on screen the server does not
    // list stay after its rows.
    void loadMembers();
    // Checks the typed address and invites it.
    void sendInvite();
    // The window went away: its timers stop. Requests under way go on.
    void cancelTimers();

    bool hasScheduledReload() const { return m_pendingMembersReload->isActive(); }
    bool hasOptimisticTimer() const { return m_optimisticInvite->isActive(); }

    // Where a chat invite goes: the chat, else "task-<id>", else
    // "standalone-new" (the last two ask the backend for a new chat).
    static QString inviteTarget(const QString &chatId, const std::optional<QString> &taskId);
    // Whether the whole text looks like an e-mail address.
    static bool isValidEmail(const QString &email);

Q_SIGNALS:
    void membersChanged();
    void loadingChanged();
    // Field shown, its text, inviting or the error line changed.
    void inviteStateChanged();

private:
    void setLoading(bool loading);
    void setMembers(const QList<ChatMember> &members);
    void setInviting(bool inviting);
    void loadChatMembers();
    QCoro::Task<> loadProjectMembers(QString projectId);
    void handleChatInviteSuccess(const InviteResponse &response, const QString &fallbackEmail);
    void handleProjectInviteSuccess(const QString &email);
    void handleInviteFailure(const QString &email, const QString &typed, const QString &reason,
                             const std::optional<QString> &optimisticRowId);
    // The 5 s fallback; both answer the placeholder row they added, if any.
    std::optional<QString> optimisticTimeoutReached(const QString &email);
    std::optional<QString> handleOptimisticInvite(const QString &email);
    void finalizeInviteUI();
    void upsertMember(const ChatMember &member);
    void scheduleMembersReload();
    QDateTime now() const;

    // The effects of an invite that created a chat, which outlive the window.
    static void adoptNewChat(QPointer<AppState> appState, const std::optional<QString> &taskId,
                             const QString &chatId, ChatMessageSender::TaskLinker linkTaskToChat);
    static QCoro::Task<> linkTask(QPointer<AppState> appState, QString taskId, QString chatId,
                                  ChatMessageSender::TaskLinker linkTaskToChat);

    QPointer<AppState> m_appState;
    QString m_chatId;
    const std::optional<QString> m_taskId;
    const std::optional<QString> m_projectId;
    Services m_services;

    QList<ChatMember> m_members;
    bool m_isLoadingMembers = false;
    bool m_showInviteField = false;
    QString m_inviteEmail;
    bool m_isInviting = false;
    QString m_inviteError;
    std::unique_ptr<OneShotTimer> m_pendingMembersReload;
    std::unique_ptr<OneShotTimer> m_optimisticInvite;
};
