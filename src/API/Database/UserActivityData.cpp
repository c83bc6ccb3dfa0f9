#include "API/Database/UserActivityData.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

using namespace Qt::StringLiterals;

QJsonObject UserActivityData::activityMetadata() const
{
    QJsonObject metadata{{u"start_time"_s, startTime}, {u"end_time"_s, endTime}};
    QJsonParseError error;
    const QJsonDocument parsed = QJsonDocument::fromJson(activity.toUtf8(), &error);
    // The backend gets the activity as a nested value, not a string; text
    // that is no JSON is left out rather than sent as something else.
    if (error.error == QJsonParseError::NoError) {
        if (parsed.isObject())
            metadata.insert(u"activity_data"_s, parsed.object());
        else
            metadata.insert(u"activity_data"_s, parsed.array());
    }
    return metadata;
}
