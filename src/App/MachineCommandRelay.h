#pragma once

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <functional>

class AppState;

// Runs on this machine the commands the live event stream sends (the store
// announces each as `AppState::machineCommandReceived`): every command on
// its own, side by side with the others, through the local command handler.
// A failing command is logged, never thrown into the event loop. Made by the
// signed-in set-up. Main thread only.
class MachineCommandRelay : public QObject
{
    Q_OBJECT

public:
    using Runner = std::function<QCoro::Task<>(QString command, QJsonObject parameters)>;

    // An empty runner takes `CommandHandler::shared()`.
    explicit MachineCommandRelay(AppState &appState, Runner run = {}, QObject *parent = nullptr);

private:
    QCoro::Task<> runCommand(QString command, QJsonObject parameters);

    Runner m_run;
};
