#include "API/Database/UserDetails.h"
#include "Features/Settings/Models/UserSettings.h"

#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using Field = UserSettings::Field;

class UserSettingsTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A profile that arrives after the user typed never takes the typing back.
    void aLateLoadFillsOnlyUntouchedFields()
    {
        UserSettings settings;
        settings.setName(u"Typed"_s);
        QSignalSpy names(&settings, &UserSettings::nameChanged);
        QSignalSpy bios(&settings, &UserSettings::bioChanged);

        settings.fillUntouched(UserDetails{u"Loaded"_s, u"user"_s, std::nullopt, u"https://a.example"_s,
                                           u"https://a.example/p.jpg"_s},
                               {Field::name, Field::username, Field::bio});

        QCOMPARE(settings.name(), u"Typed"_s);
        QCOMPARE(settings.username(), u"user"_s);
        QCOMPARE(settings.bio(), QString());
        // Not asked for: the website stays as it was.
        QCOMPARE(settings.website(), QString());
        QCOMPARE(settings.avatarUrl(), std::optional<QString>(u"https://a.example/p.jpg"_s));
        QCOMPARE(names.size(), 0);
        QCOMPARE(bios.size(), 0);
    }

    // A reverted field is untouched again; an edit back to the same text is no edit.
    void revertingMakesAFieldLoadableAgain()
    {
        UserSettings settings;
        settings.setBio(QString());
        QVERIFY(!settings.isEdited(Field::bio));
        settings.setBio(u"x"_s);
        QVERIFY(settings.isEdited(Field::bio));
        settings.revert(Field::bio, QString());
        QVERIFY(!settings.isEdited(Field::bio));

        settings.fillUntouched(UserDetails{std::nullopt, std::nullopt, u"Loaded bio"_s, std::nullopt, std::nullopt},
                               {Field::bio});
        QCOMPARE(settings.bio(), u"Loaded bio"_s);
        QCOMPARE(settings.avatarUrl(), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(UserSettingsTests)
#include "UserSettingsTests.moc"
