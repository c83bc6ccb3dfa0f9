/*
 * Tests MessageRoutes against a FakeBackend run by BackendTestServer, with each route wrapped by a
 * helper that records what its completion delivers. sendMessage must choose its path from the
 * payload's chat_id and report acceptance and the reply's chat id, with matching log lines.
 * MultipartFormBody must emit exact bytes and escape file names. uploadDocument must stream a file
 * as a form under a new boundary and judge replies by their body. It must refuse unreadable,
 * non-regular and oversize files before sending, and never retry. The tests also cover
 * uploadDocuments' ordering and error choice, and how sendDocumentData sorts failures into
 * BackendError kinds.
 */
#include "BackendTestServer.h"
#include "WaitForTask.h"
#include "CompletionDelivery.h"
#include "JsonFixtures.h"
#include "LogCapture.h"
#include "TestFiles.h"

#include "API/Backend/MessageRoutes.h"
#include "API/Backend/MultipartFormBody.h"
#include "API/Backend/UploadedAttachmentResult.h"
#include "KestrinShared/Errors/DecodingError.h"
#include "KestrinShared/Errors/DomainError.h"
#include "Platform/Network/TransportError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

// QFETCH needs these types registered as metatypes, because they are used as test data columns.
Q_DECLARE_METATYPE(FakeBackend::Reply)
Q_DECLARE_METATYPE(std::optional<BackendError::Kind>)

namespace {

// Both uploadDocument and sendDocumentData post to this path.
const QString uploadPath = u"/storage/documents"_s;

// Packs sendMessage's two completion arguments into one value, because a Delivery records a single
// result.
struct SendOutcome
{
    bool accepted = false;
    std::optional<QString> chatId;
};

std::shared_ptr<Delivery<SendOutcome>> send(const QJsonObject &payload)
{
    return recordDelivery<SendOutcome>([&](auto done) {
        MessageRoutes::sendMessage(payload, [done](bool accepted, const std::optional<QString> &chatId) {
            done(SendOutcome{accepted, chatId});
        });
    });
}

// Uploads `file` into `folder` and records what the completion delivers.
auto upload(const QUrl &file, const QString &folder)
{
    return startCompletion<UploadedAttachmentResult>(
        [&](auto done) { MessageRoutes::uploadDocument(file, folder, done); });
}

// Uploads `files` for chat "c1" and records what the completion delivers.
auto uploadBatch(const QList<QUrl> &files)
{
    return startCompletion<QList<UploadedAttachmentResult>>(
        [&](auto done) { MessageRoutes::uploadDocuments(files, u"c1"_s, done); });
}

// Builds the smallest successful reply, carrying all four required fields. For example, "d1" gives
// storage_path "chat_attachments/d1". The output is compact JSON.
QByteArray uploadReply(const QString &documentId)
{
    return QJsonDocument(QJsonObject{{u"success"_s, true},
                                     {u"document_id"_s, documentId},
                                     {u"storage_path"_s, u"chat_attachments/"_s + documentId},
                                     {u"document_url"_s, u"https://files.example/"_s + documentId}})
        .toJson(QJsonDocument::Compact);
}

// The file name a multipart upload request names.
QString uploadedFileName(const FakeBackend::Request &request)
{
    // Takes the first filename="..." in the body. Each upload has a single file part, so that is
    // its name. The result is empty when nothing matches.
    static const QRegularExpression pattern(u"filename=\"([^\"]*)\""_s);
    return pattern.match(QString::fromUtf8(request.body)).captured(1);
}

const DomainError *asUploadError(const BackendResult<UploadedAttachmentResult> &result)
{
    const DomainError *error = result.errorAs<DomainError>();
    // Returns null for any error outside the "DocumentUpload" domain, so a wrong domain fails the
    // test just as a missing error would.
    return error && error->domain() == "DocumentUpload"_L1 ? error : nullptr;
}

} // namespace

class MessageRoutesTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void sendMessagePicksPath_data();
    void sendMessagePicksPath();
    void sendMessageReportsReplyChatId_data();
    void sendMessageReportsReplyChatId();
    void sendMessageFailureIsNotAccepted_data();
    void sendMessageFailureIsNotAccepted();

    void mimeTypeByExtension_data();
    void mimeTypeByExtension();

    void multipartBodyIsExact();
    void multipartNamesCannotBreakOut_data();
    void multipartNamesCannotBreakOut();

    void uploadSendsMultipartForm_data();
    void uploadSendsMultipartForm();
    void uploadReadsSuccessfulReply_data();
    void uploadReadsSuccessfulReply();
    void uploadFailsOnBadReply_data();
    void uploadFailsOnBadReply();
    void uploadPassesTransportErrorOnceUnretried();
    void uploadWithoutTokenOmitsAuthorization();
    void refusedFileFailsWithoutSending_data();
    void refusedFileFailsWithoutSending();
    void documentDataIsJudgedByTheRoute_data();
    void documentDataIsJudgedByTheRoute();

    void emptyBatchCompletesWithoutSending();
    void batchKeepsInputOrder();
    void batchFailsWithLaterError_data();
    void batchFailsWithLaterError();

private:
    // one.txt, two.txt and three.txt, of one, two and three bytes.
    QList<QUrl> writeBatch();

    BackendTestServer m_server;
    FakeBackend &m_backend = m_server.backend();
    QTemporaryDir m_files;
};

