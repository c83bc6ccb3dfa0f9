/*
 * Drives the members window of one chat or project: it loads the member list, holds the invite
 * field's text, error and busy flag, and sends invitations. A load goes to the project routes when
 * a project id is set, else to the chat routes, and the result is merged into the rows on screen.
 * An invite starts a fallback timer that, if the reply is still out, shows an optimistic
 * placeholder. Success puts in a backend row or a pending placeholder and schedules a reload;
 * failure removes the placeholder and restores the typed text with an error. A chat invite reply
 * can carry a new chat id, which is selected in the app state and linked to the task.
 */
#include "Features/Chat/ChatMembersModel.h"

#include "API/Backend/ChatRoutes.h"
#include "API/Backend/ProjectRoutes.h"
#include "API/Backend/ResultOf.h"
#include "API/Database/SupabaseService.h"
#include "AppState/AppState.h"
#include "Foundation/Errors/KestrinError.h"
#include "Foundation/Logging/Logger.h"
#include "Foundation/System/QtOneShotTimer.h"
#include "Utilities/Notifications/NotificationCenter.h"
#include "Utilities/Notifications/NotificationNames.h"

#include <QRegularExpression>
#include <QUuid>

#include <exception>

using namespace Qt::StringLiterals;

ChatMembersModel::ChatMembersModel(AppState &appState, const QString &chatId, const std::optional<QString> &taskId,
                                   const std::optional<QString> &projectId, Services services, QObject *parent)
    : QObject(parent)
    , m_appState(&appState)
    , m_chatId(chatId)
    , m_taskId(taskId)
    , m_projectId(projectId)
    , m_services(std::move(services))
{
    // Both timers are made once here, so every later start and cancel acts on the same two
    // objects.
    if (!m_services.makeTimer)
        m_services.makeTimer = QtOneShotTimer::factory();
    m_pendingMembersReload = m_services.makeTimer();
    m_optimisticInvite = m_services.makeTimer();
    if (!m_services.clock)
        m_services.clock = [] { return QDateTime::currentDateTimeUtc(); };
    if (!m_services.linkTaskToChat) {
        m_services.linkTaskToChat = [](QString taskId, QString chatId) {
            return SupabaseService::shared().updateTaskChatId(std::move(taskId), std::move(chatId));
        };
    }
}

ChatMembersModel::~ChatMembersModel() = default;

QString ChatMembersModel::countText() const
{
    if (m_members.isEmpty())
        return {};
    // An empty list gives no text at all rather than "0 members".
    return m_members.size() == 1 ? u"1 member"_s : u"%1 members"_s.arg(m_members.size());
}

std::optional<QString> ChatMembersModel::currentUserId() const
{
    if (!m_appState || !m_appState->currentUser())
        return std::nullopt;
    return m_appState->currentUser()->userId();
}

// With no chat yet, the invite names the task as "task-<id>", or "standalone-new" when there is no
// task either.
QString ChatMembersModel::inviteTarget(const QString &chatId, const std::optional<QString> &taskId)
{
    if (!chatId.isEmpty())
        return chatId;
    if (taskId)
        return u"task-"_s + *taskId;
    return u"standalone-new"_s;
}

bool ChatMembersModel::isValidEmail(const QString &email)
{
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(u"[A-Z0-9a-z._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,}"_s));
    return pattern.match(email).hasMatch();
}

// MARK: - The invite field

void ChatMembersModel::openInviteField()
{
    if (m_showInviteField)
        return;
    m_showInviteField = true;
    Q_EMIT inviteStateChanged();
}

void ChatMembersModel::closeInviteField()
{
    // The text and error are cleared, so reopening starts blank; the busy flag is left as it is.
    m_showInviteField = false;
    m_inviteEmail.clear();
    m_inviteError.clear();
    Q_EMIT inviteStateChanged();
}

void ChatMembersModel::setInviteEmail(const QString &text)
{
    if (text == m_inviteEmail)
        return;
    m_inviteEmail = text;
    // The line under the field spoke of the text before this edit.
    m_inviteError.clear();
    Q_EMIT inviteStateChanged();
}

