/*
 * Checks JSON decoding, encoding and equality for User, Friend, FriendStatus, FriendRequest,
 * Memory and UserContextResponse with Qt Test. User is treated as a set of optional fields in
 * which missing, null and empty text stay distinct, and unknown keys are dropped. Friend is
 * checked for required keys, exact status text, date-time parsing with offsets turned into UTC,
 * and a nested User whose errors carry a dotted codingPath. Failure rows go through
 * decodingFailure and compare the error's kind and codingPath, so each row pins down both what
 * went wrong and where. The anonymous helpers build reference values for the round-trip and
 * equality slots.
 */
#include "KestrinShared/Json/JsonDocumentReader.h"
#include "KestrinShared/Models/Friend.h"
#include "KestrinShared/Models/FriendRequest.h"
#include "KestrinShared/Models/FriendStatus.h"
#include "KestrinShared/Models/Memory.h"
#include "KestrinShared/Models/User.h"
#include "KestrinShared/Models/UserContextResponse.h"

#include <QTest>

#include "JsonFixtures.h"

using namespace Qt::StringLiterals;

namespace {

// A User with all twelve fields empty; decoding {} is expected to equal it.
User emptyUser()
{
    return User(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
}

// A User with every field set, matching the fixture in fullProfileRoundTripDropsUnknownKeys.
// created_at keeps its microsecond fraction and offset as plain text.
User fullUser()
{
    return User(42, u"u-1"_s, u"ada@example.com"_s, u"2024-05-01T09:30:15.123456+00:00"_s, u"Ada"_s,
                u"ada"_s, u"Engines"_s, u"https://ada.example"_s, u"https://ada.example/a.png"_s,
                false, true, false);
}

// A pending Friend with a fixed id and friend_id u-2. Only userId and initiatedBy vary, and those
// are the two values isIncoming compares.
Friend friendFrom(const QString &userId, const QString &initiatedBy)
{
    return Friend(u"f-1"_s, userId, u"u-2"_s, FriendStatus::Pending, utcDateTime(2024, 5, 1, 9, 0, 0),
                  std::nullopt, initiatedBy, std::nullopt);
}

} // namespace

// Each private slot is one QTest case. The _data slots feed rows to their partners through QFETCH.
class UserModelsTests : public QObject
{
    Q_OBJECT

private slots:
    void emptyProfileRoundTrip();
    void fullProfileRoundTripDropsUnknownKeys();
    void profileValueKinds();
    void profileTypeMismatches_data();
    void profileTypeMismatches();
    void profileEqualityCoversEveryField_data();
    void profileEqualityCoversEveryField();

    void friendStatusTexts_data();
    void friendStatusTexts();
    void friendStatusIsCaseSensitive_data();
    void friendStatusIsCaseSensitive();
    void decodesFullFriend();
    void minimalFriendRoundTrip();
    void friendIncomingDirection_data();
    void friendIncomingDirection();
    void friendFailures_data();
    void friendFailures();
    void friendEqualityUsesNestedProfile();

    void friendRequestEncoding();
    void memoryUsesCamelCaseKeys();
    void memoryFailures_data();
    void memoryFailures();
    void userContextRoundTrip();
};

void UserModelsTests::emptyProfileRoundTrip()
{
    // {} decodes into an all-empty profile, and encoding that profile writes no keys at all rather
    // than nulls.
    const User user = User::fromJson(parseFixture("{}"));
    QCOMPARE(user, emptyUser());
    QCOMPARE(user.allowScreenRecording(), std::nullopt);
    QCOMPARE(user.toJson(), QJsonObject());
}

void UserModelsTests::fullProfileRoundTripDropsUnknownKeys()
{
    // The fixture holds all twelve known keys plus company, which the User model has no field for.
    const User user = User::fromJson(parseFixture(R"({
        "id": 42, "user_id": "u-1", "email": "ada@example.com",
        "created_at": "2024-05-01T09:30:15.123456+00:00", "name": "Ada", "username": "ada",
        "bio": "Engines", "website": "https:\/\/ada.example", "avatar_url": "https:\/\/ada.example\/a.png",
        "dismissed": false, "allow_screen_recording": true, "allow_audio_recording": false,
        "company": "Analytical"
    })"));
    QCOMPARE(user, fullUser());
    // The creation time stays the backend's text, fraction and offset included.
    QCOMPARE(user.createdAt(), u"2024-05-01T09:30:15.123456+00:00"_s);

    // The unknown key is dropped on decode. The twelve known keys are written back, and they
    // decode to an equal User.
    const QJsonObject json = user.toJson();
    QVERIFY(!json.contains(u"company"_s));
    QCOMPARE(json.size(), 12);
    QCOMPARE(User::fromJson(json), user);
}

void UserModelsTests::profileValueKinds()
{
    // null decodes like a missing key, but false is kept as a real value, distinct from empty.
    const User user = User::fromJson(parseFixture(R"({"id": null, "allow_screen_recording": false})"));
    QCOMPARE(user.id(), std::nullopt);
    QCOMPARE(user.allowScreenRecording(), false);
    QCOMPARE(user.allowAudioRecording(), std::nullopt);

    const QJsonObject json = user.toJson();
    // Only the one set flag survives encoding; empty fields never appear as null.
    QCOMPARE(json, (QJsonObject{{u"allow_screen_recording"_s, false}}));
}

void UserModelsTests::profileTypeMismatches_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("path");

