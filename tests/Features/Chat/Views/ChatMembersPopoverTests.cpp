/*
 * Tests the members popover in chat and project modes. A FakeBackend from AppStateFixture serves
 * canned replies and records requests. init gives each test a new store, new ManualTimers and
 * default routes for the members GET and the invite POST. Tests override those routes before
 * calling open. Timers reach the popover only through Services::makeTimer, so the 5 s placeholder
 * fallback and the reload delay fire only on m_timers->advance. Network replies still arrive
 * through the event loop, which is why results are awaited with QTRY. The invite helper opens the
 * field if needed, enters an address and presses Return, which starts the request.
 */
#include "AppStateFixture.h"
#include "ManualTimers.h"

#include "AppState/AppState.h"
#include "Features/Chat/ChatMembersModel.h"
#include "Features/Chat/Views/ChatMemberRow.h"
#include "Features/Chat/Views/ChatMembersPopover.h"
#include "KestrinShared/Models/TaskItem.h"
#include "Utilities/Notifications/NotificationCenter.h"
#include "Utilities/Notifications/NotificationNames.h"

#include <QAbstractButton>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

// The optional task id must be registered as a metatype to serve as a QTest data column.
Q_DECLARE_METATYPE(std::optional<QString>)

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// The members window against the fake backend, its timers on a clock the
// test moves: loading, inviting and what each reply leaves on screen.
namespace {

const QString chatId = u"c-1"_s;
const QString membersPath = u"/chat/c-1/members"_s;
const QString invitePath = u"/chat/c-1/invite"_s;

// Two members. The tests expect user-1 to carry the Owner and You badges. Bob's mixed-case address
// lets later tests show that address matching ignores case.
const QByteArray meAndBob = R"({"members":[)"
                            R"({"user_id":"user-1","role":"owner","created_at":"2026-01-02T03:04:05Z","name":"Me","email":"me@x.io"},)"
                            R"({"user_id":"u-2","role":"member","created_at":"2026-01-02T03:04:05Z","name":"Bob","email":"Bob@X.io"}]})";

// A successful invite reply that carries a full member, which becomes row u-9.
const QByteArray annMember = R"({"success":true,"member":{"user_id":"u-9","name":"Ann","email":"ann@x.io","role":"member"}})";

// Builds a task owned by user-1 with the given chat id and every other optional field empty.
TaskItem task(const QString &id, const std::optional<QString> &chat)
{
    return TaskItem(id, u"user-1"_s, u"Plan"_s, std::nullopt, std::nullopt, TaskItem::TaskStatus::notStarted,
                    std::nullopt, QList<SubTask>{}, false, chat, std::nullopt, std::nullopt, std::nullopt);
}

// Member ids in the order the rows appear on screen.
QStringList ids(const ChatMembersPopover &popover)
{
    QStringList result;
    for (const ChatMemberRow *row : popover.rows())
        result << row->member().id;
    return result;
}

} // namespace

class ChatMembersPopoverTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_fixture.start()); }

    void init()
    {
        m_timers = std::make_unique<ManualTimers>();
        m_store = m_fixture.makeStore();
        FakeBackend &backend = m_fixture.backend();
        // Requests are cleared so requestsTo only counts what this test sends.
        backend.clearRequests();
        backend.on("GET", membersPath, FakeBackend::Reply::json(200, meAndBob));
        backend.on("POST", invitePath, FakeBackend::Reply::json(200, annMember));
    }

    void cleanup()
    {
        // The popover holds the store by reference and takes its timers from m_timers, so it is
        // deleted first. The delete is a no-op once the QPointer has gone null.
        delete m_popover;
        m_store.reset();
        m_timers.reset();
    }

    // --- Where invites go ---

    void invitesGoToTheirTarget_data()
    {
        QTest::addColumn<QString>("chat");
        QTest::addColumn<std::optional<QString>>("taskId");
        QTest::addColumn<QString>("path");
        // A chat id wins over a task id. With only a task id, the path becomes task-<id>. With
        // neither, the invite goes to the standalone-new chat.
        QTest::newRow("chat id") << chatId << std::optional<QString>(u"t-1"_s) << invitePath;
        QTest::newRow("task id") << QString() << std::optional<QString>(u"t-1"_s) << u"/chat/task-t-1/invite"_s;
        QTest::newRow("neither") << QString() << std::optional<QString>() << u"/chat/standalone-new/invite"_s;
    }

    void invitesGoToTheirTarget()
    {
        QFETCH(QString, chat);
        QFETCH(std::optional<QString>, taskId);
        QFETCH(QString, path);
        m_fixture.backend().on("POST", path, FakeBackend::Reply::json(200, R"({"success":true})"));
        open(chat, taskId);
        // Spaces and the line break are trimmed from the address but its case is kept. The pending
        // row id uses the lower-cased address.
        invite(u"  Ann.Lee@X.io \n"_s);
        QTRY_COMPARE(m_fixture.backend().requestsTo(path).size(), 1);
        QCOMPARE(m_fixture.backend().requestsTo(path).first().jsonBody(),
                 (QJsonObject{{u"email"_s, u"Ann.Lee@X.io"_s}}));
        QTRY_VERIFY(ids(*m_popover).contains(u"pending-ann.lee@x.io"_s));
        // A chat not created yet lists nobody and asks for nobody.
        if (chat.isEmpty())
            QVERIFY(m_fixture.backend().requestsTo(membersPath).isEmpty());
    }

    // --- Replies ---

    void replies_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("rowId");   // empty: no row added
        QTest::addColumn<QStringList>("badges");
        QTest::addColumn<QString>("error");   // empty: the field closed

        // Outcomes: a returned member becomes its own row. A bare success adds a "pending-" row
        // with a Pending badge. A member with an empty user_id is keyed by its email. A failure
        // leaves the rows alone and shows "Couldn't invite <address>: " plus the reason, or
        // "Unknown error" if none is given. Only the prefix is checked after a server error.
        QTest::newRow("member") << 200 << annMember << u"u-9"_s << QStringList{} << QString();
        QTest::newRow("no member") << 200 << QByteArray(R"({"success":true})") << u"pending-ann@x.io"_s
                                   << QStringList{u"Pending"_s} << QString();
        QTest::newRow("member still pending")
            << 200 << QByteArray(R"({"success":true,"member":{"user_id":"","name":"","email":"ann@x.io","role":"pending"}})")
            << u"ann@x.io"_s << QStringList{u"Pending"_s} << QString();
        QTest::newRow("success false")
            << 200 << QByteArray(R"({"success":false,"error":"Not allowed"})") << QString() << QStringList{}
            << u"Couldn't invite Ann@x.io: Not allowed"_s;
        QTest::newRow("success false without a reason")
            << 200 << QByteArray(R"({"success":false})") << QString() << QStringList{}
            << u"Couldn't invite Ann@x.io: Unknown error"_s;
        QTest::newRow("server error") << 500 << QByteArray(R"({"detail":"boom"})") << QString() << QStringList{}
                                      << u"Couldn't invite Ann@x.io: "_s;
    }

    void replies()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, reply);
        QFETCH(QString, rowId);
        QFETCH(QStringList, badges);
        QFETCH(QString, error);
        m_fixture.backend().on("POST", invitePath, FakeBackend::Reply::json(status, reply));
        open(chatId);
        // The first load must finish before inviting, so the outcome is compared against two known
        // rows.
        QTRY_COMPARE(m_popover->rows().size(), 2);

        invite(u"Ann@x.io"_s);
        // These checks run right after Return, before any reply: the model is inviting, the field
        // is disabled and the spinner is up.
        QVERIFY(m_popover->model().isInviting());
        QVERIFY(!m_popover->emailField()->isEnabled());
        QVERIFY(m_popover->isShowingInviteSpinner());
        QTRY_VERIFY(!m_popover->model().isInviting());

        QVERIFY(m_popover->emailField()->isEnabled());
        // On failure the typed text stays in the open field, the error line shows, and no reload
        // is scheduled.
        if (rowId.isEmpty()) {
            QCOMPARE(ids(*m_popover), (QStringList{u"user-1"_s, u"u-2"_s}));
            QVERIFY(m_popover->emailField()->isVisible());
            QCOMPARE(m_popover->emailField()->text(), u"Ann@x.io"_s);
            QVERIFY(m_popover->inviteErrorLabel()->isVisible());
            QVERIFY2(m_popover->inviteErrorLabel()->text().startsWith(error),
                     qPrintable(m_popover->inviteErrorLabel()->text()));
            QVERIFY(!m_popover->model().hasScheduledReload());
            return;
        }
        // On success the new row is appended last, the field closes, the count reads 3 and a
        // reload is scheduled.
        QCOMPARE(ids(*m_popover), (QStringList{u"user-1"_s, u"u-2"_s, rowId}));
        QCOMPARE(m_popover->rows().last()->badges(), badges);
        QVERIFY(!m_popover->emailField()->isVisible());
        QVERIFY(m_popover->inviteButton()->isVisible());
        QVERIFY(m_popover->inviteErrorLabel()->isHidden());
        QCOMPARE(m_popover->countLabel()->text(), u"3 members"_s);
        QVERIFY(m_popover->model().hasScheduledReload());
    }

    // A reply naming a new chat moves the store, the task and the window to it.
    void newChatFromTheReply()
    {
        FakeBackend &backend = m_fixture.backend();
        // With no chat id, the invite goes to the task path, and the reply names a chat the
        // popover did not have.
        backend.on("POST", u"/chat/task-t-1/invite"_s,
                   FakeBackend::Reply::json(200, R"({"success":true,"chat_id":"c-new"})"));
        backend.on("PATCH", u"/api/tasks/t-1/chat"_s, FakeBackend::Reply::json(200, R"({})"));
        backend.on("GET", u"/chat/c-new/members"_s, FakeBackend::Reply::json(200, meAndBob));
        m_store->setTasks({{u"t-1"_s, task(u"t-1"_s, std::nullopt)}});
        const QUuid refreshBefore = m_store->chatViewRefreshId();
        QSignalSpy posted(&NotificationCenter::defaultCenter(), &NotificationCenter::posted);

        open(QString(), u"t-1"_s);
        invite(u"ann@x.io"_s);
        // Switching to c-new touches the model, the store's selected chat and refresh id, the
        // task's chat via a PATCH, and a notification that carries both ids and no object.
        QTRY_COMPARE(m_popover->model().chatId(), u"c-new"_s);
        QCOMPARE(m_store->selectedChatId(), u"c-new"_s);
        QVERIFY(m_store->chatViewRefreshId() != refreshBefore);
        QTRY_COMPARE(taskChatId(u"t-1"_s), std::optional<QString>(u"c-new"_s));
        QCOMPARE(backend.requestsTo(u"/api/tasks/t-1/chat"_s).first().jsonBody(),
                 (QJsonObject{{u"chat_id"_s, u"c-new"_s}}));
        const NotificationCenter::Notification note = chatIdNotification(posted);
        QCOMPARE(note.userInfo, (QVariantMap{{u"taskId"_s, u"t-1"_s}, {u"chatId"_s, u"c-new"_s}}));
        QCOMPARE(note.object, nullptr);

        // The reload lists the new chat.
        m_timers->advance(ChatMembersModel::membersReloadDelay);
        QTRY_COMPARE(backend.requestsTo(u"/chat/c-new/members"_s).size(), 1);
        // The server's list does not include Ann, so her pending row stays after the server rows.
        QTRY_COMPARE(ids(*m_popover), (QStringList{u"user-1"_s, u"u-2"_s, u"pending-ann@x.io"_s}));
    }

    void currentChatIdChangesNothing()
    {
        // The reply names the chat already open, so nothing switches, even though the store has a
        // different chat selected.
        m_fixture.backend().on("POST", invitePath, FakeBackend::Reply::json(200, R"({"success":true,"chat_id":"c-1"})"));
        m_store->setSelectedChatId(u"elsewhere"_s);
        const QUuid refreshBefore = m_store->chatViewRefreshId();
        open(chatId);
        invite(u"ann@x.io"_s);
        QTRY_VERIFY(ids(*m_popover).contains(u"pending-ann@x.io"_s));
        QCOMPARE(m_popover->model().chatId(), chatId);
        QCOMPARE(m_store->selectedChatId(), u"elsewhere"_s);
        QCOMPARE(m_store->chatViewRefreshId(), refreshBefore);
    }

    // The window is gone before the reply: the store, the task and the
    // notification still hear of the new chat.
    void replyAfterClosing()
    {
        FakeBackend &backend = m_fixture.backend();
        FakeBackend::Reply slow = FakeBackend::Reply::json(200, R"({"success":true,"chat_id":"c-late"})");
        // A 300 ms delay lets the popover close and be deleted before the reply comes in.
        slow.delayMs = 300;
        backend.on("POST", u"/chat/task-t-2/invite"_s, slow);
        backend.on("PATCH", u"/api/tasks/t-2/chat"_s, FakeBackend::Reply::json(200, R"({})"));
        m_store->setTasks({{u"t-2"_s, task(u"t-2"_s, std::nullopt)}});
        QSignalSpy posted(&NotificationCenter::defaultCenter(), &NotificationCenter::posted);

        open(QString(), u"t-2"_s);
        invite(u"ann@x.io"_s);
        m_popover->close();
        QTRY_VERIFY(m_popover.isNull());
        // Closing stops every timer the popover started.
        QCOMPARE(m_timers->activeCount(), 0);

        QTRY_COMPARE(m_store->selectedChatId(), u"c-late"_s);
        QTRY_COMPARE(taskChatId(u"t-2"_s), std::optional<QString>(u"c-late"_s));
        QCOMPARE(chatIdNotification(posted).userInfo.value(u"chatId"_s).toString(), u"c-late"_s);
    }

    // --- The 5 s fallback ---

    void placeholderAtFiveSeconds_data()
    {
        QTest::addColumn<int>("waitMs");
        QTest::addColumn<bool>("placeholder");
        QTest::newRow("4.9 s") << 4900 << false;
        QTest::newRow("5.1 s") << 5100 << true;
    }

    void placeholderAtFiveSeconds()
    {
        QFETCH(int, waitMs);
        QFETCH(bool, placeholder);
        FakeBackend::Reply slow = FakeBackend::Reply::json(200, annMember);
        // The reply waits 200 ms of real time, while the manual clock jumps ahead at once. At 5100
        // ms the fallback therefore fires before the reply.
        slow.delayMs = 200;
        m_fixture.backend().on("POST", invitePath, slow);
        open(chatId);
        QTRY_COMPARE(m_popover->rows().size(), 2);

        invite(u"Ann@X.io"_s);
        // At 4900 ms the invite is still pending with no row. At 5100 ms an "optimistic-" row
        // appears with the address in its typed case, and the field closes.
        m_timers->advance(std::chrono::milliseconds(waitMs));
        if (placeholder) {
            QCOMPARE(m_popover->rows().size(), 3);
            const ChatMember added = m_popover->rows().last()->member();
            QVERIFY(added.id.startsWith(u"optimistic-"_s));
            QCOMPARE(added.email, u"Ann@X.io"_s);
            QCOMPARE(m_popover->rows().last()->badges(), QStringList{u"Pending"_s});
            QVERIFY(!m_popover->model().showInviteField());
            QVERIFY(!m_popover->model().isInviting());
        } else {
            QCOMPARE(m_popover->rows().size(), 2);
            QVERIFY(m_popover->model().showInviteField());
            QVERIFY(m_popover->model().isInviting());
        }
        // The reply's row takes the placeholder's place.
        QTRY_COMPARE(ids(*m_popover), (QStringList{u"user-1"_s, u"u-2"_s, u"u-9"_s}));
        QVERIFY(!m_popover->model().showInviteField());
    }

    // A placeholder never outlives a failed invite: the row goes and the
    // field comes back with the address and the reason.
    void failedInviteAfterThePlaceholder_data()
    {
        QTest::addColumn<bool>("projectMode");
        QTest::newRow("chat") << false;
        QTest::newRow("project") << true;
    }

    void failedInviteAfterThePlaceholder()
    {
        QFETCH(bool, projectMode);
        // A refusal in each mode: project mode gets a 400 error, while chat mode gets
        // success:false with a reason.
        FakeBackend::Reply refused = projectMode ? FakeBackend::Reply::json(400, R"({"detail":"no"})")
                                                 : FakeBackend::Reply::json(200, R"({"success":false,"error":"No such person"})");
        refused.delayMs = 200;
        m_fixture.backend().on("POST", projectMode ? u"/projects/p-1/members"_s : invitePath, refused);
        m_fixture.backend().on("GET", u"/projects/p-1/members"_s, FakeBackend::Reply::json(200, "[]"));
        if (projectMode)
            open(QString(), std::nullopt, u"p-1"_s);
        else
            open(chatId);
        QTRY_VERIFY(!m_popover->model().isLoadingMembers());
        const QStringList before = ids(*m_popover);

        invite(u" ann@x.io"_s);
        // The fallback adds a placeholder and hides the field before the refusal lands.
        m_timers->advance(5100ms);
        QCOMPARE(m_popover->rows().size(), before.size() + 1);
        QVERIFY(!m_popover->emailField()->isVisible());

        QTRY_VERIFY(m_popover->emailField()->isVisible());
        QCOMPARE(ids(*m_popover), before);
        // The field gets back the text exactly as typed, leading space included, while the error
        // message uses the trimmed address.
        QCOMPARE(m_popover->emailField()->text(), u" ann@x.io"_s);
        QVERIFY(m_popover->inviteErrorLabel()->isVisible());
        QVERIFY2(m_popover->inviteErrorLabel()->text().startsWith(u"Couldn't invite ann@x.io: "_s),
                 qPrintable(m_popover->inviteErrorLabel()->text()));
        if (!projectMode)
            QCOMPARE(m_popover->inviteErrorLabel()->text(), u"Couldn't invite ann@x.io: No such person"_s);
    }

    void addressAlreadyListedAtFiveSeconds()
    {
        FakeBackend::Reply slow = FakeBackend::Reply::json(200, R"({"success":true})");
        slow.delayMs = 200;
        m_fixture.backend().on("POST", invitePath, slow);
        open(chatId);
        QTRY_COMPARE(m_popover->rows().size(), 2);
        // After trimming, this address matches Bob's listed address regardless of case, so the
        // fallback adds no row and schedules no reload.
        invite(u"  bob@x.IO "_s);
        m_timers->advance(5100ms);
        QCOMPARE(ids(*m_popover), (QStringList{u"user-1"_s, u"u-2"_s}));
        QVERIFY(!m_popover->model().showInviteField());
        QVERIFY(!m_popover->model().hasScheduledReload());
        // The reply's placeholder is the same person as Bob: his row stays one row.
        QTRY_VERIFY(m_popover->model().hasScheduledReload());
        QCOMPARE(m_popover->rows().size(), 2);
    }

    // --- Bad input ---

    void badAddressIsTold()
    {
        open(chatId);
        // An address with no dot after the '@' is rejected locally: no request goes out and no
        // timer starts.
        invite(u"ann@example"_s);
        QCOMPARE(m_popover->inviteErrorLabel()->text(), u"Enter a valid e-mail address"_s);
        QVERIFY(m_popover->inviteErrorLabel()->isVisible());
        QCOMPARE(m_popover->emailField()->text(), u"ann@example"_s);
        QVERIFY(m_popover->emailField()->isEnabled());
        QVERIFY(!m_popover->model().isInviting());
        QCOMPARE(m_timers->activeCount(), 0);
        // Real time passes so that any stray request would have reached the backend before the
        // check.
        QTest::qWait(50);
        QVERIFY(m_fixture.backend().requestsTo(invitePath).isEmpty());

        // Mending the text takes the line away.
        QTest::keyClicks(m_popover->emailField(), u".com"_s);
        QVERIFY(m_popover->inviteErrorLabel()->isHidden());

        // A blank address does nothing at all.
        m_popover->emailField()->clear();
        QTest::keyClicks(m_popover->emailField(), u"   "_s);
        QTest::keyClick(m_popover->emailField(), Qt::Key_Return);
        QVERIFY(m_popover->inviteErrorLabel()->isHidden());
        QVERIFY(!m_popover->model().isInviting());
    }

    // --- Reloads ---

    // Three changes 0.3 s apart: one reload, 0.8 s after the third.
    void threeChangesGiveOneReload()
    {
        open(chatId);
        QTRY_COMPARE(m_popover->rows().size(), 2);
        const QStringList addresses{u"a@x.io"_s, u"b@x.io"_s, u"c@x.io"_s};
        for (qsizetype index = 0; index < addresses.size(); ++index) {
            if (index > 0)
                m_timers->advance(300ms);
            m_fixture.backend().on("POST", invitePath, FakeBackend::Reply::json(200, R"({"success":true})"));
            invite(addresses.at(index));
            QTRY_COMPARE(m_popover->rows().size(), 3 + index);
        }
        const int loadsBefore = int(m_fixture.backend().requestsTo(membersPath).size());
        // At 799 ms after the third change the reload is still waiting. The next millisecond
        // starts exactly one load.
        m_timers->advance(799ms);
        QVERIFY(!m_popover->model().isLoadingMembers());
        QVERIFY(m_popover->model().hasScheduledReload());
        m_timers->advance(1ms);
        QVERIFY(m_popover->model().isLoadingMembers());
        QVERIFY(!m_popover->model().hasScheduledReload());
        QTRY_VERIFY(!m_popover->model().isLoadingMembers());
        // The short wait makes sure no second load follows.
        QTest::qWait(50);
        QCOMPARE(m_fixture.backend().requestsTo(membersPath).size(), loadsBefore + 1);
        // The placeholders the server does not list stay after its rows.
        QCOMPARE(ids(*m_popover), (QStringList{u"user-1"_s, u"u-2"_s, u"pending-a@x.io"_s, u"pending-b@x.io"_s,
                                               u"pending-c@x.io"_s}));
    }

    void closingCallsTheTimersOff()
    {
        FakeBackend::Reply slow = FakeBackend::Reply::json(200, R"({"success":true})");
        slow.delayMs = 300;
        m_fixture.backend().on("POST", invitePath, slow);
        open(chatId);
        invite(u"ann@x.io"_s);
        // One timer runs before the reply, and one still runs once the reply has scheduled a
        // reload.
        QCOMPARE(m_timers->activeCount(), 1);
        QTRY_VERIFY(m_popover->model().hasScheduledReload());
        QCOMPARE(m_timers->activeCount(), 1);
        // Hiding the popover stops its timers and drops the scheduled reload.
        m_popover->hide();
        QCOMPARE(m_timers->activeCount(), 0);
        QVERIFY(!m_popover->model().hasScheduledReload());
    }

    // --- Modes and looks ---

    // Mended: the user (here the owner) was left out, so a project of three
    // said "2 members".
    void projectModeListsEveryMember()
    {
        FakeBackend &backend = m_fixture.backend();
        // The third member has an empty user_id, so its row is keyed by project_member_id, pm-3,
        // and shows as Pending.
        backend.on("GET", u"/projects/p-1/members"_s,
                   FakeBackend::Reply::json(200, R"([)"
                       R"({"project_member_id":"pm-1","user_id":"user-1","project_id":"p-1","role":"owner","name":"Me","email":"me@x.io"},)"
                       R"({"project_member_id":"pm-2","user_id":"u-2","project_id":"p-1","role":"member","name":"Bob","email":"bob@x.io"},)"
                       R"({"project_member_id":"pm-3","user_id":"","project_id":"p-1","role":"member","email":"cy@x.io"}])"));
        backend.on("POST", u"/projects/p-1/members"_s, FakeBackend::Reply::json(200, R"({"message":"added"})"));

        // The project factory is given no parent and the same injected timers.
        m_popover = ChatMembersPopover::forProject(*m_store, u"p-1"_s, nullptr, services());
        QVERIFY(m_popover->model().isProjectMode());
        m_popover->show();
        QVERIFY(m_popover->isShowingSpinner());
        QTRY_COMPARE(ids(*m_popover), (QStringList{u"user-1"_s, u"u-2"_s, u"pm-3"_s}));
        QCOMPARE(m_popover->countLabel()->text(), u"3 members"_s);
        QCOMPARE(m_popover->rows().at(0)->badges(), (QStringList{u"Owner"_s, u"You"_s}));
        QCOMPARE(m_popover->rows().at(2)->badges(), QStringList{u"Pending"_s});

        invite(u"Dee@x.io"_s);
        QTRY_COMPARE(ids(*m_popover), (QStringList{u"user-1"_s, u"u-2"_s, u"pm-3"_s, u"pending-dee@x.io"_s}));
        QList<FakeBackend::Request> posts;
        for (const FakeBackend::Request &request : backend.requestsTo(u"/projects/p-1/members"_s)) {
            if (request.method == "POST")
                posts << request;
        }
        QCOMPARE(posts.size(), 1);
        // A project invite posts the address with a member role, unlike a chat invite, which sends
        // only the email.
        QCOMPARE(posts.first().jsonBody(), (QJsonObject{{u"email"_s, u"Dee@x.io"_s}, {u"role"_s, u"member"_s}}));
        QCOMPARE(m_popover->countLabel()->text(), u"4 members"_s);
    }

    void chatModeShowsTheUser()
    {
        open(chatId);
        QVERIFY(m_popover->isShowingSpinner());
        QTRY_COMPARE(m_popover->rows().size(), 2);
        QCOMPARE(m_popover->rows().at(0)->badges(), (QStringList{u"Owner"_s, u"You"_s}));
        // A member row shows the name, then the email exactly as the server sent it.
        QCOMPARE(m_popover->rows().at(1)->lines(), (QStringList{u"Bob"_s, u"Bob@X.io"_s}));
        QCOMPARE(m_popover->countLabel()->text(), u"2 members"_s);
    }

    void countLine_data()
    {
        QTest::addColumn<QByteArray>("members");
        QTest::addColumn<QString>("count");
        // One member gives the singular count. An empty list hides the count line and shows the
        // empty label instead.
        QTest::newRow("one") << QByteArray(R"({"members":[{"user_id":"u-2","role":"member","created_at":"x","name":"Bob","email":"b@x.io"}]})")
                             << u"1 member"_s;
        QTest::newRow("none") << QByteArray(R"({"members":[]})") << QString();
    }

    void countLine()
    {
        QFETCH(QByteArray, members);
        QFETCH(QString, count);
        m_fixture.backend().on("GET", membersPath, FakeBackend::Reply::json(200, members));
        open(chatId);
        QTRY_VERIFY(!m_popover->model().isLoadingMembers());
        QCOMPARE(m_popover->countLabel()->text(), count);
        QCOMPARE(m_popover->countLabel()->isVisible(), !count.isEmpty());
        QCOMPARE(m_popover->emptyLabel()->isVisible(), count.isEmpty());
    }

    // A failed load keeps the rows on screen and stops the spinner.
    void failedReloadKeepsTheRows()
    {
        open(chatId);
        QTRY_COMPARE(m_popover->rows().size(), 2);
        m_fixture.backend().on("GET", membersPath, FakeBackend::Reply::json(500, R"({})"));
        // The reload is requested directly after the route has been switched to a 500 error.
        m_popover->model().loadMembers();
        QTRY_VERIFY(!m_popover->model().isLoadingMembers());
        QCOMPARE(m_popover->rows().size(), 2);
        QVERIFY(!m_popover->isShowingSpinner());
    }

    void escapeCloses()
    {
        open(chatId);
        // The invite field is opened so that Escape reaches the email field. The popover then
        // closes and is deleted, which nulls the QPointer.
        m_popover->inviteButton()->click();
        m_popover->emailField()->setFocus();
        QTest::keyClick(m_popover->emailField(), Qt::Key_Escape);
        QTRY_VERIFY(m_popover.isNull());
    }

