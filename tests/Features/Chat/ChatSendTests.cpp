/*
 * Tests ChatMessageSender against a fake HTTP backend provided by AppStateFixture. Before each
 * run, init builds a fresh store, conversation state and sender, with mention extraction and task
 * linking replaced by stubs. sendMessage returns a temporary id synchronously, clears the composer
 * and turns on the cooking message. It then finishes asynchronously, signalled by messageDelivered
 * or messageFailed, which the tests wait on with QSignalSpy. Checks cover request paths and body
 * keys, the optimistic row in the store's cache, uploads before posting, and the state restored on
 * failure.
 */
#include "AppStateFixture.h"

#include "AppState/AppState.h"
#include "Features/Chat/ChatConversationState.h"
#include "Features/Chat/ChatMessageSender.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

class ChatSendTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // The fixture's backend is started once for the whole class; the two files only need to
        // exist, and the upload handler tells them apart by name.
        QVERIFY(m_fixture.start());
        QVERIFY(m_files.isValid());
        for (const QString &name : {QStringLiteral("a.png"), QStringLiteral("b.pdf")}) {
            QFile file(m_files.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("data");
        }
    }

    // init runs before every test function, including once per data row, so no store, composer
    // text or sender state carries over between runs.
    void init()
    {
        m_store = m_fixture.makeStore();
        m_state = std::make_unique<ChatConversationState>();
        ChatMessageSender::Services services;
        // The stub reports one app whenever the text contains the mention token, so only the
        // "mentions" row adds allowed_apps.
        services.extractMentions = [](const QString &text, const QList<AppItem> &) {
            return text.contains(QLatin1String("@gmail")) ? QStringList{QStringLiteral("gmail")} : QStringList();
        };
        // Task linking always succeeds at once, so it never delays or fails a send.
        services.linkTaskToChat = [](QString, QString) -> QCoro::Task<bool> { co_return true; };
        m_sender = std::make_unique<ChatMessageSender>(*m_store, *m_state, nullptr, services);
    }

    void payload_data()
    {
        QTest::addColumn<QString>("chatId");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expectedPath");
        QTest::addColumn<QStringList>("expectedKeys");
        // An existing chat posts to its own messages path and sends chat_id. Text is trimmed
        // before sending, so "  hello\n" is posted as "hello".
        QTest::newRow("existing chat")
            << "c1" << "  hello\n" << "/chat/c1/messages"
            << QStringList{"chat_id", "client_message_id", "content", "type"};
        // An empty chat id means a new chat: the post goes to /chat/message with no chat_id key.
        QTest::newRow("new chat") << "" << "hello" << "/chat/message"
                                  << QStringList{"client_message_id", "content", "type"};
        QTest::newRow("mentions") << "c1" << "hello @gmail" << "/chat/c1/messages"
                                  << QStringList{"allowed_apps", "chat_id", "client_message_id", "content", "type"};
    }
    void payload()
    {
        QFETCH(QString, chatId);
        QFETCH(QString, text);
        QFETCH(QString, expectedPath);
        QFETCH(QStringList, expectedKeys);
        // The reply's chat_id, new-1, is the id a new chat is filed under.
        m_fixture.backend().on("POST", expectedPath, FakeBackend::Reply::json(200, R"({"chat_id":"new-1"})"));
        m_state->setChatId(chatId);
        m_state->setMessageText(text);

        QSignalSpy delivered(m_sender.get(), &ChatMessageSender::messageDelivered);
        // Before any reply arrives, the temporary id is returned, the composer is emptied and
        // cooking is shown.
        const std::optional<QString> tempId = m_sender->sendMessage();
        QVERIFY(tempId && tempId->startsWith(QLatin1String("temp-")));
        QVERIFY(m_state->messageText().isEmpty());
        QVERIFY(m_state->showCookingMessage());
        QVERIFY(delivered.wait());

        const QJsonObject body = m_fixture.backend().requestsTo(expectedPath).last().jsonBody();
        QStringList keys = body.keys();
        keys.sort();
        QCOMPARE(keys, expectedKeys);
        QCOMPARE(body.value(QStringLiteral("content")).toString(), text.trimmed());
        // The temporary id is sent as client_message_id and also names the optimistic row.
        QCOMPARE(body.value(QStringLiteral("client_message_id")).toString(), *tempId);
        if (body.contains(QStringLiteral("allowed_apps")))
            QCOMPARE(body.value(QStringLiteral("allowed_apps")).toArray(), QJsonArray{QStringLiteral("gmail")});

        // The optimistic row is on screen, or in the chat's cache.
        const QList<ChatBubbleDataPtr> rows = chatId.isEmpty() ? m_store->cachedMessages(QStringLiteral("new-1"))
                                                                : m_store->cachedMessages(chatId);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first()->messageId(), tempId);
        QVERIFY(!rows.first()->sendFailed());
        if (chatId.isEmpty()) {
            QCOMPARE(m_store->selectedChatId(), QStringLiteral("new-1"));
            QCOMPARE(m_store->activeChatId(), std::optional<QString>(QStringLiteral("new-1")));
        }
    }

    void refusals()
    {
        m_state->setChatId(QStringLiteral("c1"));
        // Text that trims to nothing is refused with no id.
        m_state->setMessageText(QStringLiteral(" \n "));
        QVERIFY(!m_sender->sendMessage());
        m_state->setMessageText(QStringLiteral("hi"));
        // While the cooking timer runs, a send is refused, the composer text is kept and no row is
        // cached.
        m_state->startCookingTimer(std::chrono::seconds(60));
        QVERIFY(!m_sender->sendMessage());
        QCOMPARE(m_state->messageText(), QStringLiteral("hi"));
        QVERIFY(m_store->cachedMessages(QStringLiteral("c1")).isEmpty());
    }

    void uploadsFirst()
    {
        // The handler picks the reply by file name in the request body, so a.png gets d1 with an
        // image type and b.pdf gets d2 with a pdf type.
        m_fixture.backend().onRequest("POST", QStringLiteral("/storage/documents"), [](const FakeBackend::Request &request) {
            const bool png = request.body.contains("a.png");
            const QByteArray reply = png ? R"({"success":true,"document_id":"d1","storage_path":"p1","document_url":"https:\/\/files.test/d1","mime_type":"image/png"})"
                                         : R"({"success":true,"document_id":"d2","storage_path":"p2","document_url":"https:\/\/files.test/d2","mime_type":"application/pdf"})";
            return FakeBackend::Reply::json(200, reply);
        });
        m_fixture.backend().on("POST", QStringLiteral("/chat/c4/messages"), FakeBackend::Reply::json(200, "{}"));
        m_state->setChatId(QStringLiteral("c4"));
        m_state->setMessageText(QStringLiteral("see files"));

        QSignalSpy delivered(m_sender.get(), &ChatMessageSender::messageDelivered);
        QVERIFY(m_sender->sendMessage(attachments()));
        // The uploading flag is set as soon as the send starts and is cleared by the time delivery
        // is signalled.
        QVERIFY(m_state->isUploadingDocuments());
        QVERIFY(delivered.wait());
        QVERIFY(!m_state->isUploadingDocuments());

        const QJsonObject body = m_fixture.backend().requestsTo(QStringLiteral("/chat/c4/messages")).last().jsonBody();
        // Document ids follow the order of the attachments passed in, not the order in which the
        // uploads finish.
        QCOMPARE(body.value(QStringLiteral("document_ids")).toArray(),
                 (QJsonArray{QStringLiteral("d1"), QStringLiteral("d2")}));
        const auto row = m_store->cachedMessages(QStringLiteral("c4")).first();
        QCOMPARE(row->imageAttachments()->size(), 2);
        // The row's attachment type comes from each upload's mime type: the image stays "image"
        // and the pdf becomes "file".
        QCOMPARE(row->imageAttachments()->at(0).type(), QStringLiteral("image"));
        QCOMPARE(row->imageAttachments()->at(1).type(), QStringLiteral("file"));
    }

    // Neither a failed upload nor a failed post may look delivered.
    void failures_data()
    {
        QTest::addColumn<bool>("uploadFails");
        QTest::newRow("upload fails: nothing is posted") << true;
        QTest::newRow("post fails") << false;
    }
    void failures()
    {
        // Both endpoints return 500. With attachments the upload fails first; without them the
        // chat post itself fails.
        QFETCH(bool, uploadFails);
        const QString chatPath = QStringLiteral("/chat/c5/messages");
        m_fixture.backend().on("POST", QStringLiteral("/storage/documents"),
                               FakeBackend::Reply::json(500, R"({"error":"disk full"})"));
        m_fixture.backend().on("POST", chatPath, FakeBackend::Reply::json(500, R"({"error":"down"})"));
        m_state->setChatId(QStringLiteral("c5"));
        m_state->setMessageText(QStringLiteral("try me"));

        QSignalSpy failed(m_sender.get(), &ChatMessageSender::messageFailed);
        const QList<ChatMessageSender::Attachment> files = uploadFails ? attachments() : QList<ChatMessageSender::Attachment>();
        const std::optional<QString> tempId = m_sender->sendMessage(files);
        QVERIFY(tempId);
        // A longer timeout than the default is allowed for the failure to be signalled.
        QVERIFY(failed.wait(10000));

        const auto row = m_store->cachedMessages(QStringLiteral("c5")).first();
        QVERIFY(row->sendFailed());
        QVERIFY(!m_state->showCookingMessage());
        QVERIFY(!m_state->isUploadingDocuments());
        // On failure the composer text is restored, and the row stays cached but is marked failed.
        QCOMPARE(m_state->messageText(), QStringLiteral("try me"));
        QCOMPARE(failed.first().at(0).toString(), *tempId);
        // Signal argument 0 is the temporary id and argument 2 is the attachment list, returned at
        // full size.
        QCOMPARE(failed.first().at(2).value<QList<ChatMessageSender::Attachment>>().size(), files.size());
        if (uploadFails)
            QVERIFY(m_fixture.backend().requestsTo(chatPath).isEmpty());
    }

private:
    QList<ChatMessageSender::Attachment> attachments() const
    {
        // Each call makes fresh attachment ids, so no two sends share one.
        return {{QUuid::createUuid(), QUrl::fromLocalFile(m_files.filePath(QStringLiteral("a.png")))},
                {QUuid::createUuid(), QUrl::fromLocalFile(m_files.filePath(QStringLiteral("b.pdf")))}};
    }

    AppStateFixture m_fixture;
    QTemporaryDir m_files;
    std::unique_ptr<AppState> m_store;
    std::unique_ptr<ChatConversationState> m_state;
    // Members are destroyed in reverse order, so the sender goes before the conversation state and
    // store it was built on, and the fixture goes last.
    std::unique_ptr<ChatMessageSender> m_sender;
};

QTEST_GUILESS_MAIN(ChatSendTests)
#include "ChatSendTests.moc"
