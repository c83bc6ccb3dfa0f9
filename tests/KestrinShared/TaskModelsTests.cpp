/*
 * Checks how TaskItem and SubTask move between JSON objects and typed values, using Qt Test slots
 * where most table-driven checks pair a _data slot with a test slot. Each test decodes a literal
 * byte fixture through the anonymous helpers, then compares accessors and the toJson output
 * against expected values. Status texts are checked for exact, case-sensitive matching in both
 * enums. Task decoding is checked for which keys raise a DecodingError and which codingPath that
 * error names. Bad subtasks values are checked to fall back to an empty or absent list while the
 * rest of the task still decodes, and the last slots check equality and withUpdatedStatus.
 */
#include "KestrinShared/Errors/DecodingError.h"
#include "KestrinShared/Models/SubTask.h"
#include "KestrinShared/Models/TaskItem.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include "JsonFixtures.h"

using namespace Qt::StringLiterals;

namespace {

// Decodes a raw JSON byte fixture straight into a TaskItem. Any DecodingError thrown by fromJson
// reaches the caller unchanged, which rejectsMalformedTask relies on to inspect the error's
// codingPath.
TaskItem decodeTask(const QByteArray &json)
{
    return TaskItem::fromJson(parseFixture(json));
}

// Maps an optional task status to its raw text, or to a null QString when there is none. This lets
// data rows express "no status" with an empty expected string.
QString statusText(const std::optional<TaskItem::TaskStatus> &status)
{
    return status ? TaskItem::rawValue(*status) : QString();
}

// The same mapping for subtask statuses; overload resolution picks this one from the optional's
// enum type.
QString statusText(const std::optional<SubTask::SubTaskStatus> &status)
{
    return status ? SubTask::rawValue(*status) : QString();
}

// Collects step titles in list order, so a whole decoded subtask list can be compared against one
// QStringList in a single QCOMPARE.
QStringList titlesOf(const QList<SubTask> &steps)
{
    QStringList titles;
    for (const SubTask &step : steps)
        titles << step.title();
    return titles;
}

// Builds an in-progress task for user u1 with an empty subtask list and every other optional field
// empty. Only the id and title vary, which is exactly what the equality tests need to tell apart.
TaskItem sampleTask(const QString &taskId, const QString &title)
{
    return TaskItem(taskId, u"u1"_s, title, std::nullopt, std::nullopt,
                    TaskItem::TaskStatus::inProgress, std::nullopt, QList<SubTask>(), std::nullopt,
                    std::nullopt, std::nullopt, std::nullopt, std::nullopt);
}

} // namespace

// Groups the model checks as private slots, so QTest runs each one in declaration order and feeds
// each _data table row by row to its partner slot.
class TaskModelsTests : public QObject
{
    Q_OBJECT

private slots:
    void statusesConvertExactly_data();
    void statusesConvertExactly();
    void statusesListAllCasesInOrder();

    void decodesTaskWithOnlyId();
    void decodesAndEncodesEveryField();
    void readsTaskStatus_data();
    void readsTaskStatus();
    void rejectsMalformedTask_data();
    void rejectsMalformedTask();
    void generatingFlagKeyIsMixedCase();

    void subtasksFallBackWithoutFailingTheTask_data();
    void subtasksFallBackWithoutFailingTheTask();
    void titlesBecomeFreshSteps();

    void decodesSubTask_data();
    void decodesSubTask();
    void encodesSubTaskWithoutEmptyFields();

    void tasksAreEqualByIdOnly();
    void withUpdatedStatusLeavesOriginalUntouched();
};

// One table drives both enums, so TaskItem and SubTask must accept the same set of raw texts and
// reject the same near-misses.
void TaskModelsTests::statusesConvertExactly_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("known");

    QTest::newRow("not_started") << u"not_started"_s << true;
    QTest::newRow("in_progress") << u"in_progress"_s << true;
    QTest::newRow("completed") << u"completed"_s << true;
    QTest::newRow("cancelled") << u"cancelled"_s << true;
    // The near-misses are a capital letter, camelCase, a leading space, an unrelated word and a
    // null string. All must be rejected, which shows that matching is exact rather than
    // normalised.
    QTest::newRow("capitalised") << u"Completed"_s << false;
    QTest::newRow("camel case") << u"inProgress"_s << false;
    QTest::newRow("padded") << u" completed"_s << false;
    QTest::newRow("unknown") << u"done"_s << false;
    QTest::newRow("empty") << QString() << false;
}