void MessageRoutesTests::initTestCase()
{
    QVERIFY(m_server.start());
    QVERIFY(m_files.isValid());
}

void MessageRoutesTests::init()
{
    m_backend.clearRequests();
    // A 200 reply with a chat_id answers every unregistered path, so sendMessage is accepted
    // wherever it posts.
    m_backend.setFallback(FakeBackend::Reply::json(200, R"({"chat_id": "new-chat"})"));
}

QList<QUrl> MessageRoutesTests::writeBatch()
{
    // The names differ, so the fake backend can tell the batch requests apart by their filename.
    return {TestFiles::writeFileIn(m_files, u"one.txt"_s, "1"), TestFiles::writeFileIn(m_files, u"two.txt"_s, "22"),
            TestFiles::writeFileIn(m_files, u"three.txt"_s, "333")};
}

// --- sendMessage ----------------------------------------------------------

void MessageRoutesTests::sendMessagePicksPath_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("path");

    // Only a non-empty string chat_id selects /chat/<id>/messages. A missing, empty, numeric or
    // null chat_id goes to /chat/message.
    QTest::newRow("no chat id") << QByteArray(R"({"content": "hi", "type": "text"})") << u"/chat/message"_s;
    QTest::newRow("empty chat id") << QByteArray(R"({"content": "hi", "chat_id": ""})") << u"/chat/message"_s;
    QTest::newRow("numeric chat id") << QByteArray(R"({"content": "hi", "chat_id": 42})") << u"/chat/message"_s;
    QTest::newRow("null chat id") << QByteArray(R"({"content": "hi", "chat_id": null})") << u"/chat/message"_s;
    QTest::newRow("chat id") << QByteArray(R"({"content": "hi", "chat_id": "abc", "allowed_apps": ["gmail"]})")
                             << u"/chat/abc/messages"_s;
    // The id stays one path segment, whatever it holds.
    QTest::newRow("chat id with slash and query") << QByteArray(R"({"content": "hi", "chat_id": "a/b?c=d#e"})")
                                                  << u"/chat/a%2Fb%3Fc%3Dd%23e/messages"_s;
}

void MessageRoutesTests::sendMessagePicksPath()
{
    QFETCH(QByteArray, payload);
    QFETCH(QString, path);

    auto d = send(parseObject(payload));
    QTRY_VERIFY(d->result);
    QCOMPARE(d->calls, 1);
    QVERIFY(!d->calledInsideCaller);
    // Accepted because the fallback reply decodes.
    QVERIFY(d->result->accepted);

    const QList<FakeBackend::Request> requests = m_backend.requests();
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.first().method, QByteArray("POST"));
    QCOMPARE(requests.first().path, path);
    QCOMPARE(requests.first().query, QString());
    QCOMPARE(requests.first().header("Authorization"), "Bearer " + m_server.token().toUtf8());
    // The payload goes out unchanged, "chat_id" included.
    QCOMPARE(requests.first().jsonBody(), parseObject(payload));
}

void MessageRoutesTests::sendMessageReportsReplyChatId_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<std::optional<QString>>("chatId");
    QTest::addColumn<QString>("loggedChatId");

    // The logged chat id reads "nil" when the reply has no chat_id or a null one.
    QTest::newRow("chat id") << QByteArray(R"({"chat_id": "c9", "status": "queued"})") << std::optional(u"c9"_s)
                             << u"c9"_s;
    QTest::newRow("no chat id") << QByteArray(R"({"status": "queued"})") << std::optional<QString>() << u"nil"_s;
    QTest::newRow("null chat id") << QByteArray(R"({"chat_id": null})") << std::optional<QString>() << u"nil"_s;
}

void MessageRoutesTests::sendMessageReportsReplyChatId()
{
    QFETCH(QByteArray, reply);
    QFETCH(std::optional<QString>, chatId);
    QFETCH(QString, loggedChatId);

    m_backend.on("POST", u"/chat/message"_s, FakeBackend::Reply::json(200, reply));
    // Created before the call, so it captures the lines written while the message is sent.
    const LogCapture log;
    auto d = send(QJsonObject{{u"content"_s, u"hi"_s}});
    QTRY_VERIFY(d->result);
    QVERIFY(d->result->accepted);
    QCOMPARE(d->result->chatId, chatId);
    QCOMPARE(log.linesContaining(u"] Message sent successfully"_s).size(), 1);
    QCOMPARE(log.linesContaining(u"] Extracted chat ID from response: "_s + loggedChatId).size(), 1);
}

void MessageRoutesTests::sendMessageFailureIsNotAccepted_data()
{
    QTest::addColumn<FakeBackend::Reply>("reply");
    QTest::addColumn<QString>("loggedError");

    QTest::newRow("http error") << FakeBackend::Reply::json(500, R"({"chat_id": "c9"})") << u"HTTP error: 500"_s;
    // A 200 reply still fails when chat_id is a number, because decoding fails.
    QTest::newRow("undecodable reply") << FakeBackend::Reply::json(200, R"({"chat_id": 9})")
                                       << u"Decoding failed: "_s;
    FakeBackend::Reply dropped = FakeBackend::Reply::json(200, R"({"chat_id": "c9"})");
    // The server closes the connection partway through the reply, which produces a transport
    // error.
    dropped.closeMidReply = true;
    QTest::newRow("transport error") << dropped << u"Network error: "_s;
}

