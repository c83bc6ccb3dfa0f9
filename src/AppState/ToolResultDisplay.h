#pragma once

#include <QDateTime>
#include <QString>

// One result of a tool step as a transcript shows it.
class ToolResultDisplay
{
public:
    ToolResultDisplay(QString id, QString toolUseId, QString content, bool isSuccess, QDateTime timestamp);

    const QString &id() const noexcept { return m_id; }
    // The tool step this result answers.
    const QString &toolUseId() const noexcept { return m_toolUseId; }
    const QString &content() const noexcept { return m_content; }
    // False only when the result's status was "failure".
    bool isSuccess() const noexcept { return m_isSuccess; }
    const QDateTime &timestamp() const noexcept { return m_timestamp; }

private:
    QString m_id;
    QString m_toolUseId;
    QString m_content;
    bool m_isSuccess;
    QDateTime m_timestamp;
};
