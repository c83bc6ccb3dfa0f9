#pragma once

#include "AppState/ToolExecutionStatus.h"

#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QString>

// One tool call of the agent as a transcript shows it. Shared by reference
// between the store's lists and the views, so a status change shows
// everywhere at once.
class ToolUseDisplay : public QObject
{
    Q_OBJECT
    Q_PROPERTY(ToolExecutionStatus status READ status WRITE setStatus NOTIFY statusChanged)
    Q_PROPERTY(bool isExpanded READ isExpanded WRITE setIsExpanded NOTIFY isExpandedChanged)

public:
    ToolUseDisplay(QString id, QString toolName, QJsonObject arguments, QString description, bool isExpanded,
                   QDateTime timestamp);

    // The tool-use id; also the key of the persisted expanded set.
    const QString &id() const noexcept { return m_id; }
    const QString &toolName() const noexcept { return m_toolName; }
    const QJsonObject &arguments() const noexcept { return m_arguments; }
    const QString &description() const noexcept { return m_description; }
    const QDateTime &timestamp() const noexcept { return m_timestamp; }

    ToolExecutionStatus status() const noexcept { return m_status; }
    void setStatus(ToolExecutionStatus status);
    bool isExpanded() const noexcept { return m_isExpanded; }
    void setIsExpanded(bool isExpanded);

Q_SIGNALS:
    void statusChanged();
    void isExpandedChanged();

private:
    const QString m_id;
    const QString m_toolName;
    const QJsonObject m_arguments;
    const QString m_description;
    const QDateTime m_timestamp;
    ToolExecutionStatus m_status = ToolExecutionStatus::pending;
    bool m_isExpanded;
};