void MessageRoutesTests::sendMessageFailureIsNotAccepted()
{
    QFETCH(FakeBackend::Reply, reply);
    QFETCH(QString, loggedError);

    // Registered under the chat path because the payload below carries chat_id "c1".
    m_backend.on("POST", u"/chat/c1/messages"_s, reply);
    const LogCapture log;
    auto d = send(QJsonObject{{u"content"_s, u"hi"_s}, {u"chat_id"_s, u"c1"_s}});
    // A lost connection is retried twice by the core, after 1 s and 2 s.
    QTRY_VERIFY_WITH_TIMEOUT(d->result, 10'000);
    // A single completion arrives, even though retries may run underneath.
    QCOMPARE(d->calls, 1);
    QVERIFY(!d->result->accepted);
    // On failure no chat id is reported, even when the 500 body held one.
    QCOMPARE(d->result->chatId, std::nullopt);
    QCOMPARE(log.linesContaining(u"] Failed to send message: "_s + loggedError).size(), 1);
}

// --- MIME types and the form body ------------------------------------------

void MessageRoutesTests::mimeTypeByExtension_data()
{
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("mimeType");

    // Matching ignores case ("PNG", "JPEG", "Heif"). "tif", "pdf" and an empty extension all fall
    // back to application/octet-stream.
    QTest::newRow("png") << u"png"_s << u"image/png"_s;
    QTest::newRow("PNG") << u"PNG"_s << u"image/png"_s;
    QTest::newRow("jpg") << u"jpg"_s << u"image/jpeg"_s;
    QTest::newRow("JPEG") << u"JPEG"_s << u"image/jpeg"_s;
    QTest::newRow("gif") << u"gif"_s << u"image/gif"_s;
    QTest::newRow("webp") << u"webp"_s << u"image/webp"_s;
    QTest::newRow("heic") << u"heic"_s << u"image/heic"_s;
    QTest::newRow("heif") << u"Heif"_s << u"image/heif"_s;
    QTest::newRow("tiff") << u"tiff"_s << u"image/tiff"_s;
    QTest::newRow("bmp") << u"bmp"_s << u"image/bmp"_s;
    QTest::newRow("tif") << u"tif"_s << u"application/octet-stream"_s;
    QTest::newRow("pdf") << u"pdf"_s << u"application/octet-stream"_s;
    QTest::newRow("none") << QString() << u"application/octet-stream"_s;
}

void MessageRoutesTests::mimeTypeByExtension()
{
    QFETCH(QString, extension);
    QFETCH(QString, mimeType);
    QCOMPARE(MessageRoutes::mimeType(extension), mimeType);
}

void MessageRoutesTests::multipartBodyIsExact()
{
    MultipartFormBody form(u"8C3E5B0A-1D2F-4A6B-9C7D-0E1F2A3B4C5D"_s);
    // The length 10 is given explicitly, so the data after the NUL is kept. The space in the file
    // name is left unescaped.
    form.addFile(u"file"_s, u"notes v2.txt"_s, u"application/octet-stream"_s, QByteArray("line\r\n\0end", 10));
    form.addField(u"folder"_s, u"chat_attachments"_s);

    // Each part consists of the boundary line, Content-Disposition, an optional Content-Type, a
    // blank line, the bytes and a CRLF. The body ends with the boundary followed by "--".
    const QByteArray expected = QByteArray("--8C3E5B0A-1D2F-4A6B-9C7D-0E1F2A3B4C5D\r\n"
                                           "Content-Disposition: form-data; name=\"file\"; "
                                           "filename=\"notes v2.txt\"\r\n"
                                           "Content-Type: application/octet-stream\r\n"
                                           "\r\n"
                                           "line\r\n")
        + QByteArray("\0end", 4)
        + QByteArray("\r\n"
                     "--8C3E5B0A-1D2F-4A6B-9C7D-0E1F2A3B4C5D\r\n"
                     "Content-Disposition: form-data; name=\"folder\"\r\n"
                     "\r\n"
                     "chat_attachments\r\n"
                     "--8C3E5B0A-1D2F-4A6B-9C7D-0E1F2A3B4C5D--\r\n");
    QCOMPARE(form.toByteArray(), expected);
    // The boundary appears unquoted in the Content-Type header.
    QCOMPARE(form.contentType(), QByteArray("multipart/form-data; boundary=8C3E5B0A-1D2F-4A6B-9C7D-0E1F2A3B4C5D"));
}

void MessageRoutesTests::multipartNamesCannotBreakOut_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("quoted");

    // In these rows only the quote, CR and LF are percent-encoded (to %22, %0D and %0A). "%" and
    // non-ASCII text pass through, the latter as UTF-8.
    QTest::newRow("plain") << u"photo (1).png"_s << QByteArray("photo (1).png");
    QTest::newRow("non-ascii") << u"Grüße ☀.png"_s << u"Grüße ☀.png"_s.toUtf8();
    QTest::newRow("percent kept") << u"100% done.png"_s << QByteArray("100% done.png");
    QTest::newRow("quote") << u"a\"; name=\"x.png"_s << QByteArray("a%22; name=%22x.png");
    QTest::newRow("header injection") << u"a.png\r\nContent-Type: text/html"_s
                                      << QByteArray("a.png%0D%0AContent-Type: text/html");
    QTest::newRow("bare line feed") << u"a\nb.png"_s << QByteArray("a%0Ab.png");
}