    // id accepts only integral numbers: text and fractional numbers both count as type mismatches.
    QTest::newRow("id as text") << QByteArray(R"({"id": "42"})") << u"id"_s;
    QTest::newRow("id with a fraction") << QByteArray(R"({"id": 4.5})") << u"id"_s;
    QTest::newRow("flag as text") << QByteArray(R"({"allow_audio_recording": "true"})")
                                  << u"allow_audio_recording"_s;
    // Flags accept only JSON booleans, so 0 is not coerced to false. Strings reject numbers and
    // objects the same way.
    QTest::newRow("flag as number") << QByteArray(R"({"dismissed": 0})") << u"dismissed"_s;
    QTest::newRow("email as number") << QByteArray(R"({"email": 5})") << u"email"_s;
    QTest::newRow("created_at as object") << QByteArray(R"({"created_at": {}})") << u"created_at"_s;
}

void UserModelsTests::profileTypeMismatches()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, path);

    // Every row must produce an error of kind TypeMismatch whose path is the offending key.
    const std::optional<DecodingError> error = decodingFailure<User>(json);
    QVERIFY(error);
    QCOMPARE(error->kind(), DecodingError::Kind::TypeMismatch);
    QCOMPARE(error->codingPath(), path);
}

void UserModelsTests::profileEqualityCoversEveryField_data()
{
    QTest::addColumn<QByteArray>("change");

    // Each row replaces one key of the full profile.
    QTest::newRow("id") << QByteArray(R"("id": 43)");
    // Each row swaps one field, or turns it to null, against the full profile.
    QTest::newRow("id empty") << QByteArray(R"("id": null)");
    QTest::newRow("user_id") << QByteArray(R"("user_id": "u-9")");
    QTest::newRow("email") << QByteArray(R"("email": "b@example.com")");
    QTest::newRow("created_at") << QByteArray(R"("created_at": "2024-05-01T09:30:15Z")");
    QTest::newRow("name") << QByteArray(R"("name": "Bea")");
    QTest::newRow("username") << QByteArray(R"("username": "bea")");
    QTest::newRow("bio") << QByteArray(R"("bio": "Looms")");
    QTest::newRow("bio empty vs empty string") << QByteArray(R"("bio": null)");
    QTest::newRow("website") << QByteArray(R"("website": "https:\/\/b.example")");
    QTest::newRow("avatar_url") << QByteArray(R"("avatar_url": "https:\/\/b.example\/b.png")");
    // dismissed is false in the full profile, so null here checks that an empty flag does not
    // equal false.
    QTest::newRow("dismissed empty vs false") << QByteArray(R"("dismissed": null)");
    QTest::newRow("allow_screen_recording") << QByteArray(R"("allow_screen_recording": false)");
    QTest::newRow("allow_audio_recording") << QByteArray(R"("allow_audio_recording": true)");
}