void TaskModelsTests::statusesConvertExactly()
{
    QFETCH(QString, text);
    QFETCH(bool, known);

    // Both parsers see the same text. A known value must also convert back to the identical raw
    // string, so rawValue and the FromRawValue functions are inverses.
    const auto taskStatus = TaskItem::taskStatusFromRawValue(text);
    const auto stepStatus = SubTask::subTaskStatusFromRawValue(text);
    QCOMPARE(taskStatus.has_value(), known);
    QCOMPARE(stepStatus.has_value(), known);
    // The optionals are dereferenced only when known is true, because they are empty in every
    // other row.
    if (known) {
        QCOMPARE(TaskItem::rawValue(*taskStatus), text);
        QCOMPARE(SubTask::rawValue(*stepStatus), text);
    }
}

void TaskModelsTests::statusesListAllCasesInOrder()
{
    // The order is part of what is checked: the lists are compared with ==, so a reordered
    // allTaskStatuses or allSubTaskStatuses fails the test.
    const QList<TaskItem::TaskStatus> expectedTask{
        TaskItem::TaskStatus::notStarted, TaskItem::TaskStatus::inProgress,
        TaskItem::TaskStatus::completed, TaskItem::TaskStatus::cancelled};
    const QList<SubTask::SubTaskStatus> expectedStep{
        SubTask::SubTaskStatus::notStarted, SubTask::SubTaskStatus::inProgress,
        SubTask::SubTaskStatus::completed, SubTask::SubTaskStatus::cancelled};
    QVERIFY(TaskItem::allTaskStatuses() == expectedTask);
    QVERIFY(SubTask::allSubTaskStatuses() == expectedStep);
}

void TaskModelsTests::decodesTaskWithOnlyId()
{
    const TaskItem task = decodeTask(R"({"task_id": "t1"})");

    QCOMPARE(task.taskId(), u"t1"_s);
    QCOMPARE(task.id(), u"t1"_s);
    // A missing user_id decodes to an empty string rather than to an absent value, and the
    // expected encoding below writes it back as "".
    QCOMPARE(task.userId(), QString(""));
    // A missing subtasks key still yields a present, empty list, which is why the encoded object
    // contains "subtasks": [].
    QVERIFY(task.subtasks().has_value());
    QVERIFY(task.subtasks()->isEmpty());
    QVERIFY(!task.createdAt() && !task.title() && !task.status() && !task.chatId());
    QVERIFY(!task.projectId() && !task.source() && !task.description() && !task.category());
    QVERIFY(!task.isGeneratingSubtasks() && !task.scheduledTime());

    // Exactly three keys are expected. Empty optional fields are left out of toJson rather than
    // written as null.
    const QJsonObject expected{{"task_id", "t1"}, {"user_id", ""}, {"subtasks", QJsonArray()}};
    QCOMPARE(task.toJson(), expected);

    // A null owner reads the same as a missing one.
    QCOMPARE(decodeTask(R"({"task_id": "t1", "user_id": null})").userId(), QString(""));
}

