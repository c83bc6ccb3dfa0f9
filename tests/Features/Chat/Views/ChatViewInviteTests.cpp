/*
 * Checks the members window's invite flow on a real chat screen backed by the fake backend,
 * counting requests to the members path to tell each load of the list apart. The store is built
 * with the signed-in account and the selected chat. The screen gets a manual timer factory, so the
 * delayed reload fires only when the test advances those timers. The test then invites an address
 * and checks the pending row, the count label and exactly one later reload.
 */
#include "AppStateFixture.h"
#include "ManualTimers.h"
#include "SignedInAccount.h"

#include "API/Database/SupabaseService.h"
#include "AppState/AppState.h"
#include "Features/Chat/Views/ChatMemberRow.h"
#include "Features/Chat/Views/ChatMembersPopover.h"
#include "Features/Chat/Views/ChatNavigationBar.h"
#include "Features/Chat/Views/ChatView.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// The real chat screen against the fake backend: its navigation bar opens
// the members window, where an invite shows a pending row and the list is
// loaded again once, 0.8 s later.
namespace {

// A UUID-shaped id, since the store ignores selections that are not UUIDs.
const QString chatId = u"5d0c2a7e-1f3b-4c8e-9a21-77e0b3c4d5f6"_s;
const QString membersPath = u"/chat/"_s + chatId + u"/members"_s;

} // namespace

class ChatViewInviteTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_fixture.start());
        QVERIFY(m_account.start());
    }

    void invitationShowsAPendingRowAndReloadsOnce()
    {
        FakeBackend &backend = m_fixture.backend();
        backend.on("GET", u"/sse/stream"_s, FakeBackend::Reply::eventStream({": connected\n\n"}));
        backend.on("GET", membersPath,
                   FakeBackend::Reply::json(200, R"({"members":[{"user_id":"user-1","role":"owner","created_at":"x",)"
                                                 R"("name":"Me","email":"me@example.com"}]})"));
        backend.on("POST", u"/chat/"_s + chatId + u"/invite"_s, FakeBackend::Reply::json(200, R"({"success":true})"));

        AppState::Services storeServices;
        storeServices.account = &m_account.service();
        auto store = m_fixture.makeStore(storeServices);
        store->setSelectedChatId(chatId);
        ManualTimers timers;
        ChatView::Services services;
        // The reload delay runs on these manual timers, so it fires only through timers.advance
        // and never by wall-clock time.
        services.members.makeTimer = timers.factory();
        ChatView view(*store, std::nullopt, true, std::nullopt, std::move(services));
        view.resize(800, 600);
        view.show();
        // The first load comes from the screen itself, before any popover is open.
        QTRY_COMPARE(backend.requestsTo(membersPath).size(), 1); // the mention list's members

        view.navigationBar()->inviteButton()->click();
        ChatMembersPopover *popover = view.membersPopover();
        QVERIFY(popover);
        QVERIFY(popover->isVisible());
        QTRY_COMPARE(popover->rows().size(), 1);
        // Opening the popover loads the list a second time.
        QCOMPARE(backend.requestsTo(membersPath).size(), 2);

        popover->inviteButton()->click();
        QTest::keyClicks(popover->emailField(), u"Grace@Example.com"_s);
        QTest::keyClick(popover->emailField(), Qt::Key_Return);
        QTRY_COMPARE(popover->rows().size(), 2);
        const ChatMemberRow *pending = popover->rows().last();
        // The pending row's id is built from the lowercased address, while the displayed line
        // keeps the typed casing.
        QCOMPARE(pending->member().id, u"pending-grace@example.com"_s);
        QCOMPARE(pending->badges(), QStringList{u"Pending"_s});
        QCOMPARE(pending->lines(), QStringList{u"Grace@Example.com"_s});
        QCOMPARE(popover->countLabel()->text(), u"2 members"_s);

        // 799 ms followed by 1 ms pins the reload to exactly 800 ms; the short wait gives an early
        // request time to reach the backend before counting.
        timers.advance(799ms);
        QTest::qWait(50);
        QCOMPARE(backend.requestsTo(membersPath).size(), 2);
        timers.advance(1ms);
        QTRY_COMPARE(backend.requestsTo(membersPath).size(), 3);
        QTRY_VERIFY(!popover->model().isLoadingMembers());
        // A pause after loading ends, so a second reload would show up in the count.
        QTest::qWait(50);
        QCOMPARE(backend.requestsTo(membersPath).size(), 3);
        // The backend still returns only the owner, so two rows mean the pending row outlives the
        // reload.
        QCOMPARE(popover->rows().size(), 2);

        // Closing it reloads the screen's own list for mentions.
        popover->close();
        QTRY_VERIFY(!view.membersPopover());
        QTRY_COMPARE(backend.requestsTo(membersPath).size(), 4);
    }

private:
    AppStateFixture m_fixture;
    SignedInAccount m_account;
};

QTEST_MAIN(ChatViewInviteTests)
#include "ChatViewInviteTests.moc"