void ChatMembersModel::setInviting(bool inviting)
{
    if (m_isInviting == inviting)
        return;
    m_isInviting = inviting;
    Q_EMIT inviteStateChanged();
}

// Like closing the field, but it also clears the busy flag, and it emits one signal for all four
// changes.
void ChatMembersModel::finalizeInviteUI()
{
    m_showInviteField = false;
    m_inviteEmail.clear();
    m_inviteError.clear();
    m_isInviting = false;
    Q_EMIT inviteStateChanged();
}

// MARK: - Loading

void ChatMembersModel::setLoading(bool loading)
{
    if (m_isLoadingMembers == loading)
        return;
    m_isLoadingMembers = loading;
    Q_EMIT loadingChanged();
}

void ChatMembersModel::setMembers(const QList<ChatMember> &members)
{
    m_members = members;
    Q_EMIT membersChanged();
}

void ChatMembersModel::loadMembers()
{
    // A project id wins even when a chat id is also set.
    if (m_projectId) {
        setLoading(true);
        loadProjectMembers(*m_projectId);
        return;
    }
    // No chat exists yet, so there is nothing to fetch and the list is emptied.
    if (m_chatId.isEmpty()) {
        setLoading(false);
        setMembers({});
        return;
    }
    loadChatMembers();
}

void ChatMembersModel::loadChatMembers()
{
    setLoading(true);
    QPointer<ChatMembersModel> self(this);
    ChatRoutes::getChatMembers(m_chatId, [self](const BackendResult<ChatMembersResponse> &result) {
        if (!self)
            return;
        // Loading is cleared before the result is checked, so a failure does not leave the spinner
        // running; the rows on screen stay as they were.
        self->setLoading(false);
        if (!result.isSuccess()) {
            KLOG_ERROR(Chat, u"Failed to load chat members: "_s + result.errorDescription());
            return;
        }
        const QDateTime now = self->now();
        QList<ChatMember> fetched;
        for (const ChatMembersResponse::MemberData &member : result.value().members)
            fetched.append(ChatMember::fromChatMember(member, now));
        // Merging with the current rows keeps placeholders the backend does not list yet.
        self->setMembers(ChatMember::merge(self->m_members, fetched));
    });
}

QCoro::Task<> ChatMembersModel::loadProjectMembers(QString projectId)
{
    // Nobody awaits this task: it keeps its own errors.
    QPointer<ChatMembersModel> self(this);
    QCoro::Task<BackendResult<QList<ProjectMember>>> request = resultOf(ProjectRoutes::fetchProjectMembers(projectId));
    const BackendResult<QList<ProjectMember>> outcome = co_await std::move(request);
    QList<ProjectMember> fetched;
    std::optional<QString> failure;
    if (outcome.isSuccess())
        fetched = outcome.value();
    else
        failure = outcome.errorDescription();
    // The model can be destroyed while the request runs, so `self` is checked only after the
    // await; the result was already copied into locals.
    if (!self)
        co_return;
    self->setLoading(false);
    if (failure) {
        KLOG_ERROR(Chat, u"Failed to load project members: "_s + *failure);
        co_return;
    }
    // Everyone, the user and the owner included, as a chat's list shows
    // them: the count then agrees with the project's member count.
    const QDateTime now = self->now();
    QList<ChatMember> converted;
    for (const ProjectMember &member : std::as_const(fetched))
        converted.append(ChatMember::fromProjectMember(member, now));
    self->setMembers(ChatMember::merge(self->m_members, converted));
}

void ChatMembersModel::upsertMember(const ChatMember &member)
{
    // Changes a copy and sets it back, so listeners get one change signal.
    QList<ChatMember> members = m_members;
    ChatMember::upsert(members, member);
    setMembers(members);
}

void ChatMembersModel::scheduleMembersReload()
{
    // The callback holds a plain `this`; the timer belongs to this model.
    m_pendingMembersReload->start(membersReloadDelay, [this] { loadMembers(); });
}

void ChatMembersModel::cancelTimers()
{
    m_optimisticInvite->cancel();
    m_pendingMembersReload->cancel();
}

QDateTime ChatMembersModel::now() const
{
    return m_services.clock();
}