void UserModelsTests::profileEqualityCoversEveryField()
{
    QFETCH(QByteArray, change);

    // Starts from the full profile's encoding and overwrites the row's key. The change text is
    // wrapped in braces so it parses as a one-key object.
    QJsonObject json = fullUser().toJson();
    const QJsonObject replacement = JsonDocumentReader::parse("{" + change + "}").toObject();
    for (auto it = replacement.begin(); it != replacement.end(); ++it)
        json.insert(it.key(), it.value());
    const User changed = User::fromJson(json);

    // Both operators are checked, so neither == nor != may ignore the changed field.
    QVERIFY(!(changed == fullUser()));
    QVERIFY(changed != fullUser());

    // An empty field is not the empty string either.
    const User emptyBio = User(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                               std::nullopt, u""_s, std::nullopt, std::nullopt, std::nullopt,
                               std::nullopt, std::nullopt);
    // A bio of "" differs from a missing bio, so optional fields compare by presence as well as by
    // content.
    QVERIFY(emptyBio != emptyUser());
}

void UserModelsTests::friendStatusTexts_data()
{
    QTest::addColumn<FriendStatus>("status");
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("display");

    // Display names are not always the raw text with a capital letter: accepted is shown as
    // Friends.
    QTest::newRow("pending") << FriendStatus::Pending << u"pending"_s << u"Pending"_s;
    QTest::newRow("accepted") << FriendStatus::Accepted << u"accepted"_s << u"Friends"_s;
    QTest::newRow("blocked") << FriendStatus::Blocked << u"blocked"_s << u"Blocked"_s;
}

void UserModelsTests::friendStatusTexts()
{
    QFETCH(FriendStatus, status);
    QFETCH(QString, raw);
    QFETCH(QString, display);

    // rawValue and fromRawValue must invert each other for every case, and allCases must list
    // exactly these three in this order.
    QCOMPARE(FriendStatuses::rawValue(status), raw);
    QCOMPARE(FriendStatuses::fromRawValue(raw), status);
    QCOMPARE(FriendStatuses::displayName(status), display);
    QCOMPARE(FriendStatuses::allCases(),
             (QList{FriendStatus::Pending, FriendStatus::Accepted, FriendStatus::Blocked}));

    // The raw text is spliced into a minimal valid Friend, so the same value is checked through
    // decoding, the is* predicates and encoding.
    const QByteArray json = R"({"id": "f-1", "user_id": "u-1", "friend_id": "u-2", "status": ")"
        + raw.toUtf8() + R"(", "created_at": "2024-05-01T09:00:00Z", "initiated_by": "u-1"})";
    const Friend decoded = Friend::fromJson(parseFixture(json));
    QCOMPARE(decoded.status(), status);
    QCOMPARE(decoded.isPending(), status == FriendStatus::Pending);
    QCOMPARE(decoded.isAccepted(), status == FriendStatus::Accepted);
    QCOMPARE(decoded.isBlocked(), status == FriendStatus::Blocked);
    QCOMPARE(decoded.toJson().value(u"status"_s).toString(), raw);
}

void UserModelsTests::friendStatusIsCaseSensitive_data()
{
    QTest::addColumn<QString>("raw");

    QTest::newRow("capital A") << u"Accepted"_s;
    QTest::newRow("upper case") << u"BLOCKED"_s;
    QTest::newRow("unknown") << u"muted"_s;
    QTest::newRow("empty") << QString();
}

void UserModelsTests::friendStatusIsCaseSensitive()
{
    QFETCH(QString, raw);

    // Matching is exact, with no case folding, so Accepted and BLOCKED fail just like an unknown
    // word.
    QCOMPARE(FriendStatuses::fromRawValue(raw), std::nullopt);

    const QByteArray json = R"({"id": "f-1", "user_id": "u-1", "friend_id": "u-2", "status": ")"
        + raw.toUtf8() + R"(", "created_at": "2024-05-01T09:00:00Z", "initiated_by": "u-1"})";
    const std::optional<DecodingError> error = decodingFailure<Friend>(json);
    QVERIFY(error);
    // A string status with unknown text is DataCorrupted, whereas a null status in friendFailures
    // is ValueNotFound.
    QCOMPARE(error->kind(), DecodingError::Kind::DataCorrupted);
    QCOMPARE(error->codingPath(), u"status"_s);
}

