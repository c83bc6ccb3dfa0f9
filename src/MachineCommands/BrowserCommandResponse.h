#pragma once

#include <QDateTime>
#include <QJsonValue>
#include <QMetaType>
#include <QString>

#include <optional>

// The browser extension's answer to one queued script, as the bridge hands
// it on: what the extension posted, joined with what the bridge remembered
// of the command when it was queued.
struct BrowserCommandResponse
{
    QString id;
    QString chatId;
    bool success = true;
    // The posted "result" as decoded: a JSON null stays a null value,
    // a missing key leaves this empty.
    std::optional<QJsonValue> rawResult;
    std::optional<QString> error;
    // The script that ran.
    QString code;
    QDateTime enqueuedAt;
    QDateTime completedAt;
    std::optional<QString> toolUseId;
};

Q_DECLARE_METATYPE(BrowserCommandResponse)