private:
    ChatMembersPopover::Services services()
    {
        // Only the timer factory is injected; every other service keeps its default.
        ChatMembersPopover::Services services;
        services.makeTimer = m_timers->factory();
        return services;
    }

    void open(const QString &chat, const std::optional<QString> &taskId = std::nullopt,
              const std::optional<QString> &projectId = std::nullopt)
    {
        m_popover = new ChatMembersPopover(*m_store, chat, taskId, projectId, services());
        m_popover->show();
    }

    void invite(const QString &text)
    {
        // The button is clicked only while the field is hidden, because a click with the field
        // already open might close it.
        if (!m_popover->model().showInviteField())
            m_popover->inviteButton()->click();
        QLineEdit *field = m_popover->emailField();
        field->clear();
        if (text.contains(u'\n'))
            m_popover->model().setInviteEmail(text); // pasted: keys cannot type a line break here
        else
            QTest::keyClicks(field, text);
        // Return in the email field submits the invite.
        QTest::keyClick(field, Qt::Key_Return);
    }

    std::optional<QString> taskChatId(const QString &taskId) const
    {
        const auto found = m_store->tasks().constFind(taskId);
        // This returns nullopt both for a missing task and for a task with no chat.
        return found == m_store->tasks().constEnd() ? std::nullopt : found->chatId();
    }

    // Returns the first taskChatIdUpdated notification the spy saw. If none came, the test is
    // marked failed and an empty notification is returned.
    static NotificationCenter::Notification chatIdNotification(QSignalSpy &posted)
    {
        for (const QList<QVariant> &arguments : std::as_const(posted)) {
            const auto note = arguments.first().value<NotificationCenter::Notification>();
            if (note.name == NotificationNames::taskChatIdUpdated)
                return note;
        }
        QTest::qFail("no TaskChatIdUpdated was posted", __FILE__, __LINE__);
        return {};
    }

    AppStateFixture m_fixture;
    std::unique_ptr<ManualTimers> m_timers;
    std::unique_ptr<AppState> m_store;
    // Becomes null once the popover is deleted after closing, which several tests poll for.
    QPointer<ChatMembersPopover> m_popover;
};

QTEST_MAIN(ChatMembersPopoverTests)
#include "ChatMembersPopoverTests.moc"