// MARK: - Inviting

void ChatMembersModel::sendInvite()
{
    // The untrimmed text is kept so a failure can put back exactly what was typed; the trimmed
    // address is used for the checks and the request.
    const QString typed = m_inviteEmail;
    const QString email = typed.trimmed();
    // Nothing happens, and no error is shown, for an empty address or while another invite is out.
    if (email.isEmpty() || m_isInviting)
        return;
    if (!isValidEmail(email)) {
        KLOG_ERROR(Chat, u"Invalid email format"_s);
        m_inviteError = invalidEmailText;
        Q_EMIT inviteStateChanged();
        return;
    }
    m_inviteError.clear();
    setInviting(true);

    // The placeholder row the 5 s fallback adds for this invite, if it does.
    auto optimisticRow = std::make_shared<std::optional<QString>>();
    // The shared optional lets the reply callback learn which placeholder the timer added; if the
    // reply comes first, the timer is cancelled and the optional stays empty.
    m_optimisticInvite->start(optimisticInviteDelay, [this, email, optimisticRow] {
        if (m_isInviting)
            *optimisticRow = optimisticTimeoutReached(email);
    });

    QPointer<ChatMembersModel> self(this);
    if (m_projectId) {
        ProjectRoutes::addProjectMember(
            *m_projectId, email, u"member"_s,
            [self, email, typed, optimisticRow](const BackendResult<std::monostate> &result) {
                if (!self)
                    return;
                // Busy is cleared and the timer cancelled before anything else, so no placeholder
                // appears after the reply.
                self->setInviting(false);
                self->m_optimisticInvite->cancel();
                if (result.isSuccess()) {
                    self->handleProjectInviteSuccess(email);
                    KLOG_INFO(Chat, u"Project member invited successfully"_s);
                    return;
                }
                KLOG_ERROR(Chat, u"Failed to invite project member: "_s + result.errorDescription());
                self->handleInviteFailure(email, typed, result.errorDescription(), *optimisticRow);
            });
        return;
    }

    // Copies of the app state, task id, chat id at send and linker are captured so a new chat can
    // still be adopted after the window has closed.
    ChatRoutes::inviteMember(
        inviteTarget(m_chatId, m_taskId), email,
        [self, appState = m_appState, taskId = m_taskId, chatIdAtSend = m_chatId,
         linker = m_services.linkTaskToChat, email, typed, optimisticRow](const BackendResult<InviteResponse> &result) {
            if (self) {
                self->setInviting(false);
                self->m_optimisticInvite->cancel();
            }
            // Two failure forms: the request failed, or it returned a reply whose success flag is
            // false; the reason is the reply's error, else "Unknown error".
            if (!result.isSuccess() || !result.value().success) {
                const QString reason = !result.isSuccess() ? result.errorDescription()
                                                           : result.value().error.value_or(u"Unknown error"_s);
                KLOG_ERROR(Chat, u"Failed to invite member: "_s + reason);
                if (self)
                    self->handleInviteFailure(email, typed, reason, *optimisticRow);
                return;
            }
            const InviteResponse &reply = result.value();
            // The store and the task take a new chat even when the window has closed.
            const QString currentChatId = self ? self->m_chatId : chatIdAtSend;
            // Only an id that differs counts as new; for example, an invite sent to "task-<id>"
            // gets back a chat id that is adopted and linked.
            if (reply.chatId && *reply.chatId != currentChatId) {
                KLOG_INFO(Chat, u"New chat created with ID: "_s + *reply.chatId);
                if (self)
                    self->m_chatId = *reply.chatId;
                adoptNewChat(appState, taskId, *reply.chatId, linker);
            }
            if (!self)
                return;
            self->handleChatInviteSuccess(reply, email);
            KLOG_INFO(Chat, u"Member invited successfully"_s);
        });
}

void ChatMembersModel::handleChatInviteSuccess(const InviteResponse &response, const QString &fallbackEmail)
{
    finalizeInviteUI();
    m_optimisticInvite->cancel();
    // The optimistic row has no user id, so upsert matches it to this row by address and replaces
    // it in place.
    upsertMember(response.member ? ChatMember::fromInvitedMember(*response.member, now())
                                 : ChatMember::pendingPlaceholder(fallbackEmail, now()));
    // The reload fetches the backend's own view of the members.
    scheduleMembersReload();
}