void TaskModelsTests::decodesAndEncodesEveryField()
{
    // The fixture sets every known task key, including one nested subtask, so the decode checks
    // and the round trip below cover every field.
    const QByteArray json = R"({
        "task_id": "t9", "user_id": "u3", "title": "Book flights", "description": "Two seats",
        "created_at": "2024-05-01T10:00:00.123Z", "status": "in_progress", "category": "travel",
        "subtasks": [{"subtask_id": "s1", "title": "Compare prices", "description": "economy",
                      "status": "completed", "order": 1}],
        "isGeneratingSubtasks": false, "chat_id": "c7", "scheduled_time": "2024-05-02 09:00",
        "project_id": "p2", "source": "meeting"
    })";
    const TaskItem task = decodeTask(json);

    QCOMPARE(task.userId(), u"u3"_s);
    QCOMPARE(task.title(), u"Book flights"_s);
    QCOMPARE(task.description(), u"Two seats"_s);
    QCOMPARE(task.createdAt(), u"2024-05-01T10:00:00.123Z"_s);
    // The task status is compared by enum value, while the timestamps stay plain text and are
    // compared as strings.
    QVERIFY(task.status() == TaskItem::TaskStatus::inProgress);
    QCOMPARE(task.category(), u"travel"_s);
    QCOMPARE(task.isGeneratingSubtasks(), false);
    QCOMPARE(task.chatId(), u"c7"_s);
    QCOMPARE(task.scheduledTime(), u"2024-05-02 09:00"_s);
    QCOMPARE(task.projectId(), u"p2"_s);
    QCOMPARE(task.source(), u"meeting"_s);
    QCOMPARE(task.subtasks()->size(), 1);
    const SubTask &step = task.subtasks()->first();
    QCOMPARE(step.id(), u"s1"_s);
    QCOMPARE(step.description(), u"economy"_s);
    QVERIFY(step.status() == SubTask::SubTaskStatus::completed);
    // order is read as a 64-bit integer, so the fixture's 1 is compared as qint64(1).
    QCOMPARE(step.order(), qint64(1));

    // Timestamps stay the backend's text, so a round trip is lossless.
    QCOMPARE(task.toJson(), parseFixture(json).toObject());
}

// Rows pair a fixture with the raw status text expected after decoding.
void TaskModelsTests::readsTaskStatus_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("expected"); // empty: no status

    QTest::newRow("missing") << QByteArray(R"({"task_id": "t"})") << QString();
    QTest::newRow("null") << QByteArray(R"({"task_id": "t", "status": null})") << QString();
    // One row is added per known status and named after its raw text. For completed, the splice
    // gives {"task_id": "t", "status": "completed"}.
    for (const char *raw : {"not_started", "in_progress", "completed", "cancelled"}) {
        QTest::newRow(raw) << QByteArray(R"({"task_id": "t", "status": ")") + raw + "\"}"
                           << QString::fromLatin1(raw);
    }
}

void TaskModelsTests::readsTaskStatus()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, expected);

    const TaskItem task = decodeTask(json);
    QCOMPARE(statusText(task.status()), expected);
    // The status key appears in toJson exactly when a status was decoded, so the missing row and
    // the null row both encode without it.
    QCOMPARE(task.toJson().contains("status"), !expected.isEmpty());
}

// Rows pair a fixture that must fail to decode with the codingPath the DecodingError has to name.
void TaskModelsTests::rejectsMalformedTask_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("failingKey");

    // A task_id that is absent, null or a number fails on task_id, so the id must be present as a
    // string.
    QTest::newRow("no task_id") << QByteArray(R"({"title": "x"})") << u"task_id"_s;
    QTest::newRow("null task_id") << QByteArray(R"({"task_id": null})") << u"task_id"_s;
    QTest::newRow("numeric task_id") << QByteArray(R"({"task_id": 7})") << u"task_id"_s;
    // Task status is strict: unknown or wrongly cased text fails the whole decode. Subtasks, by
    // contrast, tolerate an unknown status text, as decodesSubTask shows.
    QTest::newRow("unknown status") << QByteArray(R"({"task_id": "t", "status": "done"})") << u"status"_s;
    QTest::newRow("capitalised status") << QByteArray(R"({"task_id": "t", "status": "Completed"})")
                                        << u"status"_s;
    QTest::newRow("numeric status") << QByteArray(R"({"task_id": "t", "status": 2})") << u"status"_s;
    // Fields other than status are type-checked too: a number for user_id or source, an array for
    // title, or text for the boolean flag each fail on that key.
    QTest::newRow("numeric user_id") << QByteArray(R"({"task_id": "t", "user_id": 5})") << u"user_id"_s;
    QTest::newRow("array title") << QByteArray(R"({"task_id": "t", "title": ["x"]})") << u"title"_s;
    QTest::newRow("text flag") << QByteArray(R"({"task_id": "t", "isGeneratingSubtasks": "yes"})")
                               << u"isGeneratingSubtasks"_s;
    QTest::newRow("numeric source") << QByteArray(R"({"task_id": "t", "source": 1})") << u"source"_s;
    // A top-level array has no key to blame, so this row expects an empty codingPath.
    QTest::newRow("not an object") << QByteArray(R"([{"task_id": "t"}])") << QString();
}

