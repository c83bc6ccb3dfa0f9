#pragma once

#include <QString>

// The names of the program-wide notifications, spelled once so that posters
// and observers cannot drift apart. Matching is exact and case-sensitive.
namespace NotificationNames {

// State changes between components.
inline const QString handleIncomingURL = QStringLiteral("HandleIncomingURL");
inline const QString appConnectionChanged = QStringLiteral("appConnectionChanged");
inline const QString refreshAppsList = QStringLiteral("refreshAppsList");
inline const QString taskStatusUpdated = QStringLiteral("TaskStatusUpdated");
inline const QString taskChatIdUpdated = QStringLiteral("TaskChatIdUpdated");
inline const QString taskCreated = QStringLiteral("TaskCreated");
inline const QString onboardingCompleted = QStringLiteral("onboardingCompleted");
inline const QString onboardingRestartRequested = QStringLiteral("onboardingRestartRequested");
// Asks the shell to show the browser setup sheet over the main interface.
inline const QString showBrowserSetup = QStringLiteral("showBrowserSetup");
inline const QString taskStatusChanged = QStringLiteral("TaskStatusChanged");
inline const QString refreshTaskView = QStringLiteral("RefreshTaskView");

// Keys routed from the task text field to its project suggestion list.
inline const QString taskInputTabPressed = QStringLiteral("TaskInputTabPressed");
inline const QString taskInputUpArrow = QStringLiteral("TaskInputUpArrow");
inline const QString taskInputDownArrow = QStringLiteral("TaskInputDownArrow");
inline const QString taskInputEscape = QStringLiteral("TaskInputEscape");
// The task field took the keyboard focus; object: the field.
inline const QString taskInputFocused = QStringLiteral("TaskInputFocused");

// Keys for the app-mention list of the chat composer, and the single-line
// chat field taking focus.
inline const QString chatInputFocused = QStringLiteral("ChatInputFocused");
inline const QString chatInputTabPressed = QStringLiteral("ChatInputTabPressed");
inline const QString chatInputUpArrow = QStringLiteral("ChatInputUpArrow");
inline const QString chatInputDownArrow = QStringLiteral("ChatInputDownArrow");
inline const QString chatInputEscape = QStringLiteral("ChatInputEscape");

// User-info keys.
inline const QString urlKey = QStringLiteral("url");
// The centre's object slot holds QObjects; a notification whose object is a
// text (the app name of "appConnectionChanged", the task id of
// "TaskStatusChanged") carries it in the user info under this key.
inline const QString objectKey = QStringLiteral("object");

} // namespace NotificationNames
