#pragma once

#include <QList>
#include <QString>

// The ready-made tasks the creation bar offers as chips, each with the app
// whose icon the chip shows.
struct TaskSuggestionOption
{
    QString text;
    QString appName;
};

namespace TaskSuggestionOptions {

const QList<TaskSuggestionOption> &all();
// The chips to show: `count` entries from `startIndex`, wrapping after the last.
QList<TaskSuggestionOption> shown(int startIndex, int count);
// 3 chips while the chat is visible, else 4.
int chipCount(bool isChatVisible);
// The largest step of one rotation: 5 while the chat is visible, else 4.
int maxRotationStep(bool isChatVisible);

} // namespace TaskSuggestionOptions