void TaskModelsTests::rejectsMalformedTask()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, failingKey);

    // fromJson must throw. Reaching QFAIL means it returned a task instead. Only DecodingError is
    // caught, so any other exception type escapes the slot.
    try {
        decodeTask(json);
        QFAIL("decoding should have failed");
    } catch (const DecodingError &error) {
        QCOMPARE(error.codingPath(), failingKey);
    }
}

void TaskModelsTests::generatingFlagKeyIsMixedCase()
{
    // The snake_case spelling is ignored rather than rejected: decoding succeeds and the flag
    // stays absent.
    const TaskItem snakeCase = decodeTask(R"({"task_id": "t", "is_generating_subtasks": true})");
    QVERIFY(!snakeCase.isGeneratingSubtasks().has_value());

    const TaskItem mixedCase = decodeTask(R"({"task_id": "t", "isGeneratingSubtasks": true})");
    QCOMPARE(mixedCase.isGeneratingSubtasks(), true);
    // Encoding writes only the mixed-case key, so decoding and encoding agree on a single
    // spelling.
    const QJsonObject encoded = mixedCase.toJson();
    QCOMPARE(encoded.value("isGeneratingSubtasks"), QJsonValue(true));
    QVERIFY(!encoded.contains("is_generating_subtasks"));
}

void TaskModelsTests::subtasksFallBackWithoutFailingTheTask_data()
{
    // An empty subtasks cell leaves the key out of the fixture. hasList tells whether an optional
    // list should exist, and titles gives the expected step titles.
    QTest::addColumn<QByteArray>("subtasks"); // empty: key left out
    QTest::addColumn<bool>("hasList");
    QTest::addColumn<QStringList>("titles");

    // An absent key yields an empty list, but an explicit null yields no list at all. These two
    // rows differ only in hasList.
    QTest::newRow("absent") << QByteArray() << true << QStringList();
    QTest::newRow("null") << QByteArray("null") << false << QStringList();
    QTest::newRow("empty array") << QByteArray("[]") << true << QStringList();
    QTest::newRow("steps") << QByteArray(R"([{"subtask_id": "a", "title": "One"},
                                             {"subtask_id": "b", "title": "Two"}])")
                           << true << QStringList{"One", "Two"};
    // Each of these single-step arrays has a step that fails as a SubTask: no title, text order or
    // numeric status. Each leaves an empty list instead of failing the task.
    QTest::newRow("step without title") << QByteArray(R"([{"subtask_id": "s1"}])") << true << QStringList();
    QTest::newRow("step with text order")
        << QByteArray(R"([{"subtask_id": "s1", "title": "x", "order": "3"}])") << true << QStringList();
    QTest::newRow("step with numeric status")
        << QByteArray(R"([{"subtask_id": "s1", "title": "x", "status": 1}])") << true << QStringList();
    // A plain string, an object, a number array and a mixed array all fall back to an empty list.
    // An array of texts becomes steps, as the last row shows.
    QTest::newRow("text") << QByteArray(R"("text")") << true << QStringList();
    QTest::newRow("numbers") << QByteArray("[1, 2]") << true << QStringList();
    QTest::newRow("texts and numbers") << QByteArray(R"(["a", 2])") << true << QStringList();
    QTest::newRow("object") << QByteArray(R"({"title": "x"})") << true << QStringList();
    QTest::newRow("texts") << QByteArray(R"(["Draft", "Send"])") << true << QStringList{"Draft", "Send"};
}

