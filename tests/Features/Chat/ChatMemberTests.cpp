/*
 * Uses member() to build active "member" rows stamped with loadTime, whose name falls back to the
 * id, and ids() to flatten results for comparison. Each data slot feeds its test slot: identity is
 * checked in both argument orders, and merge and upsert are checked by resulting ids and names.
 * Conversions from chat, project and invite records use loadTime whenever created_at cannot be
 * read. ChatMemberRow is judged against the current user "user-1", and ChatMembersModel's static
 * helpers are checked for address validation and invite targets.
 */
#include "Features/Chat/ChatMember.h"
#include "Features/Chat/ChatMembersModel.h"
#include "Features/Chat/Views/ChatMemberRow.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QUuid>

// QTest columns need these types registered with the meta-type system before they can hold
// ChatMember and optional values.
Q_DECLARE_METATYPE(ChatMember)
Q_DECLARE_METATYPE(std::optional<QString>)

using namespace Qt::StringLiterals;

// The members window's rules without the window: who is the same person,
// how lists merge, how backend records become rows, where invites go.
namespace {

const QDateTime loadTime(QDate(2026, 12, 1), QTime(10, 0), Qt::UTC);

ChatMember member(const QString &id, const QString &userId, const QString &email, const QString &name = {})
{
    // An empty name falls back to the id, so member("u1", ...) is shown as "u1".
    return ChatMember{id, userId, name.isEmpty() ? id : name, email, u"member"_s, loadTime, u"active"_s};
}

QStringList ids(const QList<ChatMember> &members)
{
    QStringList result;
    for (const ChatMember &row : members)
        result << row.id;
    return result;
}

} // namespace

class ChatMemberTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void identity_data()
    {
        QTest::addColumn<ChatMember>("a");
        QTest::addColumn<ChatMember>("b");
        QTest::addColumn<bool>("same");

        // When both rows have user ids, those ids alone decide, whatever the addresses say.
        QTest::newRow("same user id, other addresses")
            << member(u"u1"_s, u"u1"_s, u"a@x.io"_s) << member(u"u1"_s, u"u1"_s, u"b@x.io"_s) << true;
        QTest::newRow("other user ids, same address")
            << member(u"u1"_s, u"u1"_s, u"a@x.io"_s) << member(u"u2"_s, u"u2"_s, u"a@x.io"_s) << false;
        // If one side lacks a user id, addresses are compared after trimming whitespace and
        // ignoring case.
        QTest::newRow("one without user id, address in other case and spaced")
            << member(u"pending-a@x.io"_s, QString(), u" A@X.io\n"_s) << member(u"u1"_s, u"u1"_s, u"a@x.io"_s)
            << true;
        QTest::newRow("one without user id, other address")
            << member(u"pending-a@x.io"_s, QString(), u"a@x.io"_s) << member(u"u1"_s, u"u1"_s, u"b@x.io"_s)
            << false;
        // A precomposed é and e followed by a combining accent count as the same address, so
        // Unicode forms are compared canonically.
        QTest::newRow("no user ids, canonically equal addresses")
            << member(u"r1"_s, QString(), u"jos\u00e9@x.io"_s) << member(u"r2"_s, QString(), u"jose\u0301@x.io"_s)
            << true;
        // With an address missing on one side, the row ids decide.
        QTest::newRow("no address on one side: the ids decide, equal")
            << member(u"m-1"_s, QString(), QString()) << member(u"m-1"_s, QString(), u"a@x.io"_s) << true;
        QTest::newRow("no address on one side: the ids decide, different")
            << member(u"m-1"_s, QString(), QString()) << member(u"m-2"_s, QString(), u"a@x.io"_s) << false;
    }

    void identity()
    {
        QFETCH(ChatMember, a);
        QFETCH(ChatMember, b);
        QFETCH(bool, same);
        QCOMPARE(ChatMember::representSamePerson(a, b), same);
        // Checking both orders shows that representSamePerson is symmetric.
        QCOMPARE(ChatMember::representSamePerson(b, a), same);
    }

    void merge_data()
    {
        QTest::addColumn<QList<ChatMember>>("existing");
        QTest::addColumn<QList<ChatMember>>("fetched");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QStringList>("names");

        const ChatMember a = member(u"A"_s, u"A"_s, u"a@x.io"_s);
        const ChatMember b = member(u"B"_s, u"B"_s, u"b@x.io"_s, u"Bea"_s);
        const ChatMember bOnScreen = member(u"B"_s, u"B"_s, u"b@x.io"_s, u"Bea (old)"_s);
        const ChatMember c = member(u"C"_s, u"C"_s, u"c@x.io"_s);
        const ChatMember placeholder = ChatMember::pendingPlaceholder(u"D@x.io"_s, loadTime);
        const ChatMember d = member(u"D"_s, u"D"_s, u"d@x.io"_s);

        // Fetched rows come first and carry the server's data, so "Bea" replaces "Bea (old)";
        // screen rows the server did not return follow.
        QTest::newRow("server rows first, screen rows after")
            << QList{bOnScreen, c} << QList{a, b} << QStringList{u"A"_s, u"B"_s, u"C"_s}
            << QStringList{u"A"_s, u"Bea"_s, u"C"_s};
        // When the server lists the same person twice, only the first entry survives, with its
        // name.
        QTest::newRow("a person the server repeats is kept once, the first")
            << QList<ChatMember>{} << QList{b, a, bOnScreen} << QStringList{u"B"_s, u"A"_s}
            << QStringList{u"Bea"_s, u"A"_s};
        QTest::newRow("the server's row replaces a placeholder")
            << QList{placeholder} << QList{a, d} << QStringList{u"A"_s, u"D"_s} << QStringList{u"A"_s, u"D"_s};
        // An unmatched placeholder keeps its lowercased id and shows the address as it was typed.
        QTest::newRow("a placeholder the server does not list stays")
            << QList{placeholder} << QList{a} << QStringList{u"A"_s, u"pending-d@x.io"_s}
            << QStringList{u"A"_s, u"D@x.io"_s};
        // An empty fetch leaves the screen rows as they are.
        QTest::newRow("empty fetch keeps the screen") << QList{a, c} << QList<ChatMember>{}
                                                      << QStringList{u"A"_s, u"C"_s} << QStringList{u"A"_s, u"C"_s};
    }

    void merge()
    {
        QFETCH(QList<ChatMember>, existing);
        QFETCH(QList<ChatMember>, fetched);
        QFETCH(QStringList, ids);
        QFETCH(QStringList, names);
        const QList<ChatMember> merged = ChatMember::merge(existing, fetched);
        QCOMPARE(::ids(merged), ids);
        QStringList shownNames;
        for (const ChatMember &row : merged)
            shownNames << row.name;
        QCOMPARE(shownNames, names);
    }

    // The reply's row takes the place of the placeholder for its address.
    void upsertKeepsThePosition()
    {
        QList<ChatMember> rows{member(u"A"_s, u"A"_s, u"a@x.io"_s),
                               ChatMember::optimisticPlaceholder(u"New@x.io"_s, loadTime),
                               member(u"C"_s, u"C"_s, u"c@x.io"_s)};
        // The new row takes the placeholder's slot in the middle, since the addresses match when
        // case is ignored.
        ChatMember::upsert(rows, member(u"N"_s, u"N"_s, u"new@x.io"_s));
        QCOMPARE(ids(rows), (QStringList{u"A"_s, u"N"_s, u"C"_s}));
        // A row that matches no one is appended at the end.
        ChatMember::upsert(rows, member(u"Z"_s, u"Z"_s, u"z@x.io"_s));
        QCOMPARE(ids(rows), (QStringList{u"A"_s, u"N"_s, u"C"_s, u"Z"_s}));
    }

    void chatConversion_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QDateTime>("joinedAt");

        const QDateTime noon(QDate(2026, 3, 4), QTime(12, 30, 5), Qt::UTC);
        QTest::newRow("date and time with Z")
            << QByteArray(R"({"user_id":"u1","role":"member","created_at":"2026-03-04T12:30:05Z","name":"N","email":"n@x.io"})")
            << u"u1"_s << u"active"_s << noon;
        QTest::newRow("with an offset")
            << QByteArray(R"({"user_id":"u1","role":"member","created_at":"2026-03-04T14:30:05+02:00","name":"N","email":"n@x.io"})")
            << u"u1"_s << u"active"_s << noon;
        // Only whole-second ISO times with 'T' and either Z or an offset are read; fractions or a
        // blank separator fall back to loadTime.
        QTest::newRow("fractional seconds give the load time")
            << QByteArray(R"({"user_id":"u1","role":"member","created_at":"2026-03-04T12:30:05.123Z","name":"N","email":"n@x.io"})")
            << u"u1"_s << u"active"_s << loadTime;
        QTest::newRow("a blank for the T gives the load time")
            << QByteArray(R"({"user_id":"u1","role":"member","created_at":"2026-03-04 12:30:05Z","name":"N","email":"n@x.io"})")
            << u"u1"_s << u"active"_s << loadTime;
        // An empty user_id makes the address the id, and a given status is kept instead of the
        // default "active".
        QTest::newRow("no user id: the address is the id; status kept")
            << QByteArray(R"({"user_id":"","role":"member","created_at":"x","name":"","email":"n@x.io","status":"invited"})")
            << u"n@x.io"_s << u"invited"_s << loadTime;
    }

    void chatConversion()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, id);
        QFETCH(QString, status);
        QFETCH(QDateTime, joinedAt);
        const auto data = ChatMembersResponse::MemberData::fromJson(QJsonDocument::fromJson(json).object());
        const ChatMember row = ChatMember::fromChatMember(data, loadTime);
        QCOMPARE(row.id, id);
        QCOMPARE(row.status, status);
        QCOMPARE(row.joinedAt, joinedAt);
        QCOMPARE(row.name, data.name);
    }

    void projectConversion_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("status");

        // The id is user_id, or project_member_id when there is no account, and a missing account
        // makes the status "pending".
        QTest::newRow("full") << QByteArray(R"({"project_member_id":"pm1","user_id":"u1","project_id":"p","role":"owner","name":"Ann","email":"ann@x.io"})")
                              << u"u1"_s << u"Ann"_s << u"ann@x.io"_s << u"active"_s;
        QTest::newRow("no account yet") << QByteArray(R"({"project_member_id":"pm2","user_id":"","project_id":"p","role":"member","email":"bo@x.io"})")
                                        << u"pm2"_s << u"bo@x.io"_s << u"bo@x.io"_s << u"pending"_s;
        // Name and address stand in for each other; with neither, the name is "Member" and the
        // address stays empty.
        QTest::newRow("no address carries the name") << QByteArray(R"({"project_member_id":"pm3","user_id":"u3","project_id":"p","role":"member","name":"Cy","status":"invited"})")
                                                     << u"u3"_s << u"Cy"_s << u"Cy"_s << u"invited"_s;
        QTest::newRow("neither") << QByteArray(R"({"project_member_id":"pm4","user_id":"u4","project_id":"p","role":"member","name":""})")
                                 << u"u4"_s << u"Member"_s << QString() << u"active"_s;
    }

    void projectConversion()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, id);
        QFETCH(QString, name);
        QFETCH(QString, email);
        QFETCH(QString, status);
        const ChatMember row =
            ChatMember::fromProjectMember(ProjectMember::fromJson(QJsonDocument::fromJson(json).object()), loadTime);
        QCOMPARE(row.id, id);
        QCOMPARE(row.name, name);
        QCOMPARE(row.email, email);
        QCOMPARE(row.status, status);
    }

    void rowLooks_data()
    {
        QTest::addColumn<ChatMember>("row");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("badges");

        ChatMember owner = member(u"user-1"_s, u"user-1"_s, u"me@x.io"_s, u"Me"_s);
        owner.role = u"owner"_s;
        ChatMember pendingOwner = owner;
        pendingOwner.status = u"pending"_s;
        // The email line shows for an active owner, and "You" appears because the row's id equals
        // the "user-1" given to ChatMemberRow.
        QTest::newRow("the user, owner") << owner << QStringList{u"Me"_s, u"me@x.io"_s}
                                         << QStringList{u"Owner"_s, u"You"_s};
        // A pending status hides the address line, yet the Owner badge is shown instead of
        // Pending.
        QTest::newRow("owner wins over pending") << pendingOwner << QStringList{u"Me"_s}
                                                 << QStringList{u"Owner"_s, u"You"_s};
        QTest::newRow("placeholder") << ChatMember::pendingPlaceholder(u"Zed@x.io"_s, loadTime)
                                     << QStringList{u"Zed@x.io"_s} << QStringList{u"Pending"_s};
        // A name equal to the address is shown once, and a plain member gets no badges.
        QTest::newRow("name equal to the address")
            << member(u"u2"_s, u"u2"_s, u"a@x.io"_s, u"a@x.io"_s) << QStringList{u"a@x.io"_s} << QStringList{};
    }

    void rowLooks()
    {
        QFETCH(ChatMember, row);
        QFETCH(QStringList, lines);
        QFETCH(QStringList, badges);
        ChatMemberRow shown(row, u"user-1"_s);
        QCOMPARE(shown.lines(), lines);
        QCOMPARE(shown.badges(), badges);
    }

    void invitedMember_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("status");
        // Only the role "pending" gives status "pending"; any other role gives "active", and an
        // empty name shows the address.
        QTest::newRow("pending role") << u"pending"_s << u"Ann"_s << u"pending"_s;
        QTest::newRow("member role") << u"member"_s << u"Ann"_s << u"active"_s;
        QTest::newRow("no name shows the address") << u"member"_s << QString() << u"active"_s;
    }

    void invitedMember()
    {
        QFETCH(QString, role);
        QFETCH(QString, name);
        QFETCH(QString, status);
        const ChatMember row = ChatMember::fromInvitedMember({u"u9"_s, name, u"ann@x.io"_s, role}, loadTime);
        QCOMPARE(row.status, status);
        QCOMPARE(row.name, name.isEmpty() ? u"ann@x.io"_s : name);
        QCOMPARE(row.id, u"u9"_s);
    }

    void placeholders()
    {
        // The pending id lowercases the address while the row keeps the address as typed.
        const ChatMember pending = ChatMember::pendingPlaceholder(u"Ann.Lee@X.io"_s, loadTime);
        QCOMPARE(pending.id, u"pending-ann.lee@x.io"_s);
        QCOMPARE(pending.email, u"Ann.Lee@X.io"_s);
        QCOMPARE(pending.role, u"pending"_s);
        const ChatMember optimistic = ChatMember::optimisticPlaceholder(u"Ann.Lee@X.io"_s, loadTime);
        QVERIFY(optimistic.id.startsWith(u"optimistic-"_s));
        // mid(11) skips the "optimistic-" prefix, leaving an upper-case UUID that must parse.
        QCOMPARE(optimistic.id.mid(11), optimistic.id.mid(11).toUpper());
        QVERIFY(!QUuid::fromString(optimistic.id.mid(11)).isNull());
    }

    void emailPattern_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<bool>("valid");
        QTest::newRow("plain") << u"ann@example.com"_s << true;
        QTest::newRow("capitals") << u"ANN.LEE+x@EXAMPLE.IO"_s << true;
        // The whole string must match: a dot after the '@', at least two letters after the last
        // dot, and no text or line break around it.
        QTest::newRow("no dot after the @") << u"ann@example"_s << false;
        QTest::newRow("one letter after the last dot") << u"ann@example.c"_s << false;
        QTest::newRow("no @") << u"ann.example.com"_s << false;
        QTest::newRow("text around it") << u"mail ann@example.com"_s << false;
        QTest::newRow("line break after it") << u"ann@example.com\nx"_s << false;
    }

    void emailPattern()
    {
        QFETCH(QString, email);
        QFETCH(bool, valid);
        QCOMPARE(ChatMembersModel::isValidEmail(email), valid);
    }

    void inviteTarget_data()
    {
        QTest::addColumn<QString>("chatId");
        QTest::addColumn<std::optional<QString>>("taskId");
        QTest::addColumn<QString>("target");
        // A non-empty chat id always wins; otherwise a task id, even an empty one, gives "task-"
        // plus that id, and with neither the target is "standalone-new".
        QTest::newRow("chat id, whatever the task") << u"c-1"_s << std::optional<QString>(u"t-1"_s) << u"c-1"_s;
        QTest::newRow("task only") << QString() << std::optional<QString>(u"t-1"_s) << u"task-t-1"_s;
        QTest::newRow("empty task id") << QString() << std::optional<QString>(QString()) << u"task-"_s;
        QTest::newRow("neither") << QString() << std::optional<QString>() << u"standalone-new"_s;
    }

    void inviteTarget()
    {
        QFETCH(QString, chatId);
        QFETCH(std::optional<QString>, taskId);
        QFETCH(QString, target);
        QCOMPARE(ChatMembersModel::inviteTarget(chatId, taskId), target);
    }
};

QTEST_MAIN(ChatMemberTests)
#include "ChatMemberTests.moc"
