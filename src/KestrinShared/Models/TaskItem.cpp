/*
 * Converts tasks between the backend's JSON and TaskItem values. fromJson reads each key through
 * JsonReader in turn, with two helpers: readStatus rejects unknown status text, and readSubtasks
 * accepts several shapes of the steps and never fails. toJson mirrors the read: it always writes
 * both ids and writes optional fields only when they hold a value. Status text goes both ways
 * through rawValue and taskStatusFromRawValue, which share one list of the four statuses.
 */
#include "KestrinShared/Models/TaskItem.h"

#include "KestrinShared/Json/JsonReader.h"
#include "KestrinShared/Json/JsonWriter.h"
#include "KestrinShared/Models/UuidText.h"

#include <QJsonArray>

using namespace Qt::StringLiterals;

namespace {

// One key is shared by reading, error messages and writing, so the three cannot drift apart.
constexpr QLatin1StringView kSubtasksKey("subtasks");

// A missing status gives no status. A status text outside the four known values throws
// DataCorrupted, naming the key and the text; for example, "done" fails the whole task.
std::optional<TaskItem::TaskStatus> readStatus(const JsonReader &reader)
{
    const std::optional<QString> text = reader.optionalString("status"_L1);
    if (!text)
        return std::nullopt;
    const std::optional<TaskItem::TaskStatus> status = TaskItem::taskStatusFromRawValue(*text);
    if (!status) {
        throw DecodingError(DecodingError::Kind::DataCorrupted, u"status"_s,
                            u"Cannot initialize TaskStatus from invalid String value "_s + *text);
    }
    return status;
}

// Older backends sent the steps as bare titles; those become fresh steps.
// Throws when the value is neither null nor an array of texts.
std::optional<QList<SubTask>> stepsFromTitles(const QJsonValue &value)
{
    if (value.isNull())
        return std::nullopt;
    if (!value.isArray())
        throw JsonReader::mismatch(QString(kSubtasksKey), "Array", value);
    const QJsonArray titles = value.toArray();
    QList<SubTask> steps;
    steps.reserve(titles.size());
    for (const QJsonValue &title : titles) {
        if (!title.isString())
            throw JsonReader::mismatch(QString(kSubtasksKey), "String", title);
        // Each title gets a new upper-case UUID and starts as not started. For example, ["Buy
        // milk", "Call"] gives two steps with fresh ids and no description or order.
        steps.append(SubTask(makeUpperCaseUuid(), title.toString(), std::nullopt,
                             SubTask::SubTaskStatus::notStarted, std::nullopt));
    }
    return steps;
}

// A task stays readable whatever shape its steps arrive in, so no failure
// here reaches the caller: steps, else titles turned into steps, else none.
std::optional<QList<SubTask>> readSubtasks(const JsonReader &reader)
{
    // A task without the key gets an empty list rather than an empty optional, so toJson later
    // writes "subtasks": [] for it.
    if (!reader.contains(kSubtasksKey))
        return QList<SubTask>();
    // Titles are told apart up front, so the common shapes never go through
    // a failed decode (exceptions are costly in long task lists).
    const QJsonValue value = reader.value(kSubtasksKey);
    if (value.isArray()) {
        const QJsonArray items = value.toArray();
        // Only a non-empty array made entirely of text takes this path; [] falls through to the
        // normal step decode.
        if (!items.isEmpty() && std::all_of(items.begin(), items.end(), [](const QJsonValue &v) { return v.isString(); }))
            return stepsFromTitles(value);
    }
    // A mixed array such as ["a", {...}] fails here, fails again as titles below, and ends up as
    // no steps.
    try {
        return reader.optionalList<SubTask>(kSubtasksKey);
    } catch (const DecodingError &) {
    }
    try {
        return stepsFromTitles(reader.value(kSubtasksKey));
    } catch (const DecodingError &) {
    }
    return QList<SubTask>();
}

} // namespace

TaskItem::TaskItem(QString taskId, QString userId, std::optional<QString> title,
                   std::optional<QString> description, std::optional<QString> createdAt,
                   std::optional<TaskStatus> status, std::optional<QString> category,
                   std::optional<QList<SubTask>> subtasks, std::optional<bool> isGeneratingSubtasks,
                   std::optional<QString> chatId, std::optional<QString> scheduledTime,
                   std::optional<QString> projectId, std::optional<QString> source)
    : m_taskId(std::move(taskId))
    , m_createdAt(std::move(createdAt))
    , m_userId(std::move(userId))
    , m_title(std::move(title))
    , m_status(status)
    , m_chatId(std::move(chatId))
    , m_projectId(std::move(projectId))
    , m_source(std::move(source))
    , m_description(std::move(description))
    , m_category(std::move(category))
    , m_subtasks(std::move(subtasks))
    , m_isGeneratingSubtasks(isGeneratingSubtasks)
    , m_scheduledTime(std::move(scheduledTime))
{
}