void TaskModelsTests::subtasksFallBackWithoutFailingTheTask()
{
    QFETCH(QByteArray, subtasks);
    QFETCH(bool, hasList);
    QFETCH(QStringList, titles);

    // With an empty cell the subtasks key is omitted. Otherwise the cell's JSON is spliced in as
    // that key's value.
    const QByteArray json = subtasks.isEmpty()
        ? QByteArray(R"({"task_id": "t", "title": "kept"})")
        : QByteArray(R"({"task_id": "t", "title": "kept", "subtasks": )") + subtasks + '}';
    const TaskItem task = decodeTask(json);

    // The title is checked in every row to show that a bad subtasks value never stops the rest of
    // the task from decoding.
    QCOMPARE(task.title(), u"kept"_s);
    QCOMPARE(task.subtasks().has_value(), hasList);
    // titles is compared only when a list exists, because dereferencing an empty optional is
    // undefined behaviour.
    if (hasList)
        QCOMPARE(titlesOf(*task.subtasks()), titles);
    // An empty-but-present list is written as []; no list at all is left out.
    QCOMPARE(task.toJson().contains("subtasks"), hasList);
}

void TaskModelsTests::titlesBecomeFreshSteps()
{
    const QByteArray json = R"({"task_id": "t", "subtasks": ["Draft", "Send"]})";
    // The same fixture is decoded twice, so the generated ids must differ between decodes as well
    // as within one.
    const QList<SubTask> first = *decodeTask(json).subtasks();
    const QList<SubTask> second = *decodeTask(json).subtasks();

    // Generated ids must be upper-case hexadecimal in 8-4-4-4-12 groups, the textual UUID layout.
    static const QRegularExpression upperCaseUuid(
        u"^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"_s);
    QSet<QString> ids;
    for (const SubTask &step : first + second) {
        QVERIFY2(upperCaseUuid.match(step.id()).hasMatch(), qPrintable(step.id()));
        // A step made from a bare title gets status not_started and no description or order.
        QVERIFY(step.status() == SubTask::SubTaskStatus::notStarted);
        QVERIFY(!step.description().has_value());
        QVERIFY(!step.order().has_value());
        ids.insert(step.id());
    }
    // Two decodes of two titles must give four distinct ids: 2 × 2 = 4 entries in the set.
    QCOMPARE(ids.size(), 4);
}

void TaskModelsTests::decodesSubTask_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("fails");
    // fails selects the expected-exception path. Otherwise status is the raw text expected after
    // decoding.
    QTest::addColumn<QString>("status"); // empty: no status

    // Subtask status defaults to not_started when it is missing or null, unlike TaskItem, where it
    // stays empty.
    QTest::newRow("status missing") << QByteArray(R"({"subtask_id": "s", "title": "x"})") << false
                                    << u"not_started"_s;
    QTest::newRow("status null") << QByteArray(R"({"subtask_id": "s", "title": "x", "status": null})")
                                 << false << u"not_started"_s;
    QTest::newRow("status known") << QByteArray(R"({"subtask_id": "s", "title": "x", "status": "cancelled"})")
                                  << false << u"cancelled"_s;
    // An unknown status text decodes without error but leaves no status. A non-string status, as
    // in the next row, is a hard failure.
    QTest::newRow("status unknown") << QByteArray(R"({"subtask_id": "s", "title": "x", "status": "blocked"})")
                                    << false << QString();
    QTest::newRow("status numeric") << QByteArray(R"({"subtask_id": "s", "title": "x", "status": 3})")
                                    << true << QString();
    QTest::newRow("order text") << QByteArray(R"({"subtask_id": "s", "title": "x", "order": "3"})")
                                << true << QString();
    // order must be an integral number: a fraction such as 1.5 is rejected, just as text is.
    QTest::newRow("order fraction") << QByteArray(R"({"subtask_id": "s", "title": "x", "order": 1.5})")
                                    << true << QString();
    QTest::newRow("description numeric")
        << QByteArray(R"({"subtask_id": "s", "title": "x", "description": 4})") << true << QString();
    // subtask_id is required, and title must be a string, since null is rejected.
    QTest::newRow("no id") << QByteArray(R"({"title": "x"})") << true << QString();
    QTest::newRow("null title") << QByteArray(R"({"subtask_id": "s", "title": null})") << true << QString();
}

