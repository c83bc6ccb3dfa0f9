#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

// One speaker's turn in a diarized transcript; times in milliseconds from
// the start of the audio.
struct DiarizedUtterance
{
    QString speaker;
    QString text;
    qint64 start = 0;
    qint64 end = 0;

    // Throws DecodingError naming the failing key (a fraction in a time included).
    static DiarizedUtterance fromJson(const QJsonValue &value);
    QJsonObject toJson() const;
};
