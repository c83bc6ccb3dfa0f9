/*
 * Converts subtasks and their status enum to and from JSON. Status text maps through rawValue and
 * subTaskStatusFromRawValue, which searches allSubTaskStatuses. fromJson turns a missing status
 * into notStarted and an unrecognised one into an empty status. toJson omits status, description
 * and order when they are empty.
 */
#include "KestrinShared/Models/SubTask.h"

#include "KestrinShared/Json/JsonReader.h"
#include "KestrinShared/Json/JsonWriter.h"

using namespace Qt::StringLiterals;

SubTask::SubTask(QString id, QString title, std::optional<QString> description,
                 std::optional<SubTaskStatus> status, std::optional<qint64> order)
    : m_id(std::move(id))
    , m_title(std::move(title))
    , m_description(std::move(description))
    , m_status(status)
    , m_order(order)
{
}

QString SubTask::rawValue(SubTaskStatus status)
{
    switch (status) {
    case SubTaskStatus::notStarted: return u"not_started"_s;
    case SubTaskStatus::inProgress: return u"in_progress"_s;
    case SubTaskStatus::completed: return u"completed"_s;
    case SubTaskStatus::cancelled: return u"cancelled"_s;
    }
    // Only reached for a value outside the four enumerators, which yields an empty string.
    return {};
}

std::optional<SubTask::SubTaskStatus> SubTask::subTaskStatusFromRawValue(const QString &rawValue)
{
    for (const SubTaskStatus status : allSubTaskStatuses()) {
        // Exact, case-sensitive comparison, so "Completed" matches nothing.
        if (SubTask::rawValue(status) == rawValue)
            return status;
    }
    return std::nullopt;
}

// A function-local static that is built once on first call and returned by reference, so callers
// get no copy.
const QList<SubTask::SubTaskStatus> &SubTask::allSubTaskStatuses()
{
    static const QList<SubTaskStatus> all{SubTaskStatus::notStarted, SubTaskStatus::inProgress,
                                          SubTaskStatus::completed, SubTaskStatus::cancelled};
    return all;
}

SubTask SubTask::fromJson(const QJsonValue &value)
{
    const JsonReader reader(value);
    QString id = reader.requiredString("subtask_id"_L1);
    QString title = reader.requiredString("title"_L1);
    std::optional<QString> description = reader.optionalString("description"_L1);
    const std::optional<qint64> order = reader.optionalInt64("order"_L1);

    // The backend adds new statuses now and then; an unknown one must not
    // cost us the whole step, so it simply stays empty.
    const std::optional<QString> statusText = reader.optionalString("status"_L1);
    // There are three cases. No "status" key gives notStarted, "in_progress" gives inProgress, and
    // an unlisted text such as "paused" gives nullopt.
    const std::optional<SubTaskStatus> status =
        statusText ? subTaskStatusFromRawValue(*statusText) : SubTaskStatus::notStarted;

    return SubTask(std::move(id), std::move(title), std::move(description), status, order);
}

QJsonObject SubTask::toJson() const
{
    JsonWriter writer;
    writer.set("subtask_id"_L1, m_id).set("title"_L1, m_title);
    writer.setIfPresent("description"_L1, m_description);
    // A status that decoded to nullopt is dropped here and is not written back as its original
    // text.
    if (m_status)
        writer.set("status"_L1, rawValue(*m_status));
    writer.setIfPresent("order"_L1, m_order);
    return writer.object();
}
