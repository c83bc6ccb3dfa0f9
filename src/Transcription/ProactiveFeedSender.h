#pragma once

#include <QCoro/QCoroTask>
#include <QString>

// Posts one window of transcript to the backend's proactive agent
// ("/proactive/process-transcript") with the account's bearer token when
// there is one. Runs on the main thread, where the account service lives;
// every outcome is only a log line.
class ProactiveFeedSender
{
public:
    ProactiveFeedSender() = delete;

    static QCoro::Task<> send(QString transcript, int contextDurationSeconds);
};
