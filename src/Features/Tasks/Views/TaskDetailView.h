#pragma once

#include "Features/Chat/Views/ChatView.h"
#include "Features/Tasks/Views/TaskProjectChip.h"

#include "KestrinShared/Models/Project.h"
#include "KestrinShared/Models/TaskItem.h"

#include <QDateTime>
#include <QPointer>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class AppState;
#include "UI/DesignSystem/PopupOverlay.h"
class ProgressSpinner;
class QLabel;
class QPushButton;
class QTimer;
class QToolButton;
class QVBoxLayout;


// The panel beside the task list for one task: its title, its project (a
// chip that opens the project selector), when it is due, and below them the
// task's own chat. It holds no copy of the task: every render reads the
// store's entry, so changes made anywhere show at once.
class TaskDetailView : public QWidget
{
    Q_OBJECT

public:
    struct Services
    {
        ChatView::Services chat;            // handed to every embedded chat
        std::function<QDateTime()> clock;   // now, for the relative due time
    };

    static constexpr int chatTopInset = 80;

    TaskDetailView(AppState &appState, const QString &taskId, std::function<void()> onClose = {},
                   std::function<void()> onDelete = {}, Services services = {}, QWidget *parent = nullptr);
    ~TaskDetailView() override;

    const QString &taskId() const { return m_taskId; }
    // The store's entry for the task, read now.
    std::optional<TaskItem> task() const;
    // The task's project among the store's projects.
    std::optional<Project> currentProject() const;
    // The chat id the panel settled on (untrimmed, as it came).
    const std::optional<QString> &currentChatId() const { return m_currentChatId; }
    // The chat shown: the settled id, else the task's, trimmed; empty for none.
    QString resolvedChatId() const;
    static QString resolveChatId(const std::optional<QString> &currentChatId, const std::optional<TaskItem> &task);
    // "<task id>-<chat id>", or "<task id>-empty" for the chat still to be made.
    QString chatIdentity() const;

    bool isProjectSelectorShown() const { return m_projectSelector != nullptr; }
    bool isUpdatingProject() const { return m_pendingProjectRequest != 0; }
    // Opens the project selector (not while a change is in flight).
    void showProjectSelector();
    void hideProjectSelector();
    // Moves the task to `projectId`; the current project sends nothing.
    void updateTaskProject(const QString &projectId);

    // The due time relative to `now` ("in 2 hr.", "3 days ago"); empty when
    // the task has none that parses.
    static QString relativeScheduledTime(const std::optional<TaskItem> &task, const QDateTime &now);

    ChatView *chatView() const { return m_chatView; }
    QLabel *titleLabel() const { return m_title; }
    TaskProjectChip *projectChip() const { return m_projectChip; }
    QLabel *scheduledTimeLabel() const { return m_time; }
    QToolButton *closeButton() const { return m_closeButton; }
    PopupOverlay *projectSelector() const { return m_projectSelector; }

Q_SIGNALS:
    // The embedded chat was replaced by a fresh one for another chat id.
    void chatViewReplaced();
    // A project change request ended (either way).
    void projectUpdateFinished();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildHeader();
    void settleChatId();
    void onTaskEntryChanged();
    void onTaskChatIdUpdated(const QVariantMap &userInfo);
    void showTitle(const QString &title);
    void render();
    void refreshChatArea();
    void refreshSelectorRows();
    QDateTime now() const;
    static QCoro::Task<> runProjectUpdate(QPointer<TaskDetailView> self, QPointer<AppState> store, QString taskId,
                                          QString projectId, quint64 request);

    AppState &m_appState;
    const QString m_taskId;
    const std::function<void()> m_onClose;
    const std::function<void()> m_onDelete;
    const Services m_services;

    std::optional<QString> m_currentChatId;
    // The task's chat id as last seen in the store, to tell changes apart.
    std::optional<QString> m_seenTaskChatId;
    bool m_isCreatingChat = false;
    // The newest project request (0: none in flight); older answers are ignored.
    quint64 m_pendingProjectRequest = 0;

    QWidget *m_header = nullptr;
    QLabel *m_title = nullptr;
    TaskProjectChip *m_projectChip = nullptr;
    QLabel *m_time = nullptr;
    QToolButton *m_closeButton = nullptr;
    QWidget *m_chatArea = nullptr;
    QVBoxLayout *m_chatLayout = nullptr;
    ChatView *m_chatView = nullptr;
    QString m_chatViewIdentity;
    QPointer<PopupOverlay> m_projectSelector;
    QWidget *m_selectorRows = nullptr;
    QWidget *m_updatingRow = nullptr;
    QTimer *m_clockTimer = nullptr;
};
