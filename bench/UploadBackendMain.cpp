// The fake backend's upload, recording and message routes in a process of their own, so
// that the upload bench measures the client alone (the fake backend keeps
// each request body whole):
//     bench_upload_backend
// prints "serving <base URL>" and serves until it is killed.
#include "FakeBackend.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    FakeBackend backend;
    if (!backend.start()) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1\n");
        return 1;
    }
    backend.on("POST", QStringLiteral("/storage/documents"),
               FakeBackend::Reply::json(200, R"({"success":true,"document_id":"D1","storage_path":"documents/D1.jpg",)"
                                             R"("document_url":"http://127.0.0.1:9/D1.jpg","mime_type":"image/jpeg"})"));
    // A recording's body is read and dropped as it arrives: a 200 MB meeting
    // costs the server nothing.
    backend.discardBodiesOf("POST", QStringLiteral("/storage/recordings/upload"));
    backend.on("POST", QStringLiteral("/storage/recordings/upload"),
               FakeBackend::Reply::json(200, R"({"success":true,"recording_id":"R1"})"));
    backend.setFallback(FakeBackend::Reply::json(200, "{}"));
    // Only the last body is alive at a time: recorded requests are dropped.
    QObject::connect(&backend, &FakeBackend::requestReceived, &backend, [&backend] { backend.clearRequests(); },
                     Qt::QueuedConnection);
    std::printf("serving %s\n", qPrintable(backend.baseUrl()));
    std::fflush(stdout);
    return QCoreApplication::exec();
}
