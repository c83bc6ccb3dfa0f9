#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QString>

// How a step of the agent wants to be shown: a display type and the text
// fields that type lays out.
//
// The fields stay in the JSON object they arrived in, every value a string:
// a long chat history carries one display per step while a transcript reads
// only a few fields of the steps on screen, so the map is built only when
// it is asked for.
class EventDisplay
{
public:
    EventDisplay(QString type, const QMap<QString, QString> &fields);

    const QString &type() const noexcept { return m_type; }
    QMap<QString, QString> fields() const;
    // One field's text; empty when the display has no such field.
    QString field(QStringView name) const;

    // Every field value must be text; anything else fails the display.
    static EventDisplay fromJson(const QJsonValue &value);
    QJsonObject toJson() const;

    // Type first, then the fields entry by entry.
    bool operator==(const EventDisplay &other) const = default;

private:
    QString m_type;
    QJsonObject m_fields;
};
