#pragma once

#include "KestrinShared/Models/TaskItem.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>

class TaskScreenState;

// Where the task screen sends the user: a task opened beside the list (with
// its chat made active), a task handed over to the chat tab, a new chat, a
// manual meeting recording.
class TaskScreenNavigation : public QObject
{
    Q_OBJECT

public:
    // Starts a manual recording and answers whether it started.
    using RecordingStarter = std::function<QCoro::Task<bool>(QString title)>;

    explicit TaskScreenNavigation(TaskScreenState &state, RecordingStarter startRecording = {},
                                  QObject *parent = nullptr);

    // A click on a row: ticks it in multi-select, else opens it.
    void rowClicked(const TaskItem &task);
    void selectTaskForDetail(const TaskItem &task);
    void closeDetailPanel();
    void sendTaskToChat(const TaskItem &task);
    void startNewChat();
    QCoro::Task<> startMeetingRecording();
    // The store's selected project changed.
    void selectedProjectChanged();

private:
    QPointer<TaskScreenState> m_state;
    RecordingStarter m_startRecording;
};
