/*
 * Tests decoding and encoding of the Project and ProjectMember models against JSON objects keyed
 * as the backend sends them. Decoding goes through fromJson on parsed fixtures. Failures are
 * examined through decodingFailure, and each must match its row in error kind and dotted coding
 * path. Unreadable date text leaves a date empty, but a value of the wrong JSON type throws.
 * toJson writes only the keys that hold values and writes dates as whole-second UTC text, so a
 * round trip loses only sub-second parts. For members, email and name are each looked up at the
 * top level first, then in the nested users object, then in user_profile.
 */
#include "KestrinShared/Json/JsonDocumentReader.h"
#include "KestrinShared/Models/Project.h"
#include "KestrinShared/Models/ProjectMember.h"

#include <QJsonDocument>
#include <QTest>

#include "JsonFixtures.h"

using namespace Qt::StringLiterals;

namespace {

using OptionalText = std::optional<QString>;

// Fills every field with whole-second dates, so it round-trips through JSON unchanged; the
// arguments run id, name, description, is_shareable, owner, created, updated, member count, task
// count.
Project sampleProject()
{
    return Project(u"p-1"_s, u"Launch"_s, u"Q3 launch plan"_s, true, u"u-1"_s,
                   utcDateTime(2024, 5, 1, 9, 30, 15), utcDateTime(2024, 5, 2, 10, 0, 0), 3, 12);
}

} // namespace

class ProjectModelsTests : public QObject
{
    Q_OBJECT

private slots:
    void decodesFullProject();
    void decodesMinimalProjectAndIgnoresStatus();
    void projectDateForms_data();
    void projectDateForms();
    void projectFailures_data();
    void projectFailures();
    void oneBadProjectFailsTheList();
    void encodesMinimalProjectWithRequiredKeysOnly();
    void projectRoundTripLosesOnlySubSeconds();
    void projectEqualityCoversEveryField_data();
    void projectEqualityCoversEveryField();

    void decodesMemberWithOwnKeys();
    void memberNameAndEmailSources_data();
    void memberNameAndEmailSources();
    void memberFailures_data();
    void memberFailures();
    void memberDateWithFractionReads();
    void memberEncodesOwnKeysAndReadsBack();
};

void ProjectModelsTests::decodesFullProject()
{
    // Unknown keys such as status and color are ignored rather than rejected.
    const Project project = Project::fromJson(parseFixture(R"({
        "project_id": "p-1", "name": "Launch", "status": "active",
        "description": "Q3 launch plan", "is_shareable": true, "owner_id": "u-1",
        "created_at": "2024-05-01T09:30:15.123456+00:00", "updated_at": "2024-05-02T12:00:00+02:00",
        "member_count": 3, "task_count": 12, "color": "blue"
    })"));

    QCOMPARE(project.id(), u"p-1"_s);
    QCOMPARE(project.name(), u"Launch"_s);
    QCOMPARE(project.description(), u"Q3 launch plan"_s);
    QCOMPARE(project.isShareable(), true);
    QCOMPARE(project.ownerId(), u"u-1"_s);
    // The fraction the backend sends must not cost us the date.
    QCOMPARE(project.createdAt(), utcDateTime(2024, 5, 1, 9, 30, 15, 123));
    QCOMPARE(project.createdAt()->time().msec(), 123);
    // updated_at at +02:00 is converted to UTC: 12:00 minus two hours gives 10:00.
    QCOMPARE(project.updatedAt(), utcDateTime(2024, 5, 2, 10, 0, 0));
    QCOMPARE(project.memberCount(), 3);
    QCOMPARE(project.taskCount(), 12);
}

void ProjectModelsTests::decodesMinimalProjectAndIgnoresStatus()
{
    // status holds a number here, showing it is not even type-checked; null on an optional key
    // reads as empty.
    const Project project = Project::fromJson(parseFixture(
        R"({"project_id": "p-1", "name": "Launch", "status": 7, "is_shareable": false,
            "owner_id": "u-1", "description": null, "member_count": null})"));

    QCOMPARE(project.isShareable(), false);
    QCOMPARE(project.description(), std::nullopt);
    QCOMPARE(project.createdAt(), std::nullopt);
    QCOMPARE(project.updatedAt(), std::nullopt);
    QCOMPARE(project.memberCount(), std::nullopt);
    QCOMPARE(project.taskCount(), std::nullopt);
    // Ignored keys are not carried back out by toJson either.
    QVERIFY(!project.toJson().contains(u"status"_s));
}