void MessageRoutesTests::multipartNamesCannotBreakOut()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, quoted);

    // A one-letter boundary keeps the expected bytes short.
    MultipartFormBody form(u"B"_s);
    form.addFile(u"file"_s, fileName, u"image/png"_s, "x");
    const QByteArray expected = "--B\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + quoted
        + "\"\r\nContent-Type: image/png\r\n\r\nx\r\n--B--\r\n";
    QCOMPARE(form.toByteArray(), expected);
}

// --- uploadDocument --------------------------------------------------------

void MessageRoutesTests::uploadSendsMultipartForm_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("throughLink");

    // The length 19 is given explicitly because the literal holds bytes a C string would
    // mishandle.
    const QByteArray png("\x89PNG\r\n\x1a\n fake image", 19);
    // The size, 3,145,733 bytes, is odd, so it is not a whole number of any power-of-two chunk.
    // Adding i / 509 stops the pattern from repeating with a short period; for example, i = 509
    // gives (3563 + 1) & 0xff = 236.
    QByteArray large(3 * 1024 * 1024 + 5, Qt::Uninitialized);
    for (qsizetype i = 0; i < large.size(); ++i)
        large[i] = char((i * 7 + i / 509) & 0xff);
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("small") << png << false;
    QTest::newRow("many chunks") << large << false;
    // A link is followed once, to a regular file; the form names the link.
    QTest::newRow("through a link") << png << true;
}

void MessageRoutesTests::uploadSendsMultipartForm()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, throughLink);

    // The upper-case ".PNG" extension must still produce image/png in the form.
    QUrl file = TestFiles::writeFileIn(m_files, u"Screen Shot.PNG"_s, content);
    if (throughLink) {
        const QString link = m_files.filePath(u"Linked Shot.PNG"_s);
        // QFile::link fails if the link already exists, so any link left over from an earlier row
        // is removed first.
        QFile::remove(link);
        // The relative target resolves next to the link, in the same temporary directory.
        QVERIFY(QFile::link(u"Screen Shot.PNG"_s, link));
        file = QUrl::fromLocalFile(link);
    }
    m_backend.on("POST", uploadPath, FakeBackend::Reply::json(200, uploadReply(u"d1"_s)));

    auto d = upload(file, u"screenshots"_s);
    // The longer timeout leaves room for streaming the 3 MiB row.
    QTRY_VERIFY_WITH_TIMEOUT(d->result, 15000);
    QVERIFY2(d->result->isSuccess(), qPrintable(d->result->errorDescription()));
    QVERIFY(!d->calledInsideCaller);
    QCOMPARE(d->thread, QCoreApplication::instance()->thread());

    const QList<FakeBackend::Request> requests = m_backend.requests();
    QCOMPARE(requests.size(), 1);
    const FakeBackend::Request &request = requests.first();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.path, uploadPath);
    QCOMPARE(request.header("Authorization"), "Bearer " + m_server.token().toUtf8());

    static const QRegularExpression contentType(
        u"^multipart/form-data; boundary=([0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12})$"_s);
    const QRegularExpressionMatch match = contentType.match(QString::fromLatin1(request.header("Content-Type")));
    QVERIFY2(match.hasMatch(), request.header("Content-Type").constData());

    // Streamed from the file, byte for byte the form built in memory.
    MultipartFormBody expected(match.captured(1));
    // For the link row, file.fileName() is "Linked Shot.PNG", the link's own name, as the form
    // must show.
    expected.addFile(u"file"_s, file.fileName(), u"image/png"_s, content);
    expected.addField(u"folder"_s, u"screenshots"_s);
    // Content-Length covers the whole form, so the size is known before streaming begins.
    QCOMPARE(request.header("Content-Length"), QByteArray::number(expected.toByteArray().size()));
    QCOMPARE(request.body.size(), expected.toByteArray().size());
    QVERIFY(request.body == expected.toByteArray());
    // The reply has no size_bytes, so the result's size comes from the file's own length.
    QCOMPARE(d->result->value().sizeBytes(), content.size());

    // A fresh boundary for every request.
    auto again = upload(file, u"screenshots"_s);
    QTRY_VERIFY_WITH_TIMEOUT(again->result, 15000);
    QCOMPARE(m_backend.requestCount(), 2);
    // A different Content-Type header for the same file shows a new boundary was chosen.
    QVERIFY(m_backend.requests().at(1).header("Content-Type") != request.header("Content-Type"));
}