void TaskModelsTests::decodesSubTask()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, fails);
    QFETCH(QString, status);

    if (fails) {
        // A failing row stops after the throw check, because there is no step to inspect.
        QVERIFY_THROWS_EXCEPTION(DecodingError, SubTask::fromJson(parseFixture(json)));
        return;
    }
    const SubTask step = SubTask::fromJson(parseFixture(json));
    QCOMPARE(step.id(), u"s"_s);
    QCOMPARE(statusText(step.status()), status);
}

void TaskModelsTests::encodesSubTaskWithoutEmptyFields()
{
    // With description, status and order empty, only subtask_id and title are written.
    SubTask step(u"s1"_s, u"Pack"_s, std::nullopt, std::nullopt, std::nullopt);
    QCOMPARE(step.toJson(), (QJsonObject{{"subtask_id", "s1"}, {"title", "Pack"}}));

    // setStatus changes the step in place, and the new status is then encoded by its raw text.
    step.setStatus(SubTask::SubTaskStatus::inProgress);
    const SubTask full(u"s2"_s, u"Go"_s, u"by train"_s, SubTask::SubTaskStatus::completed, 4);
    QCOMPARE(step.toJson().value("status"), QJsonValue("in_progress"));
    // The full step writes all five keys. QJsonObject compares by key, so the listing order here
    // has no effect.
    QCOMPARE(full.toJson(), (QJsonObject{{"subtask_id", "s2"}, {"title", "Go"}, {"description", "by train"},
                                         {"status", "completed"}, {"order", 4}}));
}

void TaskModelsTests::tasksAreEqualByIdOnly()
{
    // Equality looks only at taskId: different titles still compare equal, and different ids do
    // not.
    QVERIFY(sampleTask(u"t1"_s, u"Call"_s) == sampleTask(u"t1"_s, u"Write"_s));
    QVERIFY(sampleTask(u"t1"_s, u"Call"_s) != sampleTask(u"t2"_s, u"Call"_s));

    TaskItem withSteps = sampleTask(u"t1"_s, u"Call"_s);
    withSteps.setSubtasks(QList<SubTask>{SubTask(u"s"_s, u"x"_s, std::nullopt, std::nullopt, std::nullopt)});
    // == also ignores subtasks and status. The in-progress task with one step equals the cancelled
    // copy that has no steps.
    QVERIFY(withSteps == sampleTask(u"t1"_s, u"Call"_s).withUpdatedStatus(TaskItem::TaskStatus::cancelled));
}

void TaskModelsTests::withUpdatedStatusLeavesOriginalUntouched()
{
    const TaskItem original = decodeTask(R"({
        "task_id": "t1", "user_id": "u", "title": "Plan", "status": "in_progress",
        "subtasks": [{"subtask_id": "s", "title": "Step"}], "chat_id": "c", "project_id": "p"
    })");

    // withUpdatedStatus returns a new task, so the const original keeps in_progress.
    const TaskItem updated = original.withUpdatedStatus(TaskItem::TaskStatus::completed);

    QVERIFY(original.status() == TaskItem::TaskStatus::inProgress);
    QVERIFY(updated.status() == TaskItem::TaskStatus::completed);
    // Every other field, subtasks included, must carry over. The expected encoding is the
    // original's with only status replaced.
    QJsonObject expected = original.toJson();
    expected.insert("status", "completed");
    QCOMPARE(updated.toJson(), expected);
}

// Runs the slots without a GUI application object. The moc include supplies the Q_OBJECT meta-code
// for a class defined in a .cpp file.
QTEST_GUILESS_MAIN(TaskModelsTests)
#include "TaskModelsTests.moc"
