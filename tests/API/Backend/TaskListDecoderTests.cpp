/*
 * Checks that TaskListDecoder::decode gives the same outcome as JsonDocumentReader decoding a
 * BackendTasksResponse from the whole body, for each reply body in the table. outcomeOf reduces
 * both results to compact task JSON or to an error description, so the tasks, their order and any
 * error text must all agree. A second test decodes 2,500 generated tasks and checks that equal
 * strings share one buffer.
 */
#include "API/Backend/BackendTasksResponse.h"
#include "API/Backend/TaskListDecoder.h"
#include "KestrinShared/Errors/DecodingError.h"
#include "KestrinShared/Json/JsonDocumentReader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <variant>

using namespace Qt::StringLiterals;

namespace {

// `count` tasks as the backend sends them, `tail` written after the last one.
QByteArray taskArray(int count, const QByteArray &tail = {})
{
    QByteArray text = "[";
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            text += ",\n ";
        // The title puts a quote, a comma, brackets and braces inside a string, so a decoder that
        // cuts the array apart must skip them there; project_id cycles through p-0, p-1 and p-2.
        const QJsonObject task{{u"task_id"_s, u"task-%1"_s.arg(i)},
                               {u"user_id"_s, u"u-1"_s},
                               {u"title"_s, u"Say \"hi\", [then] {go}"_s},
                               {u"status"_s, u"in_progress"_s},
                               {u"project_id"_s, u"p-%1"_s.arg(i % 3)},
                               {u"scheduled_time"_s, QJsonValue::Null}};
        text += QJsonDocument(task).toJson(QJsonDocument::Compact);
    }
    // For example, taskArray(2, ",12") gives two tasks and then ,12 just before the closing
    // bracket.
    return text + tail + "]";
}

// The tasks as JSON, or the error's description.
using Outcome = std::variant<QByteArray, QString>;

template<typename Decode>
Outcome outcomeOf(Decode decode)
{
    try {
        return QJsonDocument(decode().toJson()).toJson(QJsonDocument::Compact);
    } catch (const DecodingError &error) {
        // Only DecodingError is caught, so any other exception fails the test instead of becoming
        // an outcome.
        return error.description();
    }
}

} // namespace

class TaskListDecoderTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Whatever the reply, the slice decoder gives what the whole-document decoder gives.
    void givesWhatTheWholeDocumentDecoderGives_data()
    {
        QTest::addColumn<QByteArray>("body");
        // Two full slices plus seven tasks, so the last tasks fall into a third slice that is only
        // partly filled.
        const int many = int(TaskListDecoder::kSliceTasks) * 2 + 7;
        QTest::newRow("empty list") << QByteArray("{\"tasks\":[]}");
        QTest::newRow("one task, spaced") << " { \"tasks\" : " + taskArray(1) + " } \n";
        QTest::newRow("a full slice") << "{\"tasks\":" + taskArray(int(TaskListDecoder::kSliceTasks)) + "}";
        QTest::newRow("several slices") << "{\"tasks\":" + taskArray(many) + "}";
        // A nested "tasks" key and a "]" inside a string must not be taken for the top-level list
        // or for its end.
        QTest::newRow("other keys around") << "{\"count\":3,\"x\":{\"tasks\":[1]},\"tasks\":" + taskArray(3)
                                                  + ",\"more\":[\"]\"]}";
        QTest::newRow("no tasks key") << QByteArray("{\"items\":[]}");
        QTest::newRow("tasks not a list") << QByteArray("{\"tasks\":{}}");
        // The bad entry comes after two full slices of good tasks, so the failure is met only late
        // in the body.
        QTest::newRow("a task missing its id, late") << "{\"tasks\":" + taskArray(many, ",{\"user_id\":\"u\"}") + "}";
        QTest::newRow("broken task text, late") << "{\"tasks\":" + taskArray(many, ",{\"task_id\":") + "}";
        QTest::newRow("a number in the list") << "{\"tasks\":" + taskArray(2, ",12") + "}";
        QTest::newRow("broken text around") << "{\"tasks\":" + taskArray(2) + ",\"x\":tru}";
        QTest::newRow("trailing text") << "{\"tasks\":" + taskArray(2) + "} x";
        QTest::newRow("not JSON") << QByteArray("<html>");
    }

    void givesWhatTheWholeDocumentDecoderGives()
    {
        QFETCH(QByteArray, body);
        const Outcome sliced = outcomeOf([&] { return TaskListDecoder::decode(body); });
        const Outcome whole = outcomeOf([&] { return JsonDocumentReader::decode<BackendTasksResponse>(body); });
        QCOMPARE(sliced, whole);
    }

    // The repeated texts are held once among the tasks.
    void holdsRepeatedTextsOnce()
    {
        const BackendTasksResponse decoded = TaskListDecoder::decode("{\"tasks\":" + taskArray(2'500) + "}");
        const QList<TaskItem> &tasks = decoded.tasks();
        QCOMPARE(tasks.size(), 2'500);
        // Equal data pointers mean both userId strings share one buffer rather than holding
        // separate copies.
        QCOMPARE(tasks.first().userId().constData(), tasks.last().userId().constData());
        // 2,499 % 3 is 0, so index 2,499 has project p-0, the same as index 0.
        QCOMPARE(tasks.at(0).projectId()->constData(), tasks.at(2'499 - 2'499 % 3).projectId()->constData());
    }
};

QTEST_GUILESS_MAIN(TaskListDecoderTests)
#include "TaskListDecoderTests.moc"