void ProjectModelsTests::projectDateForms_data()
{
    QTest::addColumn<QString>("createdAt");
    QTest::addColumn<std::optional<QDateTime>>("expected");

    // Each text is used for both created_at and updated_at, so both dates must follow the same
    // lenient rule.
    QTest::newRow("whole seconds") << u"2024-05-01T09:30:15Z"_s << std::optional(utcDateTime(2024, 5, 1, 9, 30, 15));
    QTest::newRow("fractional seconds")
        << u"2024-05-01T09:30:15.250Z"_s << std::optional(utcDateTime(2024, 5, 1, 9, 30, 15, 250));
    QTest::newRow("offset") << u"2024-05-01T04:30:15-05:00"_s << std::optional(utcDateTime(2024, 5, 1, 9, 30, 15));
    QTest::newRow("date only") << u"2024-05-01"_s << std::optional<QDateTime>();
    QTest::newRow("no zone") << u"2024-05-01T09:30:15"_s << std::optional<QDateTime>();
    QTest::newRow("not a date") << u"soon"_s << std::optional<QDateTime>();
}

void ProjectModelsTests::projectDateForms()
{
    QFETCH(QString, createdAt);
    QFETCH(std::optional<QDateTime>, expected);

    // A QJsonObject is built directly, bypassing text parsing, to show that the lenient date rule
    // lives in fromJson itself.
    QJsonObject json{{u"project_id"_s, u"p-1"_s},     {u"name"_s, u"Launch"_s},
                     {u"is_shareable"_s, true},       {u"owner_id"_s, u"u-1"_s},
                     {u"created_at"_s, createdAt},    {u"updated_at"_s, createdAt}};
    // Unreadable date text leaves the date empty rather than failing the project.
    const Project project = Project::fromJson(json);
    QCOMPARE(project.createdAt(), expected);
    QCOMPARE(project.updatedAt(), expected);
}

void ProjectModelsTests::projectFailures_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<DecodingError::Kind>("kind");
    QTest::addColumn<QString>("path");

    using Kind = DecodingError::Kind;
    // A missing key gives KeyNotFound, a present null gives ValueNotFound and a wrong JSON type
    // gives TypeMismatch; the path is the key name.
    QTest::newRow("missing is_shareable")
        << QByteArray(R"({"project_id": "p", "name": "n", "owner_id": "u"})") << Kind::KeyNotFound
        << u"is_shareable"_s;
    QTest::newRow("null project_id")
        << QByteArray(R"({"project_id": null, "name": "n", "is_shareable": true, "owner_id": "u"})")
        << Kind::ValueNotFound << u"project_id"_s;
    QTest::newRow("missing owner_id")
        << QByteArray(R"({"project_id": "p", "name": "n", "is_shareable": true})") << Kind::KeyNotFound
        << u"owner_id"_s;
    QTest::newRow("is_shareable as text")
        << QByteArray(R"({"project_id": "p", "name": "n", "is_shareable": "true", "owner_id": "u"})")
        << Kind::TypeMismatch << u"is_shareable"_s;
    // Unreadable date text is tolerated, as projectDateForms shows, but a number where text
    // belongs fails the whole decode.
    QTest::newRow("created_at as number")
        << QByteArray(R"({"project_id": "p", "name": "n", "is_shareable": true, "owner_id": "u",
                         "created_at": 1714555815})")
        << Kind::TypeMismatch << u"created_at"_s;
    QTest::newRow("task_count as text")
        << QByteArray(R"({"project_id": "p", "name": "n", "is_shareable": true, "owner_id": "u",
                         "task_count": "3"})")
        << Kind::TypeMismatch << u"task_count"_s;
    // A top-level value that is not an object fails with an empty path, since no key has been
    // entered.
    QTest::newRow("not an object") << QByteArray(R"(["p"])") << Kind::TypeMismatch << QString();
}

void ProjectModelsTests::projectFailures()
{
    QFETCH(QByteArray, json);
    QFETCH(DecodingError::Kind, kind);
    QFETCH(QString, path);

    // An error is required here; its kind and coding path must match the row.
    const std::optional<DecodingError> error = decodingFailure<Project>(json);
    QVERIFY(error);
    QCOMPARE(error->kind(), kind);
    QCOMPARE(error->codingPath(), path);
}