void UserModelsTests::decodesFullFriend()
{
    // The nested friend_user is decoded as a User, including a null flag inside it.
    const Friend friendship = Friend::fromJson(parseFixture(R"({
        "id": "f-1", "user_id": "u-1", "friend_id": "u-2", "status": "accepted",
        "created_at": "2024-05-01T09:00:00.250Z", "updated_at": "2024-05-02T12:00:00+02:00",
        "initiated_by": "u-2", "friend_user": {"id": 7, "name": "Bea", "dismissed": null}
    })"));

    QCOMPARE(friendship.id(), u"f-1"_s);
    QCOMPARE(friendship.userId(), u"u-1"_s);
    QCOMPARE(friendship.friendId(), u"u-2"_s);
    // Fractional seconds are kept: .250 becomes 250 milliseconds.
    QCOMPARE(friendship.createdAt(), utcDateTime(2024, 5, 1, 9, 0, 0, 250));
    // The +02:00 offset is applied on decode, so 12:00 at that offset reads as 10:00 UTC.
    QCOMPARE(friendship.updatedAt(), utcDateTime(2024, 5, 2, 10, 0, 0));
    QCOMPARE(friendship.initiatedBy(), u"u-2"_s);
    QVERIFY(friendship.friendUser());
    QCOMPARE(friendship.friendUser()->id(), 7);
    QCOMPARE(friendship.friendUser()->name(), u"Bea"_s);
    // A null flag inside the nested profile decodes as empty rather than failing.
    QCOMPARE(friendship.friendUser()->dismissed(), std::nullopt);

    const QJsonObject json = friendship.toJson();
    // Encoding writes UTC with a Z suffix and no fraction, so the 250 milliseconds do not appear
    // in the text.
    QCOMPARE(json.value(u"created_at"_s).toString(), u"2024-05-01T09:00:00Z"_s);
    QCOMPARE(json.value(u"updated_at"_s).toString(), u"2024-05-02T10:00:00Z"_s);
    // The nested profile is encoded with only its set fields, so dismissed, null on input, is left
    // out.
    QCOMPARE(json.value(u"friend_user"_s).toObject(),
             (QJsonObject{{u"id"_s, 7}, {u"name"_s, u"Bea"_s}}));
}

void UserModelsTests::minimalFriendRoundTrip()
{
    const Friend friendship = Friend::fromJson(parseFixture(
        R"({"id": "f-1", "user_id": "u-1", "friend_id": "u-2", "status": "pending",
            "created_at": "2024-05-01T09:00:00Z", "initiated_by": "u-1", "friend_user": null})"));
    // A missing updated_at and a null friend_user both decode as empty.
    QCOMPARE(friendship.updatedAt(), std::nullopt);
    QCOMPARE(friendship.friendUser(), std::nullopt);

    const QJsonObject json = friendship.toJson();
    // Empty optionals are omitted, leaving the six required keys, listed here alphabetically.
    QCOMPARE(sortedKeys(json), (QStringList{u"created_at"_s, u"friend_id"_s, u"id"_s,
                                            u"initiated_by"_s, u"status"_s, u"user_id"_s}));
    QCOMPARE(Friend::fromJson(json), friendship);
}

void UserModelsTests::friendIncomingDirection_data()
{
    QTest::addColumn<QString>("initiatedBy");
    QTest::addColumn<bool>("incoming");

    // userId is fixed at abc-1, and a row counts as incoming whenever initiatedBy differs from it.
    QTest::newRow("sent by the user") << u"abc-1"_s << false;
    QTest::newRow("sent by the other") << u"abc-2"_s << true;
    // The comparison is case-sensitive: ABC-1 counts as the other party.
    QTest::newRow("differs in letter case only") << u"ABC-1"_s << true;
}

void UserModelsTests::friendIncomingDirection()
{
    QFETCH(QString, initiatedBy);
    QFETCH(bool, incoming);
    QCOMPARE(friendFrom(u"abc-1"_s, initiatedBy).isIncoming(), incoming);
}