// The switch covers each enumerator. The trailing return is reached only for a value outside them,
// and it gives an empty string.
QString TaskItem::rawValue(TaskStatus status)
{
    switch (status) {
    case TaskStatus::notStarted: return u"not_started"_s;
    case TaskStatus::inProgress: return u"in_progress"_s;
    case TaskStatus::completed: return u"completed"_s;
    case TaskStatus::cancelled: return u"cancelled"_s;
    }
    return {};
}

std::optional<TaskItem::TaskStatus> TaskItem::taskStatusFromRawValue(const QString &rawValue)
{
    // This is a linear scan over the four values, which keeps rawValue the single source of each
    // text.
    for (const TaskStatus status : allTaskStatuses()) {
        if (TaskItem::rawValue(status) == rawValue)
            return status;
    }
    return std::nullopt;
}

const QList<TaskItem::TaskStatus> &TaskItem::allTaskStatuses()
{
    static const QList<TaskStatus> all{TaskStatus::notStarted, TaskStatus::inProgress,
                                       TaskStatus::completed, TaskStatus::cancelled};
    return all;
}

TaskItem TaskItem::withUpdatedStatus(TaskStatus status) const
{
    return withUpdatedStatus(std::optional<TaskStatus>(status));
}

TaskItem TaskItem::withUpdatedStatus(std::optional<TaskStatus> status) const
{
    // Every field is copied, steps included, and only the copy's status changes.
    TaskItem copy(*this);
    copy.m_status = status;
    return copy;
}

TaskItem TaskItem::fromJson(const QJsonValue &value)
{
    const JsonReader reader(value);
    // Read in the backend's key order so the first failing key is the one reported.
    QString taskId = reader.requiredString("task_id"_L1);
    // A missing user id becomes an empty string, which toJson then writes out as "user_id": "".
    QString userId = reader.optionalString("user_id"_L1).value_or(QString());
    std::optional<QString> title = reader.optionalString("title"_L1);
    std::optional<QString> description = reader.optionalString("description"_L1);
    std::optional<QString> createdAt = reader.optionalString("created_at"_L1);
    const std::optional<TaskStatus> status = readStatus(reader);
    std::optional<QString> category = reader.optionalString("category"_L1);
    std::optional<QList<SubTask>> subtasks = readSubtasks(reader);
    const std::optional<bool> isGeneratingSubtasks = reader.optionalBool("isGeneratingSubtasks"_L1);
    std::optional<QString> chatId = reader.optionalString("chat_id"_L1);
    std::optional<QString> scheduledTime = reader.optionalString("scheduled_time"_L1);
    std::optional<QString> projectId = reader.optionalString("project_id"_L1);
    std::optional<QString> source = reader.optionalString("source"_L1);

    return TaskItem(std::move(taskId), std::move(userId), std::move(title), std::move(description),
                    std::move(createdAt), status, std::move(category), std::move(subtasks),
                    isGeneratingSubtasks, std::move(chatId), std::move(scheduledTime),
                    std::move(projectId), std::move(source));
}

QJsonObject TaskItem::toJson() const
{
    JsonWriter writer;
    // Both ids are written even when empty, so the object always has task_id and user_id.
    writer.set("task_id"_L1, m_taskId).set("user_id"_L1, m_userId);
    writer.setIfPresent("title"_L1, m_title);
    writer.setIfPresent("description"_L1, m_description);
    writer.setIfPresent("created_at"_L1, m_createdAt);
    // Status goes out as its backend text; for example, inProgress becomes "in_progress".
    if (m_status)
        writer.set("status"_L1, rawValue(*m_status));
    writer.setIfPresent("category"_L1, m_category);
    writer.setIfPresent(kSubtasksKey, m_subtasks);
    writer.setIfPresent("isGeneratingSubtasks"_L1, m_isGeneratingSubtasks);
    writer.setIfPresent("chat_id"_L1, m_chatId);
    writer.setIfPresent("scheduled_time"_L1, m_scheduledTime);
    writer.setIfPresent("project_id"_L1, m_projectId);
    writer.setIfPresent("source"_L1, m_source);
    return writer.object();
}