void MessageRoutesTests::uploadReadsSuccessfulReply_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QJsonObject>("extra");
    QTest::addColumn<std::optional<QString>>("mimeType");
    QTest::addColumn<qint64>("sizeBytes");

    // "eleven char" is 11 bytes, which is the size used whenever the reply gives none that can be
    // used.
    const qint64 fileLength = 11;
    QTest::newRow("minimal reply") << 200 << QJsonObject() << std::optional<QString>() << fileLength;
    QTest::newRow("type and size from reply")
        << 201 << QJsonObject{{u"mime_type"_s, u"text/plain"_s}, {u"size_bytes"_s, 12.7}}
        << std::optional(u"text/plain"_s) << qint64(12);
    QTest::newRow("size as text ignored") << 200 << QJsonObject{{u"size_bytes"_s, u"99"_s}}
                                          << std::optional<QString>() << fileLength;
    QTest::newRow("type not text ignored") << 200 << QJsonObject{{u"mime_type"_s, 5}} << std::optional<QString>()
                                           << fileLength;
    // 1e300 cannot fit in a qint64, so the file length is used instead.
    QTest::newRow("size out of range") << 200 << QJsonObject{{u"size_bytes"_s, 1e300}} << std::optional<QString>()
                                       << fileLength;
    // The status is only logged: the body alone decides.
    QTest::newRow("error status, successful body") << 500 << QJsonObject() << std::optional<QString>()
                                                   << fileLength;
}

void MessageRoutesTests::uploadReadsSuccessfulReply()
{
    QFETCH(int, status);
    QFETCH(QJsonObject, extra);
    QFETCH(std::optional<QString>, mimeType);
    QFETCH(qint64, sizeBytes);

    const QUrl file = TestFiles::writeFileIn(m_files, u"report.txt"_s, "eleven char");
    QJsonObject reply{{u"success"_s, true},
                      {u"document_id"_s, u"doc-1"_s},
                      {u"storage_path"_s, u"chat_attachments/doc-1.txt"_s},
                      {u"document_url"_s, u"https://files.example/doc-1.txt?token=SIGNED-SECRET"_s}};
    // Adds the row's keys to the base reply, replacing any that are already present.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        reply.insert(it.key(), it.value());
    m_backend.on("POST", uploadPath, FakeBackend::Reply::json(status, QJsonDocument(reply).toJson()));

    const LogCapture log;
    auto d = upload(file, u"chat_attachments"_s);
    QTRY_VERIFY(d->result);
    QVERIFY2(d->result->isSuccess(), qPrintable(d->result->errorDescription()));

    const UploadedAttachmentResult &result = d->result->value();
    QCOMPARE(result.documentId(), u"doc-1"_s);
    QCOMPARE(result.storagePath(), u"chat_attachments/doc-1.txt"_s);
    QCOMPARE(result.signedURL(), u"https://files.example/doc-1.txt?token=SIGNED-SECRET"_s);
    QCOMPARE(result.mimeType(), mimeType);
    QCOMPARE(result.sizeBytes(), sizeBytes);
    QCOMPARE(result.originalFilename(), u"report.txt"_s);

    // The status is logged, even when it is an error status, on the success path.
    QCOMPARE(log.linesContaining(u"📡 Upload response status: "_s + QString::number(status)).size(), 1);
    QCOMPARE(log.linesContaining(u"✅ Document uploaded successfully: document_id=doc-1"_s).size(), 1);
    // The signed URL's query is a credential, and the token one as well.
    QVERIFY(log.linesContaining(u"SIGNED-SECRET"_s).isEmpty());
    QVERIFY(log.linesContaining(m_server.token()).isEmpty());
}

void MessageRoutesTests::uploadFailsOnBadReply_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    // The DocumentUpload code, or 0 for the JSON reader's parse error.
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("description");

    const QByteArray refused = R"({"success": false, "error": "File type not allowed"})";
    QTest::newRow("refused") << 400 << refused << 4 << QString::fromUtf8(refused);
    // The same refusal gives code 4 under 400 and under 200, because the body alone decides.
    QTest::newRow("refused with 200") << 200 << refused << 4 << QString::fromUtf8(refused);
    QTest::newRow("success not a boolean") << 200 << QByteArray(R"({"success": "true"})") << 4
                                           << u"{\"success\": \"true\"}"_s;
    // "success" must be a real boolean true. A string "true", or a missing key, counts as refused.
    QTest::newRow("success missing") << 200 << QByteArray("{}") << 4 << u"{}"_s;
    QTest::newRow("array") << 200 << QByteArray("[]") << 5 << u"Invalid response format"_s;
    QTest::newRow("storage path missing")
        << 200 << QByteArray(R"({"success": true, "document_id": "d", "document_url": "u"})") << 6
        << u"Missing attachment metadata"_s;
    QTest::newRow("document id not text")
        << 200 << QByteArray(R"({"success": true, "document_id": 1, "storage_path": "p", "document_url": "u"})")
        << 6 << u"Missing attachment metadata"_s;
    // An empty body, a bare number and HTML all fail to parse as a JSON document and so surface as
    // DecodingError.
    QTest::newRow("empty body") << 200 << QByteArray() << 0 << QString();
    QTest::newRow("bare number") << 200 << QByteArray("42") << 0 << QString();
    QTest::newRow("not json") << 502 << QByteArray("<html>Bad gateway</html>") << 0 << QString();
}

