/*
 * Converts the bulk-delete reply between JSON and its value. fromJson reads success,
 * deleted_count, deleted_tasks, failed_tasks and message one statement at a time, in that order,
 * so a failing read stops it before the later keys. Each failed entry becomes a FailedTask through
 * that struct's own fromJson. toJson writes all five keys every time, empty arrays included, which
 * are the keys fromJson reads.
 */
#include "API/Backend/BulkDeleteResponse.h"

#include "KestrinShared/Json/JsonReader.h"
#include "KestrinShared/Json/JsonWriter.h"

#include <QJsonArray>

using namespace Qt::StringLiterals;

BulkDeleteResponse::FailedTask BulkDeleteResponse::FailedTask::fromJson(const QJsonValue &value)
{
    const JsonReader reader(value);
    // Braced initialisation evaluates its elements left to right, so task_id is read before error.
    return FailedTask{reader.requiredString("task_id"_L1), reader.requiredString("error"_L1)};
}

QJsonObject BulkDeleteResponse::FailedTask::toJson() const
{
    return JsonWriter().set("task_id"_L1, taskId).set("error"_L1, error).object();
}

BulkDeleteResponse::BulkDeleteResponse(bool success, qint64 deletedCount, QList<QString> deletedTasks,
                                       QList<FailedTask> failedTasks, QString message)
    : m_success(success)
    , m_deletedCount(deletedCount)
    , m_deletedTasks(std::move(deletedTasks))
    , m_failedTasks(std::move(failedTasks))
    , m_message(std::move(message))
{
}

BulkDeleteResponse BulkDeleteResponse::fromJson(const QJsonValue &value)
{
    const JsonReader reader(value);
    const bool success = reader.requiredBool("success"_L1);
    const qint64 deletedCount = reader.requiredInt64("deleted_count"_L1);

    // The ids are checked by hand. A value that is not an array, or an element that is not a
    // string, throws a mismatch naming its path, e.g. "deleted_tasks.2" for the third element.
    const QJsonValue deleted = reader.value("deleted_tasks"_L1);
    if (!deleted.isArray())
        throw JsonReader::mismatch(u"deleted_tasks"_s, "Array", deleted);
    QList<QString> deletedTasks;
    const QJsonArray deletedArray = deleted.toArray();
    for (qsizetype i = 0; i < deletedArray.size(); ++i) {
        if (!deletedArray.at(i).isString())
            throw JsonReader::mismatch(u"deleted_tasks."_s + QString::number(i), "String", deletedArray.at(i));
        deletedTasks.append(deletedArray.at(i).toString());
    }

    QList<FailedTask> failedTasks = reader.requiredList<FailedTask>("failed_tasks"_L1);
    QString message = reader.requiredString("message"_L1);
    return BulkDeleteResponse(success, deletedCount, std::move(deletedTasks), std::move(failedTasks),
                              std::move(message));
}

QJsonObject BulkDeleteResponse::toJson() const
{
    // Each FailedTask is written by its own toJson, with the same two keys its fromJson reads.
    QJsonArray failed;
    for (const FailedTask &task : m_failedTasks)
        failed.append(task.toJson());
    QJsonObject object;
    object.insert(u"success"_s, m_success);
    object.insert(u"deleted_count"_s, m_deletedCount);
    object.insert(u"deleted_tasks"_s, QJsonArray::fromStringList(m_deletedTasks));
    object.insert(u"failed_tasks"_s, failed);
    object.insert(u"message"_s, m_message);
    return object;
}