void ProjectModelsTests::oneBadProjectFailsTheList()
{
    // The second element lacks is_shareable, while the first is complete.
    const QByteArray json = R"([
        {"project_id": "p-1", "name": "a", "is_shareable": true, "owner_id": "u"},
        {"project_id": "p-2", "name": "b", "owner_id": "u"}
    ])";
    // decodeList fails the whole list at the first bad element rather than skipping it, and
    // prefixes the path with the element index, here 1.
    try {
        JsonDocumentReader::decodeList<Project>(json);
        QFAIL("a list with a bad project decoded");
    } catch (const DecodingError &error) {
        QCOMPARE(error.codingPath(), u"1.is_shareable"_s);
    }
}

void ProjectModelsTests::encodesMinimalProjectWithRequiredKeysOnly()
{
    const Project project(u"p-1"_s, u"Launch"_s, std::nullopt, false, u"u-1"_s, std::nullopt,
                          std::nullopt, std::nullopt, std::nullopt);
    const QJsonObject expected{{u"project_id"_s, u"p-1"_s},
                               {u"name"_s, u"Launch"_s},
                               {u"is_shareable"_s, false},
                               {u"owner_id"_s, u"u-1"_s}};
    // Empty optionals are left out rather than written as null, so exactly the four required keys
    // appear.
    QCOMPARE(project.toJson(), expected);
}

void ProjectModelsTests::projectRoundTripLosesOnlySubSeconds()
{
    const Project whole = sampleProject();
    const QJsonObject json = whole.toJson();
    // Dates are written as whole-second UTC text ending in Z, and counts are written as JSON
    // integers.
    QCOMPARE(json.value(u"created_at"_s).toString(), u"2024-05-01T09:30:15Z"_s);
    QCOMPARE(json.value(u"member_count"_s).toInteger(), 3);
    QCOMPARE(Project::fromJson(json), whole);

    // 640 ms is dropped on encode, so decoding gives 09:30:15 and the result no longer equals the
    // original, because equality includes milliseconds.
    const Project fractional(u"p-1"_s, u"Launch"_s, std::nullopt, true, u"u-1"_s,
                             utcDateTime(2024, 5, 1, 9, 30, 15, 640), std::nullopt, std::nullopt, std::nullopt);
    const Project readBack = Project::fromJson(fractional.toJson());
    QCOMPARE(readBack.createdAt(), utcDateTime(2024, 5, 1, 9, 30, 15));
    QVERIFY(readBack != fractional);
}

void ProjectModelsTests::projectEqualityCoversEveryField_data()
{
    QTest::addColumn<Project>("other");

    // Each row changes exactly one field of the sample, so equality must notice every field.
    const Project p = sampleProject();
    QTest::newRow("id") << Project(u"p-2"_s, p.name(), p.description(), p.isShareable(), p.ownerId(),
                                   p.createdAt(), p.updatedAt(), p.memberCount(), p.taskCount());
    QTest::newRow("description empty vs text")
        << Project(p.id(), p.name(), std::nullopt, p.isShareable(), p.ownerId(), p.createdAt(),
                   p.updatedAt(), p.memberCount(), p.taskCount());
    QTest::newRow("is_shareable") << Project(p.id(), p.name(), p.description(), false, p.ownerId(),
                                             p.createdAt(), p.updatedAt(), p.memberCount(), p.taskCount());
    QTest::newRow("created_at one millisecond later")
        << Project(p.id(), p.name(), p.description(), p.isShareable(), p.ownerId(),
                   p.createdAt()->addMSecs(1), p.updatedAt(), p.memberCount(), p.taskCount());
    QTest::newRow("updated_at empty")
        << Project(p.id(), p.name(), p.description(), p.isShareable(), p.ownerId(), p.createdAt(),
                   std::nullopt, p.memberCount(), p.taskCount());
    // Counts are also changed through setters on a copy, so mutated copies must compare unequal
    // too.
    Project recounted = p;
    recounted.setTaskCount(13);
    QTest::newRow("task_count") << recounted;
    Project uncounted = p;
    uncounted.setMemberCount(std::nullopt);
    QTest::newRow("member_count empty") << uncounted;
}

