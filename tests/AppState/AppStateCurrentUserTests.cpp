/*
 * Checks that takeSavedProfile merges a saved profile's fields into the store's current user, and
 * that it emits currentUserChanged only when a value actually differs. Each data row gives the
 * saved JSON, the fields expected to change over a fixed signed-in baseline, and the number of
 * signals expected. The test builds its expectation by laying those fields over the baseline's
 * JSON. A second test checks that, with no current user, a save leaves none and emits nothing.
 */
#include "AppStateFixture.h"

#include "AppState/AppState.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

// What a profile save stored reaches the store's current user, so that every
// screen showing the user's name or picture can follow it.
class AppStateCurrentUserTests : public QObject
{
    Q_OBJECT

private:
    AppStateFixture m_fixture;

    // Both the store's starting user and the expected result come from this baseline, so any field
    // missing from a save must come out unchanged.
    static User signedIn()
    {
        return User::fromJson(QJsonDocument::fromJson(R"({"id":7,"user_id":"u1","email":"ada@example.com",)"
                                                      R"("name":"Ada","username":"ada","bio":"Maths",)"
                                                      R"("avatar_url":"https:\/\/cdn.example\/a.png",)"
                                                      R"("allow_audio_recording":true})")
                                  .object());
    }

private Q_SLOTS:
    // The fixture must start once, before any store is made, because the request core reads its
    // base URL only once per process.
    void initTestCase() { QVERIFY(m_fixture.start()); }

    void savedValuesReplaceTheirFields_data()
    {
        QTest::addColumn<QByteArray>("saved");
        QTest::addColumn<QByteArray>("expected");
        // Expected count of currentUserChanged emissions: 1 when any saved field differs from the
        // baseline, 0 otherwise.
        QTest::addColumn<int>("announced");
        QTest::newRow("name") << QByteArray(R"({"name":"Adaline"})")
                              << QByteArray(R"({"name":"Adaline"})") << 1;
        QTest::newRow("name, username and an emptied bio")
            << QByteArray(R"({"name":"Grace","username":"grace","bio":""})")
            << QByteArray(R"({"name":"Grace","username":"grace","bio":""})") << 1;
        QTest::newRow("uploaded picture") << QByteArray(R"({"avatar_url":"https:\/\/cdn.example\/b.png"})")
                                          << QByteArray(R"({"avatar_url":"https:\/\/cdn.example\/b.png"})") << 1;
        // The name and bio saved here equal the baseline's, so nothing changes and no signal is
        // expected; change is judged by value, not by whether a key is present.
        QTest::newRow("the same values") << QByteArray(R"({"name":"Ada","bio":"Maths"})") << QByteArray("{}") << 0;
        QTest::newRow("nothing") << QByteArray("{}") << QByteArray("{}") << 0;
    }

    void savedValuesReplaceTheirFields()
    {
        QFETCH(QByteArray, saved);
        QFETCH(QByteArray, expected);
        QFETCH(int, announced);
        auto store = m_fixture.makeStore();
        // The user is set before the spy is made, so the spy counts only what takeSavedProfile
        // emits.
        store->setCurrentUser(signedIn());
        QSignalSpy changed(store.get(), &AppState::currentUserChanged);

        store->takeSavedProfile(QJsonDocument::fromJson(saved).object());

        QCOMPARE(changed.size(), announced);
        // For example, the "name" row expects the baseline JSON with only name replaced by
        // "Adaline".
        QJsonObject want = signedIn().toJson();
        const QJsonObject changes = QJsonDocument::fromJson(expected).object();
        for (auto field = changes.begin(); field != changes.end(); ++field)
            want.insert(field.key(), field.value());
        QVERIFY(store->currentUser());
        QCOMPARE(store->currentUser()->toJson(), want);
    }

    // Signed out meanwhile: a late save makes nobody signed in.
    void noCurrentUserStaysNone()
    {
        auto store = m_fixture.makeStore();
        store->setCurrentUser(std::nullopt);
        QSignalSpy changed(store.get(), &AppState::currentUserChanged);
        store->takeSavedProfile({{u"name"_s, u"Ada"_s}});
        QVERIFY(!store->currentUser());
        QCOMPARE(changed.size(), 0);
    }
};

QTEST_MAIN(AppStateCurrentUserTests)
#include "AppStateCurrentUserTests.moc"