void UserModelsTests::friendFailures_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<DecodingError::Kind>("kind");
    QTest::addColumn<QString>("path");

    using Kind = DecodingError::Kind;
    // initiated_by and created_at are both required. Leaving either out gives KeyNotFound on that
    // key.
    QTest::newRow("missing initiated_by")
        << QByteArray(R"({"id": "f", "user_id": "u", "friend_id": "v", "status": "pending",
                         "created_at": "2024-05-01T09:00:00Z"})")
        << Kind::KeyNotFound << u"initiated_by"_s;
    QTest::newRow("missing created_at")
        << QByteArray(R"({"id": "f", "user_id": "u", "friend_id": "v", "status": "pending",
                         "initiated_by": "u"})")
        << Kind::KeyNotFound << u"created_at"_s;
    // A date with no time part is still a string, so it is reported as DataCorrupted rather than
    // as a type mismatch.
    QTest::newRow("created_at not a date-time")
        << QByteArray(R"({"id": "f", "user_id": "u", "friend_id": "v", "status": "pending",
                         "created_at": "2024-05-01", "initiated_by": "u"})")
        << Kind::DataCorrupted << u"created_at"_s;
    QTest::newRow("updated_at not a date-time")
        << QByteArray(R"({"id": "f", "user_id": "u", "friend_id": "v", "status": "pending",
                         "created_at": "2024-05-01T09:00:00Z", "updated_at": "later",
                         "initiated_by": "u"})")
        << Kind::DataCorrupted << u"updated_at"_s;
    // A required key that is present but null gives ValueNotFound, distinct from KeyNotFound for
    // an absent key.
    QTest::newRow("status null")
        << QByteArray(R"({"id": "f", "user_id": "u", "friend_id": "v", "status": null,
                         "created_at": "2024-05-01T09:00:00Z", "initiated_by": "u"})")
        << Kind::ValueNotFound << u"status"_s;
    // An error inside friend_user names the full path, joining the parent key and the nested key
    // with a dot.
    QTest::newRow("bad nested profile")
        << QByteArray(R"({"id": "f", "user_id": "u", "friend_id": "v", "status": "pending",
                         "created_at": "2024-05-01T09:00:00Z", "initiated_by": "u",
                         "friend_user": {"id": "7"}})")
        << Kind::TypeMismatch << u"friend_user.id"_s;
}

// Each row pins both the error kind and its path, so the same key failing for a different reason
// still fails the test.
void UserModelsTests::friendFailures()
{
    QFETCH(QByteArray, json);
    QFETCH(DecodingError::Kind, kind);
    QFETCH(QString, path);

    const std::optional<DecodingError> error = decodingFailure<Friend>(json);
    QVERIFY(error);
    QCOMPARE(error->kind(), kind);
    QCOMPARE(error->codingPath(), path);
}

void UserModelsTests::friendEqualityUsesNestedProfile()
{
    // Builds Friends that match in every field except the nested profile, so any inequality comes
    // from that field.
    const auto withProfile = [](std::optional<User> profile) {
        return Friend(u"f-1"_s, u"u-1"_s, u"u-2"_s, FriendStatus::Accepted, utcDateTime(2024, 5, 1, 9, 0, 0),
                      utcDateTime(2024, 5, 2, 9, 0, 0), u"u-1"_s, std::move(profile));
    };

    QCOMPARE(withProfile(std::nullopt), withProfile(std::nullopt));
    QCOMPARE(withProfile(fullUser()), withProfile(fullUser()));
    // Present versus empty profile, and full versus all-empty profile, are both unequal, so the
    // nested User is compared by value.
    QVERIFY(withProfile(fullUser()) != withProfile(std::nullopt));
    QVERIFY(withProfile(fullUser()) != withProfile(emptyUser()));
    // Same fields but with no updatedAt: equality also covers updatedAt.
    QVERIFY(withProfile(std::nullopt)
            != Friend(u"f-1"_s, u"u-1"_s, u"u-2"_s, FriendStatus::Accepted, utcDateTime(2024, 5, 1, 9, 0, 0),
                      std::nullopt, u"u-1"_s, std::nullopt));
}

void UserModelsTests::friendRequestEncoding()
{
    // An empty note is left out of the encoded request.
    QCOMPARE(FriendRequest(u"bea@example.com"_s, std::nullopt).toJson(),
             (QJsonObject{{u"email"_s, u"bea@example.com"_s}}));

    // An optional note is read when present and then written back under the same key.
    const FriendRequest request = FriendRequest::fromJson(parseFixture(R"({"email": "bea@example.com", "note": "Hi!"})"));
    QCOMPARE(request.note(), u"Hi!"_s);
    QCOMPARE(request.toJson(),
             (QJsonObject{{u"email"_s, u"bea@example.com"_s}, {u"note"_s, u"Hi!"_s}}));
}

