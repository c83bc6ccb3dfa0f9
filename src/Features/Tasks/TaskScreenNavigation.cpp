/*
 * Carries out the task screen's navigation by writing to the shared store: opening a task in the
 * detail panel, handing it to the chat tab, starting a blank chat and starting a manual recording.
 * Tasks are looked up again through TaskScreenState by id, so the store's current copy wins over
 * the one passed in. The recording starter can be injected; when none is given the constructor
 * falls back to MeetingRecorder's shared instance.
 */
#include "Features/Tasks/TaskScreenNavigation.h"

#include "AppState/AppState.h"
#include "Recording/MeetingRecorder.h"
#include "Features/Tasks/TaskScreenState.h"
#include "Foundation/Logging/Logger.h"

#include <QUuid>

using namespace Qt::StringLiterals;

// An empty starter (the default argument) is replaced here, so m_startRecording is callable in
// every case.
TaskScreenNavigation::TaskScreenNavigation(TaskScreenState &state, RecordingStarter startRecording, QObject *parent)
    : QObject(parent)
    , m_state(&state)
    , m_startRecording(startRecording ? std::move(startRecording) : RecordingStarter([](QString title) {
          return MeetingRecorder::shared().startRecording(std::move(title));
      }))
{
}

void TaskScreenNavigation::rowClicked(const TaskItem &task)
{
    if (m_state->isSelecting())
        m_state->toggleSelected(task.taskId());
    else
        selectTaskForDetail(task);
}

void TaskScreenNavigation::selectTaskForDetail(const TaskItem &task)
{
    TaskScreenState &state = *m_state;
    AppState &appState = state.appState();
    // The store's copy is preferred; the passed task is used only when the store has nothing under
    // that id.
    const TaskItem shown = state.task(task.taskId()).value_or(task);
    const std::optional<TaskItem> previous = state.selectedTask();
    const QString previousChat = previous ? previous->chatId().value_or(QString()).trimmed() : QString();
    const QString newChat = shown.chatId().value_or(QString()).trimmed();
    state.setSelectedTaskId(shown.taskId());
    // The active chat changes only when the trimmed chat ids differ: moving between two tasks of
    // chat "abc" leaves it alone, while moving from "abc" to a task without a chat clears it.
    if (previousChat != newChat) {
        if (!newChat.isEmpty())
            appState.setActiveChat(newChat);
        else
            appState.clearActiveChat();
    }
    appState.setShowTaskDetail(true);
}

void TaskScreenNavigation::closeDetailPanel()
{
    m_state->appState().setShowTaskDetail(false);
    // Both are reset because isDetailPanelVisible needs the store flag and a selected task;
    // resetting only the flag would leave the old selection behind.
    m_state->setSelectedTaskId(std::nullopt);
}

void TaskScreenNavigation::sendTaskToChat(const TaskItem &task)
{
    TaskScreenState &state = *m_state;
    // Only a task both on this screen's list and present in the store is sent; otherwise the call
    // logs and changes nothing.
    const std::optional<TaskItem> stored = state.isListed(task.taskId()) ? state.task(task.taskId()) : std::nullopt;
    if (!stored) {
        KLOG_ERROR(Task, u"Task with ID "_s + task.taskId() + u" not found in tasks array"_s);
        return;
    }
    const TaskItem &listed = *stored;
    KLOG_INFO(Task, u"sendTaskToChat - passed task chatId: "_s + task.chatId().value_or(u"nil"_s)
                        + u", current task chatId: "_s + listed.chatId().value_or(u"nil"_s));
    AppState &appState = state.appState();
    // A task with a non-empty chat opens that chat; one without is stored as pendingTaskForChat
    // with no chat selected.
    if (listed.chatId() && !listed.chatId()->isEmpty()) {
        appState.setSelectedChatId(*listed.chatId());
    } else {
        appState.setPendingTaskForChat(listed);
        appState.setSelectedChatId(QString());
    }
    appState.clearActiveChat();
    // A new UUID on each call changes the refresh id even when the selected chat id stays the
    // same.
    appState.setChatViewRefreshId(QUuid::createUuid());
    appState.navigateToTab(ContentViewTab::chat);
}

void TaskScreenNavigation::startNewChat()
{
    AppState &appState = m_state->appState();
    appState.clearActiveChat();
    appState.setSelectedChatId(QString());
    appState.setChatViewRefreshId(QUuid::createUuid());
    appState.navigateToTab(ContentViewTab::chat);
}

QCoro::Task<> TaskScreenNavigation::startMeetingRecording()
{
    auto start = m_startRecording(u"Manual Recording"_s);
    // Only the log line depends on whether the recording started.
    const bool started = co_await std::move(start);
    if (started)
        KLOG_INFO(UI, u"Manual meeting recording started"_s);
    else
        KLOG_ERROR(UI, u"Failed to start manual meeting recording"_s);
}

void TaskScreenNavigation::selectedProjectChanged()
{
    TaskScreenState &state = *m_state;
    // The newly selected project becomes the default for the next created task, and an open detail
    // panel closes whichever project its task belongs to.
    state.setNewTaskProject(state.appState().selectedProject());
    if (state.appState().showTaskDetail())
        closeDetailPanel();
}
