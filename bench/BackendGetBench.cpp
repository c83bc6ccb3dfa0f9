#include "API/Backend/BackendRoutes.h"
#include "KestrinShared/Models/TaskItem.h"

#include "FakeBackend.h"
#include "TestSessions.h"
#include "WaitForTask.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <benchmark/benchmark.h>

namespace {

// About 1 MB of tasks, served by a local server on 127.0.0.1.
QByteArray taskListJson()
{
    QJsonArray tasks;
    for (int i = 0; tasks.size() == 0 || QJsonDocument(tasks).toJson(QJsonDocument::Compact).size() < 1'000'000; ++i) {
        for (int j = 0; j < 100; ++j, ++i) {
            tasks.append(QJsonObject{
                {QStringLiteral("task_id"), QStringLiteral("task-%1").arg(i)},
                {QStringLiteral("user_id"), QStringLiteral("user-1")},
                {QStringLiteral("title"), QStringLiteral("Prepare the quarterly report %1").arg(i)},
                {QStringLiteral("description"), QStringLiteral("Collect numbers from every team and write a summary.")},
                {QStringLiteral("status"), QStringLiteral("in_progress")},
                {QStringLiteral("created_at"), QStringLiteral("2026-12-01T10:00:00Z")},
                {QStringLiteral("subtasks"),
                 QJsonArray{QJsonObject{{QStringLiteral("subtask_id"), QStringLiteral("s-%1-1").arg(i)},
                                        {QStringLiteral("title"), QStringLiteral("Collect")},
                                        {QStringLiteral("status"), QStringLiteral("completed")},
                                        {QStringLiteral("order"), 1}},
                            QJsonObject{{QStringLiteral("subtask_id"), QStringLiteral("s-%1-2").arg(i)},
                                        {QStringLiteral("title"), QStringLiteral("Write")},
                                        {QStringLiteral("order"), 2}}}},
            });
        }
    }
    return QJsonDocument(tasks).toJson(QJsonDocument::Compact);
}

struct Server
{
    Server()
    {
        static int argc = 1;
        static char name[] = "bench";
        static char *argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
        backend.start();
        body = taskListJson();
        backend.on("GET", QStringLiteral("/tasks"), FakeBackend::Reply::json(200, body));
        qputenv("BACKEND_BASE_URL", backend.baseUrl().toUtf8());
        qputenv("SUPABASE_URL", backend.baseUrl().toUtf8());
        qputenv("SUPABASE_KEY", "bench");
        TestSessions::signIn(QUrl(backend.baseUrl()));
    }

    FakeBackend backend;
    QByteArray body;
};

Server &server()
{
    static Server instance;
    return instance;
}

void BM_BareGetAndParse(benchmark::State &state)
{
    Server &s = server();
    QNetworkAccessManager manager;
    const QUrl url(s.backend.baseUrl() + QStringLiteral("/tasks"));
    for (auto _ : state) {
        QNetworkReply *reply = manager.get(QNetworkRequest(url));
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        const QJsonDocument document = QJsonDocument::fromJson(reply->readAll());
        benchmark::DoNotOptimize(document.array().size());
        reply->deleteLater();
    }
    state.SetBytesProcessed(state.iterations() * s.body.size());
}
BENCHMARK(BM_BareGetAndParse)->Unit(benchmark::kMillisecond);

void BM_CoreGetDecodedIntoTasks(benchmark::State &state)
{
    Server &s = server();
    for (auto _ : state) {
        const QList<TaskItem> tasks = waitForTask(BackendRoutes::performGET<QList<TaskItem>>(QStringLiteral("/tasks")));
        benchmark::DoNotOptimize(tasks.size());
    }
    state.SetBytesProcessed(state.iterations() * s.body.size());
}
BENCHMARK(BM_CoreGetDecodedIntoTasks)->Unit(benchmark::kMillisecond);

} // namespace

namespace {

// The two halves of the core's cost, measured apart: parsing and decoding.
void BM_ParseTaskList(benchmark::State &state)
{
    const QByteArray body = server().body;
    for (auto _ : state)
        benchmark::DoNotOptimize(QJsonDocument::fromJson(body).array().size());
}
BENCHMARK(BM_ParseTaskList)->Unit(benchmark::kMillisecond);

void BM_DecodeTaskList(benchmark::State &state)
{
    const QByteArray body = server().body;
    for (auto _ : state)
        benchmark::DoNotOptimize(JsonDocumentReader::decodeList<TaskItem>(body).size());
}
BENCHMARK(BM_DecodeTaskList)->Unit(benchmark::kMillisecond);

} // namespace
