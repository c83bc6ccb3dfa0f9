/*
 * Converts a chat event's step metadata between its JSON object and an EventMetadata value.
 * fromJson reads six required keys and two optional ones ("display", "subtask_id") through
 * JsonReader, then passes them to the constructor. toJson writes the same snake_case keys back
 * through JsonWriter and adds the two optional keys only when they hold a value.
 */
#include "KestrinShared/Models/EventMetadata.h"

#include "KestrinShared/Json/JsonReader.h"
#include "KestrinShared/Json/JsonWriter.h"

using namespace Qt::StringLiterals;

EventMetadata::EventMetadata(QString eventType, QString eventId, QString action,
                             std::optional<EventDisplay> display, QString planId, qint64 stepId,
                             QString status, std::optional<QString> subtaskId)
    : m_eventType(std::move(eventType))
    , m_eventId(std::move(eventId))
    , m_action(std::move(action))
    , m_display(std::move(display))
    , m_planId(std::move(planId))
    , m_stepId(stepId)
    , m_status(std::move(status))
    , m_subtaskId(std::move(subtaskId))
{
}

// Reads the keys in constructor order. The nested "display" object is decoded as an EventDisplay
// through reader.optional rather than being kept as raw JSON.
EventMetadata EventMetadata::fromJson(const QJsonValue &value)
{
    const JsonReader reader(value);
    QString eventType = reader.requiredString("event_type"_L1);
    QString eventId = reader.requiredString("event_id"_L1);
    QString action = reader.requiredString("action"_L1);
    std::optional<EventDisplay> display = reader.optional<EventDisplay>("display"_L1);
    QString planId = reader.requiredString("plan_id"_L1);
    // Read as a 64-bit integer to match the qint64 field, not as a double.
    const qint64 stepId = reader.requiredInt64("step_id"_L1);
    QString status = reader.requiredString("status"_L1);
    std::optional<QString> subtaskId = reader.optionalString("subtask_id"_L1);
    return EventMetadata(std::move(eventType), std::move(eventId), std::move(action),
                         std::move(display), std::move(planId), stepId, std::move(status),
                         std::move(subtaskId));
}

// Uses the same key names as fromJson. An absent display or subtask id produces no key at all
// rather than a null.
QJsonObject EventMetadata::toJson() const
{
    JsonWriter writer;
    writer.set("event_type"_L1, m_eventType)
        .set("event_id"_L1, m_eventId)
        .set("action"_L1, m_action)
        .setIfPresent("display"_L1, m_display)
        .set("plan_id"_L1, m_planId)
        .set("step_id"_L1, m_stepId)
        .set("status"_L1, m_status)
        .setIfPresent("subtask_id"_L1, m_subtaskId);
    return writer.object();
}