void ProjectModelsTests::projectEqualityCoversEveryField()
{
    QFETCH(Project, other);
    QCOMPARE(sampleProject(), sampleProject());
    // Comparing the sample with itself first guards against an equality that never holds, which
    // would make every unequal row pass by accident.
    QVERIFY(!(sampleProject() == other));
}

void ProjectModelsTests::decodesMemberWithOwnKeys()
{
    // Top-level email and name are present, so the malformed users and user_profile values are
    // never looked at and do not fail the decode.
    const ProjectMember member = ProjectMember::fromJson(parseFixture(R"({
        "project_member_id": "m-1", "user_id": "u-2", "project_id": "p-1", "role": "member",
        "created_at": "2024-05-01T09:30:15Z", "email": "ada@example.com", "name": "Ada",
        "status": "pending",
        "users": {"email": 5, "name": []}, "user_profile": "not an object"
    })"));

    QCOMPARE(member.id(), u"m-1"_s);
    QCOMPARE(member.userId(), u"u-2"_s);
    QCOMPARE(member.projectId(), u"p-1"_s);
    QCOMPARE(member.role(), u"member"_s);
    QCOMPARE(member.createdAt(), utcDateTime(2024, 5, 1, 9, 30, 15));
    QCOMPARE(member.email(), u"ada@example.com"_s);
    QCOMPARE(member.name(), u"Ada"_s);
    QCOMPARE(member.status(), u"pending"_s);
}

void ProjectModelsTests::memberNameAndEmailSources_data()
{
    QTest::addColumn<QByteArray>("extra");
    QTest::addColumn<OptionalText>("email");
    QTest::addColumn<OptionalText>("name");

    // email and name are resolved each on its own, taking the first text found at the top level,
    // then in users, then in user_profile; a null counts as absent and falls through.
    QTest::newRow("both from users")
        << QByteArray(R"("users": {"email": "u@x", "name": "U"}, "user_profile": {"email": "p@x", "name": "P"})")
        << OptionalText(u"u@x"_s) << OptionalText(u"U"_s);
    QTest::newRow("email from users, name from user_profile")
        << QByteArray(R"("users": {"email": "u@x"}, "user_profile": {"email": "p@x", "name": "P"})")
        << OptionalText(u"u@x"_s) << OptionalText(u"P"_s);
    QTest::newRow("null in users falls through")
        << QByteArray(R"("users": {"email": null, "name": "U"}, "user_profile": {"email": "p@x"})")
        << OptionalText(u"p@x"_s) << OptionalText(u"U"_s);
    // A users value that is not an object, and a null users, are both skipped without error.
    QTest::newRow("users an array, no user_profile")
        << QByteArray(R"("users": [{"email": "u@x"}])") << OptionalText() << OptionalText();
    QTest::newRow("users null") << QByteArray(R"("users": null)") << OptionalText() << OptionalText();
    // An empty string counts as a present value and stops the fallback.
    QTest::newRow("empty top-level email is kept")
        << QByteArray(R"("email": "", "users": {"email": "u@x", "name": "U"})")
        << OptionalText(u""_s) << OptionalText(u"U"_s);
    // Only the still-missing field is looked up, so the bad nested e-mail is never read.
    QTest::newRow("bad nested value for a field already present")
        << QByteArray(R"("email": "a@x", "users": {"email": 5, "name": "U"})")
        << OptionalText(u"a@x"_s) << OptionalText(u"U"_s);
}

void ProjectModelsTests::memberNameAndEmailSources()
{
    QFETCH(QByteArray, extra);
    QFETCH(OptionalText, email);
    QFETCH(OptionalText, name);

    // The extra fields are spliced into a member that has only the required keys, so status is
    // absent in every row.
    const QByteArray json = R"({"project_member_id": "m-1", "user_id": "u-2", "project_id": "p-1",
                                "role": "member", )" + extra + "}";
    const ProjectMember member = ProjectMember::fromJson(parseFixture(json));
    QCOMPARE(member.email(), email);
    QCOMPARE(member.name(), name);
    QCOMPARE(member.status(), std::nullopt);
}

