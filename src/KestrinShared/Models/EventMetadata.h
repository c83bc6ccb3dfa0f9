/*
 * Declares a value type for a chat event's step metadata. It is built once through the constructor
 * or fromJson, read through const accessors, and turned back into JSON with toJson. Only display
 * and subtaskId may be absent; the constructor requires every other field.
 */
#pragma once

#include "KestrinShared/Models/EventDisplay.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// The agent's step information attached to a chat event: which plan and
// step it belongs to, what the step does and how far it got.
class EventMetadata
{
public:
    EventMetadata(QString eventType, QString eventId, QString action,
                  std::optional<EventDisplay> display, QString planId, qint64 stepId,
                  QString status, std::optional<QString> subtaskId);

    const QString &eventType() const noexcept { return m_eventType; }
    const QString &eventId() const noexcept { return m_eventId; }
    const QString &action() const noexcept { return m_action; }
    const std::optional<EventDisplay> &display() const noexcept { return m_display; }
    const QString &planId() const noexcept { return m_planId; }
    qint64 stepId() const noexcept { return m_stepId; }
    const QString &status() const noexcept { return m_status; }
    const std::optional<QString> &subtaskId() const noexcept { return m_subtaskId; }

    static EventMetadata fromJson(const QJsonValue &value);
    QJsonObject toJson() const;

    // The defaulted equality compares all eight fields, including the optional display, so
    // EventDisplay must provide its own ==.
    bool operator==(const EventMetadata &other) const = default;

private:
    QString m_eventType;
    QString m_eventId;
    QString m_action;
    std::optional<EventDisplay> m_display;
    QString m_planId;
    // Has no default initialiser; the single constructor always sets it.
    qint64 m_stepId;
    QString m_status;
    std::optional<QString> m_subtaskId;
};