void MessageRoutesTests::uploadFailsOnBadReply()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(int, code);
    QFETCH(QString, description);

    const QUrl file = TestFiles::writeFileIn(m_files, u"a.png"_s, "png bytes");
    m_backend.on("POST", uploadPath, FakeBackend::Reply::json(status, body));

    const LogCapture log;
    auto d = upload(file, u"chat_attachments"_s);
    QTRY_VERIFY(d->result);
    QCOMPARE(d->calls, 1);
    QVERIFY(!d->result->isSuccess());
    // One request only: no retry follows a bad reply.
    QCOMPARE(m_backend.requestCount(), 1);

    if (code == 0) {
        const DecodingError *error = d->result->errorAs<DecodingError>();
        QVERIFY2(error, qPrintable(d->result->errorDescription()));
        QCOMPARE(error->kind(), DecodingError::Kind::DataCorrupted);
        QCOMPARE(log.linesContaining(u"❌ Failed to parse upload response: "_s).size(), 1);
    } else {
        const DomainError *error = asUploadError(*d->result);
        QVERIFY2(error, qPrintable(d->result->errorDescription()));
        QCOMPARE(error->code(), code);
        QCOMPARE(error->description(), description);
    }
    // Reply bodies stay out of the upload's own log lines.
    if (body.size() > 8)
        QVERIFY(log.linesContaining(QString::fromUtf8(body)).isEmpty());
}

void MessageRoutesTests::uploadPassesTransportErrorOnceUnretried()
{
    const QUrl file = TestFiles::writeFileIn(m_files, u"a.png"_s, "png bytes");
    FakeBackend::Reply dropped = FakeBackend::Reply::json(200, uploadReply(u"d1"_s));
    dropped.closeMidReply = true;
    m_backend.on("POST", uploadPath, dropped);

    const LogCapture log;
    auto d = upload(file, u"chat_attachments"_s);
    QTRY_VERIFY(d->result);
    const TransportError *error = d->result->errorAs<TransportError>();
    QVERIFY2(error, qPrintable(d->result->errorDescription()));
    // The transport's description appears in the upload's network error line.
    QCOMPARE(log.linesContaining(u"❌ Document upload network error: "_s + error->description()).size(), 1);

    // Sent once: an upload is never retried.
    QTest::qWait(1500);
    QCOMPARE(m_backend.requestCount(), 1);
}

void MessageRoutesTests::uploadWithoutTokenOmitsAuthorization()
{
    const QUrl file = TestFiles::writeFileIn(m_files, u"a.png"_s, "png bytes");
    m_backend.on("POST", uploadPath, FakeBackend::Reply::json(200, uploadReply(u"d1"_s)));

    m_server.signOut();
    const LogCapture log;
    auto d = upload(file, u"chat_attachments"_s);
    QTRY_VERIFY(d->result);
    // Signing back in before the checks means a failed check cannot leave later tests signed out.
    m_server.signIn();

    QVERIFY2(d->result->isSuccess(), qPrintable(d->result->errorDescription()));
    QCOMPARE(m_backend.requestCount(), 1);
    QVERIFY(!m_backend.requests().first().headers.contains("authorization"));
    // The upload still goes out, without the header, and logs that no token was available.
    QCOMPARE(log.linesContaining(u"No access token available when uploading document"_s).size(), 1);
}

void MessageRoutesTests::refusedFileFailsWithoutSending_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("logLine");

    // A missing file gets unreadableFileCode. A directory, a FIFO, a link to a device or an
    // oversize file gets refusedFileCode. The description names the file, and the log line ends
    // with its full path.
    QTest::newRow("missing file") << u"does-not-exist.png"_s << MessageRoutes::unreadableFileCode
                                  << u"Couldn't attach does-not-exist.png: the file can't be read"_s
                                  << u"❌ Failed to read file: "_s;
    QTest::newRow("directory") << u"folder.png"_s << MessageRoutes::refusedFileCode
                               << u"Couldn't attach folder.png: the file isn't a regular file"_s
                               << u"❌ Refused file: "_s;
    // Refused at once: neither opened for a read that never ends nor waited on.
    QTest::newRow("fifo") << u"fifo.png"_s << MessageRoutes::refusedFileCode
                          << u"Couldn't attach fifo.png: the file isn't a regular file"_s << u"❌ Refused file: "_s;
    QTest::newRow("link to /dev/zero") << u"zero.png"_s << MessageRoutes::refusedFileCode
                                       << u"Couldn't attach zero.png: the file isn't a regular file"_s
                                       << u"❌ Refused file: "_s;
    // The file is maxUploadBytes + 1 bytes long, one byte over the limit.
    QTest::newRow("over 200 MB") << u"huge.png"_s << MessageRoutes::refusedFileCode
                                 << u"Couldn't attach huge.png: the file is larger than 200 MB"_s
                                 << u"❌ Refused file: "_s;
}

