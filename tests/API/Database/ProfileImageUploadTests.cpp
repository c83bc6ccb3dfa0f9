/*
 * Drives the account service's profile-picture upload against the fixture's fake backend and
 * checks the (ok, url) pair its completion is handed, the requests the backend recorded and the
 * log lines captured. An upload is two steps: the JPEG goes to the storage object path, and only
 * after the storage accepts it does a PATCH write the picture's public URL into the user's
 * profile. `init` clears the recorded requests, signs in and installs success replies for both
 * routes, so each test replaces only the reply it is about. Every call goes through
 * `awaitDelivery`, which waits for the completion and a little longer.
 */
#include "AccountServiceFixture.h"
#include "CompletionDelivery.h"
#include "LogCapture.h"
#include "ScopedEnv.h"

#include "API/Database/StorageServiceError.h"
#include "API/Database/SupabaseService.h"

#include <QImage>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

using Category = Logger::Category;
using Level = Logger::Level;

// The id appears in the storage path as given, with ".jpg" appended; the upper-case test relies on
// no case change.
constexpr auto kUserId = "5b3e2c9a-0d1f-4e7b-9c2a-abcdef012345";
const QString kStoragePath = u"/storage/v1/object/kestrin/profiles/"_s + QLatin1StringView(kUserId) + u".jpg"_s;

using UploadResult = std::pair<bool, std::optional<QString>>;

// The colour is irrelevant; only the dimensions are checked, after the stored bytes are decoded
// back as JPEG.
QImage pictureOf(const QSize &size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    return image;
}

} // namespace

class ProfileImageUploadTests : public QObject
{
    Q_OBJECT

private:
    AccountServiceFixture m_fixture;
    // Bound during construction, so it must stay declared after `m_fixture`; reordering would bind
    // to a backend not yet constructed.
    FakeBackend &m_backend = m_fixture.backend();

    // The public form of the storage path, with "/public/" in it, on the fake server's base URL;
    // it is both the expected completion URL and the value written as `avatar_url`.
    QString publicUrl(const QString &userId = QString::fromLatin1(kUserId))
    {
        return m_fixture.server().baseUrl() + u"/storage/v1/object/public/kestrin/profiles/"_s + userId + u".jpg"_s;
    }

    std::shared_ptr<Delivery<UploadResult>> upload(const QImage &image,
                                                   const QString &userId = QString::fromLatin1(kUserId))
    {
        // `image` and `userId` are captured by reference, which holds because `awaitDelivery`
        // waits inside this call; the completion instead copies `record`, since it may run after
        // this lambda has returned.
        return awaitDelivery<UploadResult>([&](auto record) {
            m_fixture.service().uploadProfileImage(image, userId,
                                                   [record](bool ok, const std::optional<QString> &url) {
                                                       record({ok, url});
                                                   });
        });
    }

private Q_SLOTS:
    // The service is started and restored once for the whole class; per-test sign-in state is set
    // in `init`.
    void initTestCase() { QVERIFY(m_fixture.start()); }

    // Re-signing in each time undoes `signedOutUploadUsesOnlyThePublicClientKey`, and reinstalling
    // both success replies undoes the tests that replace them, so test order does not matter.
    void init()
    {
        m_backend.clearRequests();
        m_fixture.server().signIn();
        m_backend.on("POST", kStoragePath, FakeBackend::Reply::json(200, R"({"Key":"kestrin/profiles/x.jpg"})"));
        m_backend.on("PATCH", u"/users/profile"_s, FakeBackend::Reply::json(200, R"({"success":true})"));
    }

    void pictureIsStoredThenWrittenIntoTheProfile_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QSize>("storedSize");

