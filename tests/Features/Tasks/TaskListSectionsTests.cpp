/*
 * Checks three small pieces of the task screen in isolation. The row's text block falls back to a
 * placeholder title, shows a sparkle for one exact source value and keeps a long description to
 * one elided line. The section header hides itself for the All tab and always uses the plural word
 * in its count. The relative due-time formatter is fed fixed instants against a fixed now. In the
 * table-driven tests, a '-' in a string column means an absent optional, which is not the same as
 * an empty string.
 */
#include "TaskEditFixtures.h"

#include "Features/Tasks/RelativeTimeFormatter.h"
#include "Features/Tasks/Views/SectionHeaderView.h"
#include "Features/Tasks/Views/TaskContentView.h"

#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

// The text block of a row, the section header and the relative due time.
class TaskListSectionsTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void content_data()
    {
        QTest::addColumn<QString>("title");       // "-": none
        QTest::addColumn<QString>("description"); // "-": none
        QTest::addColumn<QString>("source");      // "-": none
        QTest::addColumn<QString>("shownTitle");
        QTest::addColumn<bool>("sparkle");
        QTest::addColumn<bool>("descriptionLine");
        // A missing title shows the placeholder while an empty one stays empty: only absence
        // triggers the fallback.
        QTest::newRow("no title") << u"-"_s << u"-"_s << u"-"_s << u"Untitled Task"_s << false << false;
        QTest::newRow("empty title") << QString() << u"-"_s << u"-"_s << QString() << false << false;
        // The sparkle shows for the exact lower-case source proactive; the capitalised form in the
        // next row leaves it hidden.
        QTest::newRow("proactive") << u"Plan"_s << u"-"_s << u"proactive"_s << u"Plan"_s << true << false;
        QTest::newRow("Proactive in capitals") << u"Plan"_s << u"-"_s << u"Proactive"_s << u"Plan"_s << false << false;
        // An empty description hides the line just as a missing one would.
        QTest::newRow("empty description") << u"Plan"_s << QString() << u"-"_s << u"Plan"_s << false << false;
        QTest::newRow("description") << u"Plan"_s << u"Details"_s << u"-"_s << u"Plan"_s << false << true;
    }

    void content()
    {
        QFETCH(QString, title);
        QFETCH(QString, description);
        QFETCH(QString, source);
        QFETCH(QString, shownTitle);
        QFETCH(bool, sparkle);
        QFETCH(bool, descriptionLine);
        // Maps the '-' marker to nullopt and passes any other text, the empty string included, as
        // a present value.
        const auto optional = [](const QString &text) {
            return text == u"-"_s ? std::nullopt : std::optional<QString>(text);
        };
        TaskEditFixtures::TaskFields fields;
        fields.title = optional(title);
        fields.description = optional(description);
        fields.source = optional(source);
        TaskContentView view(TaskEditFixtures::task(fields));
        view.resize(300, 60);
        // The view is shown because isVisible is false for every child of a hidden widget.
        view.show();
        QCOMPARE(view.titleLabel()->text(), shownTitle);
        QCOMPARE(view.sparkleLabel()->isVisible(), sparkle);
        QCOMPARE(view.descriptionLabel()->isVisible(), descriptionLine);
    }

    void longDescriptionStaysOnOneLine()
    {
        TaskEditFixtures::TaskFields fields;
        fields.title.emplace(u"A title long enough to wrap over more than one line in a narrow row"_s);
        fields.description.emplace(u"A description that goes on and on, far past the width of the row it is shown in"_s);
        TaskContentView view(TaskEditFixtures::task(fields));
        view.resize(160, 200);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // At width 160 the title wraps past one line height, while the description keeps exactly
        // one line and ends in an ellipsis.
        QCOMPARE(view.descriptionLabel()->height(), view.descriptionLabel()->fontMetrics().height());
        QVERIFY(view.descriptionLabel()->text().endsWith(u"…"_s));
        QVERIFY(view.titleLabel()->height() > view.titleLabel()->fontMetrics().height());
    }

    void header_data()
    {
        QTest::addColumn<QString>("tab");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QString>("countText");
        // The All tab hides the header, while a lower-case all counts as an ordinary name; the
        // count reads tasks even for one.
        QTest::newRow("All takes no room") << u"All"_s << 3 << false << u"3 tasks"_s;
        QTest::newRow("one task, plural word") << u"Today"_s << 1 << true << u"1 tasks"_s;
        QTest::newRow("all in lower case is a name") << u"all"_s << 0 << true << u"0 tasks"_s;
    }

    void header()
    {
        QFETCH(QString, tab);
        QFETCH(int, count);
        QFETCH(bool, shown);
        QFETCH(QString, countText);
        QWidget host;
        auto *layout = new QVBoxLayout(&host);
        auto *header = new SectionHeaderView(tab, count, QColor(46, 41, 36, 191), &host);
        layout->addWidget(header);
        host.show();
        QCOMPARE(header->isVisible(), shown);
        QCOMPARE(header->countLabel()->text(), countText);
        QCOMPARE(header->titleLabel()->text(), tab);
        // A hidden header must add no height, leaving the layout's size hint at just its top and
        // bottom margins.
        if (!shown)
            QCOMPARE(layout->sizeHint().height(), layout->contentsMargins().top() + layout->contentsMargins().bottom());
        // Switching to another tab shows the header again.
        header->setSelectedTab(u"Week"_s);
        QVERIFY(header->isVisible());
    }

    void relativeTime_data()
    {
        QTest::addColumn<QDateTime>("date");
        QTest::addColumn<QString>("expected");
        const QDateTime now(QDate(2026, 3, 10), QTime(12, 0), Qt::UTC);
        // Only whole units are shown and the remainder is dropped: 2 h 59 min ahead gives in 2
        // hr., 30 hours back gives 1 day ago, and 15 days ahead gives in 2 wk.
        QTest::newRow("now") << now << u"in 0 sec."_s;
        QTest::newRow("in 45 sec.") << now.addSecs(45) << u"in 45 sec."_s;
        QTest::newRow("5 min. ago") << now.addSecs(-5 * 60 - 20) << u"5 min. ago"_s;
        QTest::newRow("in 2 hr.") << now.addSecs(2 * 3600 + 59 * 60) << u"in 2 hr."_s;
        QTest::newRow("1 day ago") << now.addSecs(-30 * 3600) << u"1 day ago"_s;
        QTest::newRow("3 days ago") << now.addDays(-3) << u"3 days ago"_s;
        QTest::newRow("in 6 days") << now.addDays(6) << u"in 6 days"_s;
        QTest::newRow("in 2 wk.") << now.addDays(15) << u"in 2 wk."_s;
        QTest::newRow("1 mo. ago") << now.addMonths(-1) << u"1 mo. ago"_s;
        QTest::newRow("in 11 mo.") << now.addMonths(11).addDays(3) << u"in 11 mo."_s;
        QTest::newRow("2 yr. ago") << now.addYears(-2).addDays(-40) << u"2 yr. ago"_s;
        // One hour ahead written at UTC-5 is the same instant, so the time zone must not change
        // the result.
        QTest::newRow("other zone, same instant") << now.addSecs(3600).toOffsetFromUtc(-5 * 3600) << u"in 1 hr."_s;
    }

    void relativeTime()
    {
        QFETCH(QDateTime, date);
        QFETCH(QString, expected);
        // now is passed in, so the results do not depend on the clock when the test runs.
        const QDateTime now(QDate(2026, 3, 10), QTime(12, 0), Qt::UTC);
        QCOMPARE(RelativeTimeFormatter::abbreviated(date, now), expected);
    }
};

QTEST_MAIN(TaskListSectionsTests)
#include "TaskListSectionsTests.moc"