void MessageRoutesTests::refusedFileFailsWithoutSending()
{
    QFETCH(QString, name);
    QFETCH(int, code);
    QFETCH(QString, description);
    QFETCH(QString, logLine);

    const QDir dir(m_files.path());
    // mkpath succeeds even when the directory already exists from an earlier row.
    QVERIFY(dir.mkpath(u"folder.png"_s));
    // mkfifo fails if the name already exists, so the FIFO is created only once across rows.
    if (!QFileInfo::exists(dir.filePath(u"fifo.png"_s)))
        QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath(u"fifo.png"_s)).constData(), 0600), 0);
    // A link to /dev/zero leads to a device, not a regular file.
    if (!QFileInfo(dir.filePath(u"zero.png"_s)).isSymLink())
        QVERIFY(QFile::link(u"/dev/zero"_s, dir.filePath(u"zero.png"_s)));
    // Sparse: over the limit without costing the disk anything.
    QFile huge(dir.filePath(u"huge.png"_s));
    // Opening WriteOnly truncates the file, and resize then extends it, so every row starts from
    // the same size.
    QVERIFY(huge.open(QIODevice::WriteOnly) && huge.resize(MessageRoutes::maxUploadBytes + 1));
    huge.close();
    const QString path = m_files.filePath(name);
    // A registered success reply means only refusal can explain a request count of 0.
    m_backend.on("POST", uploadPath, FakeBackend::Reply::json(200, uploadReply(u"d1"_s)));

    const LogCapture log;
    auto d = upload(QUrl::fromLocalFile(path), u"chat_attachments"_s);
    QTRY_VERIFY(d->result);
    // Even a file refused before any network use completes later, on the main thread.
    QVERIFY(!d->calledInsideCaller);
    QCOMPARE(d->thread, QCoreApplication::instance()->thread());

    const DomainError *error = asUploadError(*d->result);
    QVERIFY2(error, qPrintable(d->result->errorDescription()));
    QCOMPARE(error->code(), code);
    QCOMPARE(error->description(), description);
    QCOMPARE(log.linesContaining(logLine + path).size(), 1);
    QCOMPARE(m_backend.requestCount(), 0);
}

// --- uploadDocuments -------------------------------------------------------

void MessageRoutesTests::emptyBatchCompletesWithoutSending()
{
    const LogCapture log;
    auto d = uploadBatch({});
    QTRY_VERIFY(d->result);
    QVERIFY(!d->calledInsideCaller);
    // An empty batch succeeds with an empty list and sends nothing.
    QVERIFY(d->result->isSuccess());
    QVERIFY(d->result->value().isEmpty());
    QCOMPARE(m_backend.requestCount(), 0);
    QCOMPARE(log.linesContaining(u"📎 No documents to upload"_s).size(), 1);
}

void MessageRoutesTests::batchKeepsInputOrder()
{
    const QList<QUrl> files = writeBatch();
    // Replies arrive in the order three, one, two.
    const QHash<QString, int> delays{{u"one.txt"_s, 300}, {u"two.txt"_s, 600}, {u"three.txt"_s, 0}};
    // All files share one path, so the handler picks each file's reply by its filename.
    m_backend.onRequest("POST", uploadPath, [delays](const FakeBackend::Request &request) {
        const QString name = uploadedFileName(request);
        FakeBackend::Reply reply = FakeBackend::Reply::json(200, uploadReply(u"doc-"_s + name));
        // value() returns 0 for a name missing from the table, meaning no delay.
        reply.delayMs = delays.value(name);
        return reply;
    });

    const LogCapture log;
    auto d = uploadBatch(files);
    QTRY_VERIFY(d->result);
    QCOMPARE(d->calls, 1);
    QCOMPARE(d->thread, QCoreApplication::instance()->thread());
    QVERIFY2(d->result->isSuccess(), qPrintable(d->result->errorDescription()));

    QStringList documentIds;
    QStringList names;
    for (const UploadedAttachmentResult &result : d->result->value()) {
        documentIds << result.documentId();
        names << result.originalFilename();
    }
    // Results follow the input order, not the order in which the replies arrived.
    QCOMPARE(documentIds, QStringList({u"doc-one.txt"_s, u"doc-two.txt"_s, u"doc-three.txt"_s}));
    QCOMPARE(names, QStringList({u"one.txt"_s, u"two.txt"_s, u"three.txt"_s}));

    // They really finished out of order.
    const QStringList completed = log.linesContaining(u" Upload complete: "_s);
    QCOMPARE(completed.size(), 3);
    // The "[n/3]" number is the file's place in the input, not its finishing order.
    QVERIFY(completed[0].endsWith(u"✅ [3/3] Upload complete: three.txt"_s));
    QVERIFY(completed[1].endsWith(u"✅ [1/3] Upload complete: one.txt"_s));
    QVERIFY(completed[2].endsWith(u"✅ [2/3] Upload complete: two.txt"_s));
    QCOMPARE(log.linesContaining(u"📎 Starting batch upload of 3 documents for chat: c1"_s).size(), 1);
    QCOMPARE(log.linesContaining(u"✅ Batch upload complete! Uploaded 3 documents"_s).size(), 1);

    // Every file went to the chat attachments folder.
    for (const FakeBackend::Request &request : m_backend.requests())
        QVERIFY(request.body.contains("name=\"folder\"\r\n\r\nchat_attachments\r\n"));
}

void MessageRoutesTests::batchFailsWithLaterError_data()
{
    QTest::addColumn<int>("firstDelayMs");
    QTest::addColumn<int>("thirdDelayMs");
    QTest::addColumn<int>("code");

    // one.txt is refused (4), three.txt lacks metadata (6), two.txt uploads.
    QTest::newRow("last file fails last") << 100 << 500 << 6;
    QTest::newRow("first file fails last") << 500 << 100 << 4;
}