void ChatMembersModel::handleProjectInviteSuccess(const QString &email)
{
    finalizeInviteUI();
    upsertMember(ChatMember::pendingPlaceholder(email, now()));
    scheduleMembersReload();
}

void ChatMembersModel::handleInviteFailure(const QString &email, const QString &typed, const QString &reason,
                                           const std::optional<QString> &optimisticRowId)
{
    // A placeholder never stands for an invitation that failed.
    if (optimisticRowId) {
        QList<ChatMember> members = m_members;
        if (members.removeIf([&](const ChatMember &member) { return member.id == *optimisticRowId; }) > 0)
            setMembers(members);
    }
    // The caller has already cleared the busy flag; the field reopens with the typed text.
    m_showInviteField = true;
    m_inviteEmail = typed;
    m_inviteError = u"Couldn't invite %1: %2"_s.arg(email, reason);
    Q_EMIT inviteStateChanged();
}

std::optional<QString> ChatMembersModel::optimisticTimeoutReached(const QString &email)
{
    KLOG_INFO(Chat, u"Invite still pending after 5s – injecting optimistic pending member"_s);
    // The busy flag is cleared here, so the reply that comes later only cancels the timer and
    // applies its result.
    finalizeInviteUI();
    const std::optional<QString> rowId = handleOptimisticInvite(email);
    m_optimisticInvite->cancel();
    return rowId;
}

std::optional<QString> ChatMembersModel::handleOptimisticInvite(const QString &email)
{
    // The returned id is empty when no row was added, either because the address is blank or
    // because it is already listed.
    const QString normalized = ChatMember::normalizedEmail(email);
    if (normalized.isEmpty())
        return std::nullopt;
    for (const ChatMember &member : std::as_const(m_members)) {
        if (ChatMember::normalizedEmail(member.email) == normalized)
            return std::nullopt;
    }
    const ChatMember placeholder = ChatMember::optimisticPlaceholder(email, now());
    upsertMember(placeholder);
    scheduleMembersReload();
    return placeholder.id;
}

// MARK: - A chat the invite created

void ChatMembersModel::adoptNewChat(QPointer<AppState> appState, const std::optional<QString> &taskId,
                                    const QString &chatId, ChatMessageSender::TaskLinker linkTaskToChat)
{
    if (appState) {
        // Selecting the new chat and giving the view a fresh refresh id makes the screen show it.
        appState->setSelectedChatId(chatId);
        appState->setChatViewRefreshId(QUuid::createUuid());
    }
    // The link step runs only when the window belongs to a task.
    if (taskId)
        linkTask(appState, *taskId, chatId, std::move(linkTaskToChat));
}

QCoro::Task<> ChatMembersModel::linkTask(QPointer<AppState> appState, QString taskId, QString chatId,
                                         ChatMessageSender::TaskLinker linkTaskToChat)
{
    // Nobody awaits this task: it keeps its own errors.
    QCoro::Task<BackendResult<bool>> request = resultOf(linkTaskToChat(taskId, chatId));
    const BackendResult<bool> outcome = co_await std::move(request);
    // A failed link is only logged; the app state and listeners are not told.
    if (!outcome.isSuccess()) {
        KLOG_ERROR(Chat, u"Failed to associate task with chat: "_s + outcome.errorDescription());
        co_return;
    }
    const bool linked = outcome.value();
    // A false result means no link was made, so nothing is updated or announced.
    if (!linked)
        co_return;
    KLOG_INFO(Chat, u"Successfully associated task %1 with chat %2"_s.arg(taskId, chatId));
    if (appState)
        appState->setTaskChatId(taskId, chatId);
    // The notice is posted even when the app state is gone.
    NotificationCenter::defaultCenter().post(NotificationNames::taskChatIdUpdated, nullptr,
                                             QVariantMap{{u"taskId"_s, taskId}, {u"chatId"_s, chatId}});
}
