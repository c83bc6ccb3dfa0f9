/*
 * Checks that AppsGridModel::sortForDisplay sorts apps in place by display name, using the default
 * locale's collation. Each row sets the default QLocale and builds apps whose id, name and display
 * name are all the row's name. It then sorts and restores the earlier default before comparing, so
 * a failed comparison cannot carry the locale into later rows.
 */
#include "Features/Apps/Models/AppsGridModel.h"

#include <QLocale>
#include <QTest>

using namespace Qt::StringLiterals;

class AppsGridModelTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Names sort as the user's language sorts them, whatever their case or accents.
    void sortsByTheLocalesCollation_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("sorted");
        QTest::newRow("German umlaut beside its letter")
            << u"de_DE"_s << QStringList{u"beta"_s, u"azure"_s, u"Ärger"_s, u"alpha"_s, u"Arm"_s}
            << QStringList{u"alpha"_s, u"Ärger"_s, u"Arm"_s, u"azure"_s, u"beta"_s};
        QTest::newRow("case does not split the list")
            << u"en_US"_s << QStringList{u"zoom"_s, u"Asana"_s, u"notion"_s, u"Miro"_s}
            << QStringList{u"Asana"_s, u"Miro"_s, u"notion"_s, u"zoom"_s};
        // Even under C, accents and case do not split the list: Ärger comes before azure on r
        // against z, and zoom and Zoom come out in their input order.
        QTest::newRow("no locale set: a neutral order")
            << u"C"_s << QStringList{u"zoom"_s, u"Ärger"_s, u"Zoom"_s, u"azure"_s}
            << QStringList{u"Ärger"_s, u"azure"_s, u"zoom"_s, u"Zoom"_s};
    }
    void sortsByTheLocalesCollation()
    {
        QFETCH(QString, locale);
        QFETCH(QStringList, names);
        QFETCH(QStringList, sorted);
        // Saved here and restored right after sorting, before any comparison can end the test.
        const QLocale previous;
        QLocale::setDefault(QLocale(locale));
        QList<AppModel> apps;
        for (const QString &name : std::as_const(names))
            apps.append(AppModel::fromItem(AppItem(name, name, name, false, std::nullopt)));
        AppsGridModel::sortForDisplay(apps);
        QLocale::setDefault(previous);
        QStringList shown;
        for (const AppModel &app : std::as_const(apps))
            shown.append(app.displayName());
        QCOMPARE(shown, sorted);
    }
};

QTEST_GUILESS_MAIN(AppsGridModelTests)
#include "AppsGridModelTests.moc"