void MessageRoutesTests::batchFailsWithLaterError()
{
    QFETCH(int, firstDelayMs);
    QFETCH(int, thirdDelayMs);
    QFETCH(int, code);

    const QList<QUrl> files = writeBatch();
    // The handler is stored and called later, so the delays are copied into it.
    m_backend.onRequest("POST", uploadPath, [=](const FakeBackend::Request &request) {
        const QString name = uploadedFileName(request);
        FakeBackend::Reply reply = FakeBackend::Reply::json(200, uploadReply(u"doc-"_s + name));
        if (name == "one.txt"_L1) {
            // A 403 with "success": false is judged by its body, giving code 4.
            reply = FakeBackend::Reply::json(403, R"({"success": false})");
            reply.delayMs = firstDelayMs;
        } else if (name == "three.txt"_L1) {
            // Success is reported but the metadata is missing, giving code 6.
            reply = FakeBackend::Reply::json(200, R"({"success": true})");
            reply.delayMs = thirdDelayMs;
        }
        return reply;
    });

    const LogCapture log;
    auto d = uploadBatch(files);
    QTRY_VERIFY(d->result);
    QCOMPARE(d->calls, 1);
    // All three files are sent even though one of them fails.
    QCOMPARE(m_backend.requestCount(), 3);

    const DomainError *error = d->result->errorAs<DomainError>();
    QVERIFY2(error, qPrintable(d->result->errorDescription()));
    QCOMPARE(error->domain(), u"DocumentUpload"_s);
    QCOMPARE(error->code(), code);
    QCOMPARE(log.linesContaining(u"❌ Batch upload failed with error: "_s + error->description()).size(), 1);
    // Each failing file logs its own failure line.
    QCOMPARE(log.linesContaining(u" Upload failed: "_s).size(), 2);
}

// --- sendDocumentData -----------------------------------------------------

void MessageRoutesTests::documentDataIsJudgedByTheRoute_data()
{
    QTest::addColumn<QString>("base"); // empty: the fake backend
    QTest::addColumn<FakeBackend::Reply>("reply");
    QTest::addColumn<std::optional<BackendError::Kind>>("kind"); // nothing: stored
    QTest::addColumn<int>("status");

    using Kind = BackendError::Kind;
    const QByteArray stored = R"({"document_id": "d1", "document_url": "https://files.example/d1?sig=x"})";
    FakeBackend::Reply dropped = FakeBackend::Reply::json(200, stored);
    dropped.closeMidReply = true;
    using K = std::optional<Kind>;

    QTest::newRow("stored") << QString() << FakeBackend::Reply::json(200, stored) << K() << 0;
    // Unlike uploadDocument, here only a 200 counts: a 201 fails as HttpError with its status.
    QTest::newRow("201 is no success") << QString() << FakeBackend::Reply::json(201, stored) << K(Kind::HttpError)
                                       << 201;
    // The status is judged first, so a non-JSON body under 500 is an HttpError.
    QTest::newRow("refused") << QString() << FakeBackend::Reply::json(500, "nope") << K(Kind::HttpError) << 500;
    QTest::newRow("url missing") << QString() << FakeBackend::Reply::json(200, R"({"document_id": "d1"})")
                                 << K(Kind::DecodingFailed) << 200;
    QTest::newRow("not json") << QString() << FakeBackend::Reply::json(200, "<html>") << K(Kind::DecodingFailed)
                              << 200;
    // A dropped connection reports NetworkError with status 0.
    QTest::newRow("connection dropped") << QString() << dropped << K(Kind::NetworkError) << 0;
    // The space in the host makes the URL invalid, so no request is sent.
    QTest::newRow("no URL") << u"http://bad host"_s << FakeBackend::Reply::json(200, stored) << K(Kind::InvalidURL)
                            << 0;
}

void MessageRoutesTests::documentDataIsJudgedByTheRoute()
{
    QFETCH(QString, base);
    QFETCH(FakeBackend::Reply, reply);
    QFETCH(std::optional<BackendError::Kind>, kind);
    QFETCH(int, status);

    m_backend.on("POST", uploadPath, reply);
    // A single attempt with a 10 s timeout. An empty base selects the fake backend.
    const auto outcome = settleTask(MessageRoutes::sendDocumentData(
        "png", u"shot.png"_s, u"screenshots"_s, RequestPolicy::oneAttempt().withTimeout(10'000),
        base.isEmpty() ? m_server.baseUrl() : base));

    // A row with no kind expects the data to be stored, with the id and URL taken from the reply.
    if (!kind) {
        QVERIFY2(outcome.value, qPrintable(outcome.errorDescription()));
        QCOMPARE(outcome.value->documentId(), u"d1"_s);
        QCOMPARE(outcome.value->documentURL(), u"https://files.example/d1?sig=x"_s);
        return;
    }
    const BackendError *error = outcome.errorAs<BackendError>();
    QVERIFY2(error, "not a BackendError");
    QCOMPARE(error->kind(), *kind);
    // Status is 0 wherever no HTTP status was received.
    QCOMPARE(error->statusCode(), status);
    if (*kind == BackendError::Kind::NetworkError) {
        // The transport's own words stay reachable for the caller's log line.
        QVERIFY(error->cause());
        // The detail carries no "Network error" prefix of its own.
        QVERIFY(!error->detail().startsWith(u"Network error"_s));
    }
    // Sent once at most: never retried.
    QCOMPARE(m_backend.requestCount(), base.isEmpty() ? 1 : 0);
}

QTEST_GUILESS_MAIN(MessageRoutesTests)
#include "MessageRoutesTests.moc"