        // The longer side is capped at 800 and the aspect ratio kept: 1600x900 is divided by 2 to
        // give 800x450.
        QTest::newRow("shrunk to fit") << QSize(1600, 900) << QSize(800, 450);
        // Here the height is the long side: 2000/800 = 2.5, so 500 becomes 200.
        QTest::newRow("tall") << QSize(500, 2000) << QSize(200, 800);
        // Both sides are already at most 800, so the size is left unchanged.
        QTest::newRow("never enlarged") << QSize(400, 300) << QSize(400, 300);
    }

    void pictureIsStoredThenWrittenIntoTheProfile()
    {
        QFETCH(QSize, size);
        QFETCH(QSize, storedSize);

        LogCapture capture;
        const auto delivery = upload(pictureOf(size));

        QVERIFY(deliveredOnceOnMainThread(*delivery));
        QCOMPARE(*delivery->result, UploadResult(true, publicUrl()));

        const auto sent = m_backend.requests();
        // Exactly two requests, in this order; a profile write before the storage POST would make
        // index 0 the PATCH.
        QCOMPARE(sent.size(), 2);
        const FakeBackend::Request &stored = sent.at(0);
        QCOMPARE(stored.method, QByteArray("POST"));
        QCOMPARE(stored.path, kStoragePath);
        // Signed in, the storage call carries the user's token as bearer while `apikey` still
        // carries the project's public key.
        QCOMPARE(stored.header("Authorization"), "Bearer " + m_fixture.server().token().toUtf8());
        QCOMPARE(stored.header("apikey"), QByteArray("anon-key"));
        QCOMPARE(stored.header("Content-Type"), QByteArray("image/jpeg"));
        QCOMPARE(stored.header("x-upsert"), QByteArray("true"));
        // The raw JPEG bytes, no form around them.
        const QImage decoded = QImage::fromData(stored.body, "JPEG");
        // Decoding the raw body as JPEG only works if nothing wraps it; comparing its size checks
        // the scaling from the data rows.
        QCOMPARE(decoded.size(), storedSize);

        // Only after the storage took the object is the profile changed.
        const FakeBackend::Request &profile = sent.at(1);
        QCOMPARE(profile.method, QByteArray("PATCH"));
        QCOMPARE(profile.path, u"/users/profile"_s);
        QCOMPARE(profile.header("Authorization"), "Bearer " + m_fixture.server().token().toUtf8());
        QCOMPARE(profile.header("Content-Type"), QByteArray("application/json"));
        // The PATCH body holds just the one field, whose value equals the URL handed to the
        // completion.
        QCOMPARE(profile.jsonBody(), (QJsonObject{{u"avatar_url"_s, publicUrl()}}));

        QCOMPARE(capture.count(Level::Info, Category::API, u"Auth credential source: caller token"_s), 1);
        QCOMPARE(capture.count(Level::Info, Category::API, u"Upload successful! Public URL: "_s + publicUrl()), 1);
        QCOMPARE(capture.count(Level::Info, Category::API, u"User profile updated with new image URL"_s), 1);
    }

    void userIdNamesTheObjectAsGiven()
    {
        // `init` routes only the lower-case path, so this test installs a reply for the upper-case
        // one; the counts at the end show which path the POST actually took.
        const QString upper = QString::fromLatin1(kUserId).toUpper();
        const QString upperPath = u"/storage/v1/object/kestrin/profiles/"_s + upper + u".jpg"_s;
        m_backend.on("POST", upperPath, FakeBackend::Reply::json(200, "{}"));

        const auto delivery = upload(pictureOf({10, 10}), upper);

        QCOMPARE(*delivery->result, UploadResult(true, publicUrl(upper)));
        QCOMPARE(m_backend.requestsTo(upperPath).size(), 1);
        QCOMPARE(m_backend.requestsTo(kStoragePath).size(), 0);
    }

    void signedOutUploadUsesOnlyThePublicClientKey()
    {
        // With no session, the storage call falls back to the public key as both bearer and
        // `apikey`; it still succeeds, so the URL is delivered, but the profile PATCH is never
        // sent and `ok` is false.
        m_fixture.server().signOut();

        LogCapture capture;
        const auto delivery = upload(pictureOf({10, 10}));

        QVERIFY(deliveredOnceOnMainThread(*delivery));
        // Stored with the project's public key, but the profile needs a user.
        QCOMPARE(*delivery->result, UploadResult(false, publicUrl()));
        const auto sent = m_backend.requests();
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().header("Authorization"), QByteArray("Bearer anon-key"));
        QCOMPARE(sent.first().header("apikey"), QByteArray("anon-key"));
        QCOMPARE(capture.count(Level::Warning, Category::API, u"No auth token available, falling back to client key"_s),
                 1);
        QCOMPARE(capture.count(Level::Info, Category::API, u"Auth credential source: client key"_s), 1);
        QCOMPARE(capture.count(Level::Error, Category::API, u"No access token available for profile image update"_s), 1);
    }

    void refusedStorageLeavesTheProfileAlone_data()
    {
        // `failure` is the error description after "Profile image upload failed: "; `line` is the
        // extra error line that each status produces.
        QTest::addColumn<FakeBackend::Reply>("reply");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("line");

        // Only 200 and 201 count: a 204 stored nothing we could name.
        QTest::newRow("204") << FakeBackend::Reply::json(204, "") << u"Upload failed with status 204: "_s
                             << u"Upload failed with status: 204"_s;
        // The reply body is repeated in both the description and a separate "Response body" line.
        QTest::newRow("403") << FakeBackend::Reply::json(403, R"({"message":"RLS"})")
                             << QString::fromUtf8(R"(Upload failed with status 403: {"message":"RLS"})")
                             << QString::fromUtf8(R"(Response body: {"message":"RLS"})");
        // A 404 gets a bucket-not-found line instead of the generic status line; an empty body
        // leaves the description ending in ": ".
        QTest::newRow("404, empty body") << FakeBackend::Reply::json(404, "") << u"Upload failed with status 404: "_s
                                         << u"Storage bucket 'kestrin' not found."_s;
        // A body that is not valid UTF-8 is reported as "unknown error", the same text as a
        // missing body in `storageErrorDescriptions`.
        QTest::newRow("500, not UTF-8") << FakeBackend::Reply::text(500, "\xff\xfe")
                                        << u"Upload failed with status 500: unknown error"_s
                                        << u"Upload failed with status: 500"_s;
    }

    void refusedStorageLeavesTheProfileAlone()
    {
        QFETCH(FakeBackend::Reply, reply);
        QFETCH(QString, failure);
        QFETCH(QString, line);
        // Replaces the success reply from `init`; the check on `/users/profile` then shows that no
        // PATCH followed the refusal.
        m_backend.on("POST", kStoragePath, reply);

        LogCapture capture;
        const auto delivery = upload(pictureOf({10, 10}));

        QVERIFY(deliveredOnceOnMainThread(*delivery));
        QCOMPARE(*delivery->result, UploadResult(false, std::nullopt));
        QCOMPARE(m_backend.requestsTo(u"/users/profile"_s).size(), 0);
        QCOMPARE(capture.count(Level::Error, Category::API, u"Profile image upload failed: "_s + failure), 1);
        QCOMPARE(capture.count(Level::Error, Category::API, line), 1);
    }

    // A storage host that answers without end is cut off at 1 MB: the
    // upload fails and the profile stays as it was.
    void endlessStorageReplyIsDropped()
    {
        // 16 KiB of spaces sent over and over with no end; the limit checked below is 1048576 =
        // 1024 * 1024 bytes, logged under Network and not API.
        FakeBackend::Reply endless;
        endless.headers = {{"Content-Type", "application/json"}};
        endless.body = QByteArray(16 * 1024, ' ');
        endless.endlessBody = true;
        m_backend.on("POST", kStoragePath, endless);

        LogCapture capture;
        const auto delivery = upload(pictureOf({10, 10}));

        QVERIFY(deliveredOnceOnMainThread(*delivery));
        QCOMPARE(*delivery->result, UploadResult(false, std::nullopt));
        QCOMPARE(m_backend.requestsTo(u"/users/profile"_s).size(), 0);
        QCOMPARE(capture.messages(Level::Warning, Category::Network).filter(u"over the limit of 1048576 bytes"_s).size(),
                 1);
    }

    void refusedProfileWriteStillGivesTheUrl()
    {
        // The object is already stored, so the completion still carries the URL with `ok` false,
        // unlike a storage failure, which gives no URL.
        m_backend.on("PATCH", u"/users/profile"_s, FakeBackend::Reply::json(500, "{}"));

        LogCapture capture;
        const auto delivery = upload(pictureOf({10, 10}));

        QCOMPARE(*delivery->result, UploadResult(false, publicUrl()));
        QCOMPARE(capture.count(Level::Error, Category::API, u"Failed to update profile image URL. Status: 500"_s), 1);
        QCOMPARE(capture.count(Level::Error, Category::API, u"Failed to update user profile with image URL"_s), 1);
    }

    void unusableStorageUrlSendsNothing()
    {
        // The already running service reads this base URL at upload time; the error message shows
        // it joined unchanged with the object path.
        ScopedEnv env("SUPABASE_URL", "not a url");

        LogCapture capture;
        const auto delivery = upload(pictureOf({10, 10}));

        QCOMPARE(*delivery->result, UploadResult(false, std::nullopt));
        QCOMPARE(m_backend.requestCount(), 0);
        QCOMPARE(capture.count(Level::Error, Category::API,
                               u"Profile image upload failed: Invalid storage URL: not a url/storage/v1/object/kestrin/"
                               u"profiles/"_s
                                   + QLatin1StringView(kUserId) + u".jpg"_s),
                 1);
    }

    void emptyImageFailsWithoutSending()
    {
        LogCapture capture;
        // A null image cannot be encoded, so nothing is sent, yet the completion still arrives
        // once, later, on the main thread.
        const auto delivery = upload(QImage());

        QVERIFY(deliveredOnceOnMainThread(*delivery));
        QCOMPARE(*delivery->result, UploadResult(false, std::nullopt));
        QCOMPARE(m_backend.requestCount(), 0);
        QCOMPARE(capture.count(Level::Error, Category::API, u"Failed to convert image to data"_s), 1);
    }

    void storageErrorDescriptions()
    {
        // An empty body and no body differ: the first leaves the text after ": " empty, the second
        // says "unknown error".
        QCOMPARE(StorageServiceError::uploadFailed(404, u""_s).description(), u"Upload failed with status 404: "_s);
        QCOMPARE(StorageServiceError::uploadFailed(500, std::nullopt).description(),
                 u"Upload failed with status 500: unknown error"_s);
        QCOMPARE(StorageServiceError::deleteFailed(403, u"no"_s).description(), u"Delete failed with status 403: no"_s);
        QCOMPARE(StorageServiceError::invalidURL(u"x"_s).description(), u"Invalid storage URL: x"_s);
        QCOMPARE(StorageServiceError::invalidResponse().description(), u"Invalid response from storage service"_s);
        QCOMPARE(StorageServiceError::missingAccessToken().description(), u"Missing access token for profile update"_s);
    }
};

QTEST_MAIN(ProfileImageUploadTests)
#include "ProfileImageUploadTests.moc"