void ProjectModelsTests::memberFailures_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<DecodingError::Kind>("kind");
    QTest::addColumn<QString>("path");

    using Kind = DecodingError::Kind;
    QTest::newRow("missing role")
        << QByteArray(R"({"project_member_id": "m", "user_id": "u", "project_id": "p"})")
        << Kind::KeyNotFound << u"role"_s;
    // A nested value of the wrong type is an error once it is consulted; the path joins the object
    // and the key with a dot.
    QTest::newRow("nested e-mail not text")
        << QByteArray(R"({"project_member_id": "m", "user_id": "u", "project_id": "p", "role": "owner",
                         "users": {"email": 5}})")
        << Kind::TypeMismatch << u"users.email"_s;
    // email is given at the top level, so only name is looked up, and it reaches user_profile
    // because users is absent.
    QTest::newRow("nested name not text in user_profile")
        << QByteArray(R"({"project_member_id": "m", "user_id": "u", "project_id": "p", "role": "owner",
                         "email": "a@x", "user_profile": {"name": true}})")
        << Kind::TypeMismatch << u"user_profile.name"_s;
    // status may be absent, but when present it must be text.
    QTest::newRow("status not text")
        << QByteArray(R"({"project_member_id": "m", "user_id": "u", "project_id": "p", "role": "owner",
                         "status": 1})")
        << Kind::TypeMismatch << u"status"_s;
}

void ProjectModelsTests::memberFailures()
{
    QFETCH(QByteArray, json);
    QFETCH(DecodingError::Kind, kind);
    QFETCH(QString, path);

    const std::optional<DecodingError> error = decodingFailure<ProjectMember>(json);
    QVERIFY(error);
    QCOMPARE(error->kind(), kind);
    QCOMPARE(error->codingPath(), path);
}

void ProjectModelsTests::memberDateWithFractionReads()
{
    // Six fraction digits are cut to 987 ms, not rounded to 988.
    const ProjectMember member = ProjectMember::fromJson(parseFixture(
        R"({"project_member_id": "m", "user_id": "u", "project_id": "p", "role": "owner",
            "created_at": "2024-05-01T09:30:15.987654Z"})"));
    QCOMPARE(member.createdAt(), utcDateTime(2024, 5, 1, 9, 30, 15, 987));

    // Date-only text leaves createdAt empty rather than failing the member.
    const ProjectMember undated = ProjectMember::fromJson(parseFixture(
        R"({"project_member_id": "m", "user_id": "u", "project_id": "p", "role": "owner",
            "created_at": "2024-05-01"})"));
    QCOMPARE(undated.createdAt(), std::nullopt);
}

void ProjectModelsTests::memberEncodesOwnKeysAndReadsBack()
{
    const ProjectMember member = ProjectMember::fromJson(parseFixture(
        R"({"project_member_id": "m-1", "user_id": "u-2", "project_id": "p-1", "role": "owner",
            "created_at": "2024-05-01T11:30:15+02:00", "users": {"email": "u@x", "name": "U"}})"));

    const QJsonObject json = member.toJson();
    // The resolved email and name are written as top-level keys, and users is not written back.
    QCOMPARE(sortedKeys(json), (QStringList{u"created_at"_s, u"email"_s, u"name"_s, u"project_id"_s,
                                            u"project_member_id"_s, u"role"_s, u"user_id"_s}));
    // The +02:00 input is stored and written in UTC: 11:30:15 becomes 09:30:15Z.
    QCOMPARE(json.value(u"created_at"_s).toString(), u"2024-05-01T09:30:15Z"_s);

    // Reading the encoded object back finds email and name at the top level, with no nested
    // objects needed.
    const ProjectMember readBack = ProjectMember::fromJson(json);
    QCOMPARE(readBack.createdAt(), member.createdAt());
    QCOMPARE(readBack.email(), u"u@x"_s);
    QCOMPARE(readBack.name(), u"U"_s);

    ProjectMember bare(u"m-2"_s, u"u-3"_s, u"p-1"_s, u"member"_s, std::nullopt, std::nullopt,
                       std::nullopt, std::nullopt);
    // With every optional left empty, only the four required keys are written; setting status then
    // adds its key.
    QCOMPARE(sortedKeys(bare.toJson()),
             (QStringList{u"project_id"_s, u"project_member_id"_s, u"role"_s, u"user_id"_s}));
    bare.setStatus(u"accepted"_s);
    QCOMPARE(bare.toJson().value(u"status"_s).toString(), u"accepted"_s);
}

QTEST_GUILESS_MAIN(ProjectModelsTests)
#include "ProjectModelsTests.moc"
