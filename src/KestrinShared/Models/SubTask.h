#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

// One step of a task. Only the status may change once a step is built.
class SubTask
{
public:
    enum class SubTaskStatus { notStarted, inProgress, completed, cancelled };

    SubTask(QString id, QString title, std::optional<QString> description,
            std::optional<SubTaskStatus> status, std::optional<qint64> order);

    // The text value of a status as the backend sends it ("not_started", ...).
    static QString rawValue(SubTaskStatus status);
    // Exact, case-sensitive match against the four text values.
    static std::optional<SubTaskStatus> subTaskStatusFromRawValue(const QString &rawValue);
    static const QList<SubTaskStatus> &allSubTaskStatuses();

    const QString &id() const noexcept { return m_id; }
    const QString &title() const noexcept { return m_title; }
    const std::optional<QString> &description() const noexcept { return m_description; }
    const std::optional<SubTaskStatus> &status() const noexcept { return m_status; }
    const std::optional<qint64> &order() const noexcept { return m_order; }

    void setStatus(std::optional<SubTaskStatus> status) { m_status = status; }

    // A missing status reads as not started; an unknown status text leaves
    // the status empty instead of failing the step.
    static SubTask fromJson(const QJsonValue &value);
    QJsonObject toJson() const;

private:
    QString m_id;
    QString m_title;
    std::optional<QString> m_description;
    std::optional<SubTaskStatus> m_status;
    std::optional<qint64> m_order;
};
