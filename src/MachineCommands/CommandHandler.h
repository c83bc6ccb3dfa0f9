#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

// Runs the agent's machine commands on this computer and reports each
// result to the backend. One instance for the life of the process.
class CommandHandler : public QObject
{
    Q_OBJECT

public:
    static CommandHandler &shared();

    // Runs one command; several may run at the same time. Never throws.
    QCoro::Task<> handleMachineCommand(QString command, QJsonObject parameters);

private:
    CommandHandler();
    Q_DISABLE_COPY_MOVE(CommandHandler)
};
