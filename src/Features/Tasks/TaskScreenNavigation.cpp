#include "Features/Tasks/TaskScreenNavigation.h"

#include "AppState/AppState.h"
#include "Features/Meetings/Recording/MeetingRecorder.h"
#include "Features/Tasks/TaskScreenState.h"
#include "Foundation/Logging/Logger.h"

#include <QUuid>

using namespace Qt::StringLiterals;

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
    const TaskItem shown = state.centralCopy(task);
    const QString previousChat =
        state.selectedTask() ? state.selectedTask()->chatId().value_or(QString()).trimmed() : QString();
    const QString newChat = shown.chatId().value_or(QString()).trimmed();
    state.setSelectedTask(shown);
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
    m_state->setSelectedTask(std::nullopt);
}

void TaskScreenNavigation::sendTaskToChat(const TaskItem &task)
{
    TaskScreenState &state = *m_state;
    const qsizetype index = state.indexOf(task.taskId());
    if (index < 0) {
        KLOG_ERROR(Task, u"Task with ID "_s + task.taskId() + u" not found in tasks array"_s);
        return;
    }
    const TaskItem listed = state.tasks().at(index);
    KLOG_INFO(Task, u"sendTaskToChat - passed task chatId: "_s + task.chatId().value_or(u"nil"_s)
                        + u", current task chatId: "_s + listed.chatId().value_or(u"nil"_s));
    AppState &appState = state.appState();
    if (listed.chatId() && !listed.chatId()->isEmpty()) {
        appState.setSelectedChatId(*listed.chatId());
    } else {
        appState.setPendingTaskForChat(listed);
        appState.setSelectedChatId(QString());
    }
    appState.clearActiveChat();
    appState.setChatViewRefreshId(QUuid::createUuid());
    appState.navigateToTab(ContentViewTab::chat);
}

void TaskScreenNavigation::updateTaskStatus(const TaskItem &task)
{
    TaskScreenState &state = *m_state;
    const qsizetype index = state.indexOf(task.taskId());
    if (index < 0)
        return;
    state.replaceTask(index, task);
    if (state.selectedTask() && state.selectedTask()->taskId() == task.taskId())
        state.setSelectedTask(task);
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
    const bool started = co_await std::move(start);
    if (started)
        KLOG_INFO(UI, u"Manual meeting recording started"_s);
    else
        KLOG_ERROR(UI, u"Failed to start manual meeting recording"_s);
}

void TaskScreenNavigation::selectedProjectChanged()
{
    TaskScreenState &state = *m_state;
    state.setNewTaskProject(state.appState().selectedProject());
    if (state.appState().showTaskDetail())
        closeDetailPanel();
}
