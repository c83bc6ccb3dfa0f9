/*
 * Tests, through a full ChatView, how attachments behave when files or the backend fail. The cases
 * are files refused on drop or pick, files handed back after a failed upload or post, a file
 * swapped for a FIFO before sending, and a resend that must not duplicate the message. The fixture
 * is started once, and the test files are written once into m_files, in initTestCase. Each test
 * gets a fresh AppState from init, and cleanup releases it and closes event streams. Backend
 * replies are registered per test on the fixture's fake backend, and several tests check which
 * requests reached it.
 */
#include "AppStateFixture.h"

#include "API/Backend/MessageRoutes.h"
#include "AppState/AppState.h"
#include "Features/Chat/AttachmentQueue.h"
#include "Features/Chat/ChatConversationState.h"
#include "Features/Chat/UploadedDocument.h"
#include "Features/Chat/Views/ChatBubble.h"
#include "Features/Chat/Views/ChatImageView.h"
#include "Features/Chat/Views/ChatInputBar.h"
#include "Features/Chat/Views/ChatView.h"
#include "Features/Chat/Views/DocumentPreviewBar.h"
#include "Features/Chat/Views/DocumentPreviewCard.h"
#include "Features/Chat/Views/ChatTimelineView.h"
#include "Features/Chat/Views/RefusedFilesNotice.h"

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>

#include <sys/stat.h>

using namespace Qt::StringLiterals;
using Refused = AttachmentQueue::RefusedFile;
using Reason = AttachmentQueue::RefusalReason;

class ChatAttachmentFaultsTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The fixture is started once for all tests and the sample files are made once here. Each
    // small file holds the 4 bytes "data", which fileSizeText shows as "1 KB".
    void initTestCase()
    {
        QVERIFY(m_fixture.start());
        QVERIFY(m_files.isValid());
        for (const QString &name : {u"a.png"_s, u"b.jpg"_s, u"notes.txt"_s, u"logo.svg"_s}) {
            QFile file(m_files.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("data");
        }
        const QDir dir(m_files.path());
        // A FIFO named like an image. Opening it for reading would block, so the queue has to
        // refuse it by type.
        QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath(u"fifo.png"_s)).constData(), 0600), 0);
        // A symlink to a device, and a relative one to a.png. The relative target resolves against
        // the link's own directory.
        QVERIFY(QFile::link(u"/dev/zero"_s, dir.filePath(u"zero.png"_s)));
        QVERIFY(QFile::link(u"a.png"_s, dir.filePath(u"linked.png"_s)));
        // Sparse: over the limit without costing the disk anything.
        QFile huge(dir.filePath(u"huge.png"_s));
        // Resizing an empty file makes it one byte over the upload limit without writing any data.
        QVERIFY(huge.open(QIODevice::WriteOnly) && huge.resize(MessageRoutes::maxUploadBytes + 1));
    }

    void init()
    {
        // Every test's store opens the event stream, so it gets a stream that answers with a
        // single comment event.
        m_fixture.backend().on("GET", u"/sse/stream"_s, FakeBackend::Reply::eventStream({": connected\n\n"}));
        m_store = m_fixture.makeStore();
    }

    void cleanup()
    {
        // The store is released before the fake backend's streams are closed, so no store from
        // this test outlives its stream.
        m_store.reset();
        m_fixture.backend().closeStreams();
    }

    // What a drop or a pick could not take is kept, and said in one line.
    void refusedFiles_data()
    {
        // Each row names the files to drop or pick, the refusals the queue must record (name and
        // reason, in order), the single notice line and how many files end up queued. A reason
        // shared by all files gives one phrase with singular or plural wording. Mixed reasons put
        // a short reason in parentheses after each name.
        QTest::addColumn<bool>("dropped");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QList<Refused>>("refused");
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("queued");

        QTest::newRow("dropped text and svg")
            << true << QStringList{u"notes.txt"_s, u"a.png"_s, u"logo.svg"_s}
            << QList<Refused>{{u"notes.txt"_s, Reason::notAnImage}, {u"logo.svg"_s, Reason::notAnImage}}
            << u"Couldn't attach notes.txt, logo.svg: only images can be attached"_s << 1;
        QTest::newRow("picked file that is gone")
            << false << QStringList{u"gone.png"_s}
            << QList<Refused>{{u"gone.png"_s, Reason::unreadable}}
            << u"Couldn't attach gone.png: the file can't be read"_s << 0;
        QTest::newRow("picked two that are gone")
            << false << QStringList{u"gone.png"_s, u"lost.jpg"_s}
            << QList<Refused>{{u"gone.png"_s, Reason::unreadable}, {u"lost.jpg"_s, Reason::unreadable}}
            << u"Couldn't attach gone.png, lost.jpg: the files can't be read"_s << 0;
        QTest::newRow("picked mixture")
            << false << QStringList{u"notes.txt"_s, u"gone.png"_s, u"b.jpg"_s}
            << QList<Refused>{{u"notes.txt"_s, Reason::notAnImage}, {u"gone.png"_s, Reason::unreadable}}
            << u"Couldn't attach notes.txt (not an image), gone.png (can't be read)"_s << 1;
        // Refused at once: a FIFO is never waited on, a device never read.
        QTest::newRow("picked fifo")
            << false << QStringList{u"fifo.png"_s}
            << QList<Refused>{{u"fifo.png"_s, Reason::notRegularFile}}
            << u"Couldn't attach fifo.png: the file isn't a regular file"_s << 0;
        // A symlink to /dev/zero is refused as not a regular file, so the queue checks the link's
        // target and never reads the device.
        QTest::newRow("dropped link to /dev/zero")
            << true << QStringList{u"zero.png"_s, u"fifo.png"_s}
            << QList<Refused>{{u"zero.png"_s, Reason::notRegularFile}, {u"fifo.png"_s, Reason::notRegularFile}}
            << u"Couldn't attach zero.png, fifo.png: the files aren't regular files"_s << 0;
        QTest::newRow("picked file over 200 MB")
            << false << QStringList{u"huge.png"_s, u"a.png"_s}
            << QList<Refused>{{u"huge.png"_s, Reason::tooLarge}}
            << u"Couldn't attach huge.png: the file is larger than 200 MB"_s << 1;
        QTest::newRow("picked fifo and large file")
            << false << QStringList{u"fifo.png"_s, u"huge.png"_s}
            << QList<Refused>{{u"fifo.png"_s, Reason::notRegularFile}, {u"huge.png"_s, Reason::tooLarge}}
            << u"Couldn't attach fifo.png (not a regular file), huge.png (larger than 200 MB)"_s << 0;
        QTest::newRow("link to a picture taken") << false << QStringList{u"linked.png"_s} << QList<Refused>() << QString()
                                                 << 1;
        QTest::newRow("all taken") << true << QStringList{u"a.png"_s, u"b.jpg"_s} << QList<Refused>() << QString() << 2;
    }
    void refusedFiles()
    {
        QFETCH(bool, dropped);
        QFETCH(QStringList, names);
        QFETCH(QList<Refused>, refused);
        QFETCH(QString, line);
        QFETCH(int, queued);

        // A fresh view per row. Its notice starts hidden.
        ChatView view(*m_store, u"c1"_s, false, std::nullopt);
        view.resize(600, 700);
        view.show();
        auto *notice = view.findChild<RefusedFilesNotice *>();
        QVERIFY(notice);
        QVERIFY(notice->isHidden());

        // An earlier refusal that the next drop or pick replaces.
        view.attachmentQueue().addPickedFiles({QUrl::fromLocalFile(m_files.filePath(u"logo.svg"_s))});
        QVERIFY(!notice->isHidden());

        QList<QUrl> urls;
        for (const QString &name : std::as_const(names))
            urls.append(QUrl::fromLocalFile(m_files.filePath(name)));
        if (dropped) {
            QMimeData mime;
            mime.setUrls(urls);
            // Drag-enter must start the drag-over state and the drop must end it, both before the
            // queue is checked.
            QDragEnterEvent enter(QPoint(300, 300), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&view, &enter);
            QVERIFY(view.isDraggingOver());
            QDropEvent drop(QPointF(300, 300), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&view, &drop);
            QVERIFY(!view.isDraggingOver());
        } else {
            view.attachmentQueue().addPickedFiles(urls);
        }

        QCOMPARE(view.attachmentQueue().refusedFiles(), refused);
        QCOMPARE(view.attachmentQueue().count(), queued);
        QCOMPARE(notice->fullText(), line);
        QCOMPARE(notice->isHidden(), line.isEmpty());
        if (line.isEmpty())
            return;
        // One line, right over the composer.
        QTRY_VERIFY(notice->geometry().bottom() < view.inputBar()->geometry().top() + 1);
        // Together with the polled check above, the notice's bottom edge must land within one
        // pixel of the composer's top.
        QVERIFY(notice->geometry().bottom() >= view.inputBar()->geometry().top() - 1);
        QCOMPARE(notice->text(), line);
        QVERIFY(!notice->text().contains(u'\n'));

        // Sending empties the queue and the line with it.
        view.conversationState().setMessageText(u"hi"_s);
        // Replies for the message post and the image upload, so sending succeeds and clears both
        // the queue and the notice.
        m_fixture.backend().on("POST", u"/chat/c1/messages"_s, FakeBackend::Reply::json(200, "{}"));
        m_fixture.backend().on("POST", u"/storage/documents"_s,
                               FakeBackend::Reply::json(200, R"({"success":true,"document_id":"d1","storage_path":"p",)"
                                                             R"("document_url":"https:\/\/f.test/d1","mime_type":"image/png"})"));
        QVERIFY(view.sendMessage());
        QVERIFY(notice->isHidden());
    }

    // Files handed back after a failed upload come back marked failed; after
    // a failed post (their upload went through) they come back pending.
    void handedBackFiles_data()
    {
        // The message post always fails with 500. uploadFails decides whether the upload fails
        // before it, which sets the status the files come back with.
        QTest::addColumn<bool>("uploadFails");
        QTest::addColumn<Status>("status");
        QTest::newRow("upload failed") << true << UploadedDocument::UploadStatus::failed;
        QTest::newRow("post failed") << false << UploadedDocument::UploadStatus::pending;
    }
    void handedBackFiles()
    {
        QFETCH(bool, uploadFails);
        QFETCH(Status, status);
        const QByteArray uploaded = R"({"success":true,"document_id":"d1","storage_path":"p","document_url":"https:\/\/f.test/d1","mime_type":"image/png"})";
        m_fixture.backend().on("POST", u"/storage/documents"_s,
                               uploadFails ? FakeBackend::Reply::json(500, R"({"error":"disk full"})")
                                           : FakeBackend::Reply::json(200, uploaded));
        m_fixture.backend().on("POST", u"/chat/c2/messages"_s, FakeBackend::Reply::json(500, R"({"error":"down"})"));

        ChatView view(*m_store, u"c2"_s, false, std::nullopt);
        view.resize(600, 700);
        view.show();
        const QList<QUrl> files{QUrl::fromLocalFile(m_files.filePath(u"a.png"_s)),
                                QUrl::fromLocalFile(m_files.filePath(u"b.jpg"_s))};
        view.attachmentQueue().addPickedFiles(files);
        view.conversationState().setMessageText(u"look"_s);
        // sendMessage takes the files at once, so the queue is empty until the failure hands them
        // back.
        QVERIFY(view.sendMessage());
        QVERIFY(view.attachmentQueue().isEmpty());

        // The files return in their original order, with up to 15 s allowed for the requests to
        // fail.
        QTRY_COMPARE_WITH_TIMEOUT(view.attachmentQueue().count(), 2, 15000);
        const QList<UploadedDocument *> back = view.attachmentQueue().documents();
        QCOMPARE(back.at(0)->url(), files.at(0));
        QCOMPARE(back.at(1)->url(), files.at(1));
        QList<DocumentPreviewCard *> cards = view.inputBar()->previewBar()->cards();
        QCOMPARE(cards.size(), 2);
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(back.at(i)->uploadStatus(), status);
            // An error message is recorded only when the upload itself failed. After a failed post
            // the card shows the size again, "1 KB" for the 4-byte file.
            QCOMPARE(bool(back.at(i)->errorMessage()), uploadFails);
            QCOMPARE(cards.at(i)->statusText(), uploadFails ? u"Failed"_s : u"1 KB"_s);
        }
        // The typed text is restored as well, so the user can send again unchanged.
        QCOMPARE(view.conversationState().messageText(), u"look"_s);
    }

    // A picked file replaced by a FIFO before the message goes out is
    // checked again when sent: nothing is uploaded or posted, the message
    // fails with its text back, and the line over the composer names the file.
    void fileReplacedBeforeSendingIsRefused()
    {
        // The file is a regular file when picked. Requests are cleared so the later requestsTo
        // checks see only this test's traffic.
        const QString path = m_files.filePath(u"swapped.png"_s);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("png bytes");
        file.close();
        m_fixture.backend().clearRequests();
        m_fixture.backend().on("POST", u"/chat/c3/messages"_s, FakeBackend::Reply::json(200, "{}"));

        ChatView view(*m_store, u"c3"_s, false, std::nullopt);
        view.resize(600, 700);
        view.show();
        auto *notice = view.findChild<RefusedFilesNotice *>();
        view.attachmentQueue().addPickedFiles({QUrl::fromLocalFile(path)});
        QCOMPARE(view.attachmentQueue().count(), 1);
        QVERIFY(notice->isHidden());

        // The picked path is replaced by a FIFO after the pick, so only a check made at send time
        // can catch it.
        QVERIFY(QFile::remove(path));
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        view.conversationState().setMessageText(u"see this"_s);
        QVERIFY(view.sendMessage());

        // The send fails and its text comes back. No request may reach storage or the message
        // route, and the queue ends up empty with the file listed as refused.
        QTRY_COMPARE_WITH_TIMEOUT(view.conversationState().messageText(), u"see this"_s, 15000);
        QTRY_VERIFY(!notice->isHidden());
        QCOMPARE(notice->fullText(), u"Couldn't attach swapped.png: the file isn't a regular file"_s);
        QCOMPARE(view.attachmentQueue().refusedFiles(), (QList<Refused>{{u"swapped.png"_s, Reason::notRegularFile}}));
        QVERIFY(view.attachmentQueue().isEmpty());
        QVERIFY(m_fixture.backend().requestsTo(u"/storage/documents"_s).isEmpty());
        QVERIFY(m_fixture.backend().requestsTo(u"/chat/c3/messages"_s).isEmpty());
    }

    // Sending again after a failed upload leaves one message in the
    // timeline, its picture labelled with the name the user picked.
    void resendAfterFailedUploadShowsOneMessage()
    {
        // The first upload fails and the second succeeds, so the same attachment is tried twice.
        FakeBackend &backend = m_fixture.backend();
        backend.onSequence("POST", u"/storage/documents"_s,
                           {FakeBackend::Reply::json(500, R"({"error":"disk full"})"),
                            FakeBackend::Reply::json(200, R"({"success":true,"document_id":"D1","storage_path":"p",)"
                                                          R"("document_url":"https:\/\/f.test/D1.png","mime_type":"image/png"})")});
        backend.on("POST", u"/chat/c4/messages"_s, FakeBackend::Reply::json(200, "{}"));
        backend.clearRequests();
        // c4 is made the active chat so the store caches its messages for the checks below.
        m_store->setActiveChat(u"c4"_s);

        ChatView view(*m_store, u"c4"_s, false, std::nullopt);
        view.resize(600, 700);
        view.show();
        // Waiting for the window to be exposed lets the typed keys and Return reach the text
        // field.
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.attachmentQueue().addPickedFiles({QUrl::fromLocalFile(m_files.filePath(u"a.png"_s))});
        QTextEdit *field = view.inputBar()->textField();
        QTest::keyClicks(field, u"look at this"_s);
        QTest::keyClick(field, Qt::Key_Return);
        // After the failed upload the attachment and the text come back, and the timeline holds
        // one message marked as failed.
        QTRY_COMPARE_WITH_TIMEOUT(view.attachmentQueue().count(), 1, 15000);
        QCOMPARE(view.inputBar()->messageText(), u"look at this"_s);
        QCOMPARE(m_store->cachedMessages(u"c4"_s).size(), 1);
        QVERIFY(m_store->cachedMessages(u"c4"_s).first()->sendFailed());

        // Return again resends. Exactly one post must go out, and the cached list must still have
        // one row, now not failed.
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(backend.requestsTo(u"/chat/c4/messages"_s).size(), 1, 15000);
        QTRY_COMPARE(m_store->cachedMessages(u"c4"_s).size(), 1);
        const ChatBubbleDataPtr row = m_store->cachedMessages(u"c4"_s).first();
        QVERIFY(!row->sendFailed());
        // The post carries the row's own id as client_message_id, which is how the resend matches
        // the existing row instead of adding a second one.
        QCOMPARE(backend.requestsTo(u"/chat/c4/messages"_s).first().jsonBody().value(u"client_message_id"_s).toString(),
                 *row->messageId());

        view.timeline()->refreshNow();
        // Rows the refresh dropped go with the next turn of the event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Dropped bubbles are deleted by the flush of deferred deletes just above, so findChildren
        // counts only the rows still shown.
        const QList<ChatBubble *> shown = view.findChildren<ChatBubble *>();
        QCOMPARE(shown.size(), 1);
        QVERIFY(!shown.first()->findChild<QLabel *>(u"failureNote"_s)->isVisible());
        const QList<ChatImageView *> pictures = shown.first()->findChildren<ChatImageView *>();
        QCOMPARE(pictures.size(), 1);
        // The picture is named after the stored document id, but its file name and tooltip keep
        // the name the user picked, not the stored URL's.
        QCOMPARE(pictures.first()->objectName(), u"D1"_s);
        QCOMPARE(pictures.first()->fileName(), u"a.png"_s);
        QCOMPARE(pictures.first()->toolTip(), u"a.png"_s);
    }

private:
    using Status = UploadedDocument::UploadStatus;

    // Started once in initTestCase. It supplies the fake backend and makes the per-test stores.
    AppStateFixture m_fixture;
    // Holds the sample files, FIFO and links shared by every test. They are removed when the test
    // object is destroyed.
    QTemporaryDir m_files;
    // Recreated by init for each test and released in cleanup.
    std::unique_ptr<AppState> m_store;
};


// Runs every slot under a QApplication. The .moc include is required because the Q_OBJECT class
// lives in this .cpp.
QTEST_MAIN(ChatAttachmentFaultsTests)
#include "ChatAttachmentFaultsTests.moc"