void UserModelsTests::memoryUsesCamelCaseKeys()
{
    // Memory reads camelCase userId and createdAt, unlike the snake_case keys of the other models
    // here.
    const Memory memory = Memory::fromJson(parseFixture(
        R"({"id": "m-1", "userId": "u-1", "content": "Prefers mornings",
            "createdAt": "2024-05-01T09:00:00.500Z"})"));
    QCOMPARE(memory.userId(), u"u-1"_s);
    QCOMPARE(memory.content(), u"Prefers mornings"_s);
    QCOMPARE(memory.createdAt(), utcDateTime(2024, 5, 1, 9, 0, 0, 500));

    const QJsonObject json = memory.toJson();
    QCOMPARE(sortedKeys(json), (QStringList{u"content"_s, u"createdAt"_s, u"id"_s, u"userId"_s}));
    // The 500 millisecond fraction is dropped on encode, as with Friend dates.
    QCOMPARE(json.value(u"createdAt"_s).toString(), u"2024-05-01T09:00:00Z"_s);

    // createdAt is optional: an undated memory encodes without it and decodes back equal.
    const Memory undated(u"m-2"_s, u"u-1"_s, u"Likes tea"_s, std::nullopt);
    QVERIFY(!undated.toJson().contains(u"createdAt"_s));
    QCOMPARE(Memory::fromJson(undated.toJson()), undated);
    // Equality also covers content.
    QVERIFY(undated != Memory(u"m-2"_s, u"u-1"_s, u"Likes coffee"_s, std::nullopt));
}

void UserModelsTests::memoryFailures_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<DecodingError::Kind>("kind");
    QTest::addColumn<QString>("path");

    using Kind = DecodingError::Kind;
    // user_id is not read as userId: it is ignored, and userId is reported missing.
    QTest::newRow("snake-case user_id")
        << QByteArray(R"({"id": "m", "user_id": "u", "content": "c"})") << Kind::KeyNotFound << u"userId"_s;
    // content is required and may not be null.
    QTest::newRow("content null")
        << QByteArray(R"({"id": "m", "userId": "u", "content": null})") << Kind::ValueNotFound
        << u"content"_s;
    // A date-time with no Z or offset is rejected as DataCorrupted.
    QTest::newRow("createdAt without zone")
        << QByteArray(R"({"id": "m", "userId": "u", "content": "c", "createdAt": "2024-05-01T09:00:00"})")
        << Kind::DataCorrupted << u"createdAt"_s;
}

void UserModelsTests::memoryFailures()
{
    QFETCH(QByteArray, json);
    QFETCH(DecodingError::Kind, kind);
    QFETCH(QString, path);

    const std::optional<DecodingError> error = decodingFailure<Memory>(json);
    QVERIFY(error);
    QCOMPARE(error->kind(), kind);
    QCOMPARE(error->codingPath(), path);
}

void UserModelsTests::userContextRoundTrip()
{
    // type and user_id are optional, empty after decode, and left out of the encoding.
    const UserContextResponse minimal =
        UserContextResponse::fromJson(parseFixture(R"({"context_id": "c-1", "context": "Works in Lisbon"})"));
    QCOMPARE(minimal.type(), std::nullopt);
    QCOMPARE(minimal.userId(), std::nullopt);
    QCOMPARE(minimal.toJson(),
             (QJsonObject{{u"context_id"_s, u"c-1"_s}, {u"context"_s, u"Works in Lisbon"_s}}));

    const UserContextResponse full = UserContextResponse::fromJson(parseFixture(
        R"({"context_id": "c-1", "context": "Works in Lisbon", "type": "location", "user_id": "u-1"})"));
    QCOMPARE(full.type(), u"location"_s);
    QCOMPARE(full.toJson().value(u"user_id"_s).toString(), u"u-1"_s);

    // context is required, so a fixture with only context_id fails at that key.
    const std::optional<DecodingError> error =
        decodingFailure<UserContextResponse>(R"({"context_id": "c-1"})");
    QVERIFY(error);
    QCOMPARE(error->codingPath(), u"context"_s);
}

// Runs the slots without a GUI application. The moc include supplies the meta-code for the class
// defined in this .cpp file.
QTEST_GUILESS_MAIN(UserModelsTests)
#include "UserModelsTests.moc"
