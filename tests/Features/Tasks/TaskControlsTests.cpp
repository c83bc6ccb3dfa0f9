/*
 * Checks the task screen's smaller controls: the creation bar's project chip, HeaderActionButtons
 * in both of its modes, the FloatingActionButton menu, and ScheduledTimeBadge's time text. The
 * widgets read and write a TaskScreenState over a fresh store. So the tests either click a widget
 * and check the state, or change the state and check the widget.
 */
#include "TaskScreenFixture.h"

#include "Features/Tasks/TaskScreenState.h"
#include "Features/Tasks/Views/FloatingActionButton.h"
#include "Features/Tasks/Views/HeaderActionButtons.h"
#include "Features/Tasks/Views/ScheduledTimeBadge.h"
#include "Features/Tasks/Views/TaskCreationBar.h"

#include <QAccessible>
#include <QKeySequence>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace Qt::StringLiterals;
using namespace TaskFixtures;

// The header buttons, the floating button and the scheduled-time badge.
class TaskControlsTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_fixture.start()); }

    void init()
    {
        m_store = m_fixture.makeStore();
        m_state = std::make_unique<TaskScreenState>(*m_store, false);
    }

    void cleanup()
    {
        m_state.reset();
        m_store.reset();
    }

    // A name is shown as typed: "&" is no keyboard mnemonic.
    void projectChipShowsTheNameAsTyped()
    {
        m_store->setProjects({project(u"p1"_s, u"R&D"_s)});
        m_state->setNewTaskProject(project(u"p1"_s, u"R&D"_s));
        TaskCreationBar bar(*m_state, [] {});
        // The chip is found by its object name, "projectChip".
        auto *chip = bar.findChild<QPushButton *>(u"projectChip"_s);
        QVERIFY(chip);
        QAccessibleInterface *shown = QAccessible::queryAccessibleInterface(chip);
        QVERIFY(shown);
        // The accessible name shows the name exactly as typed, prefixed with "#".
        QCOMPARE(shown->text(QAccessible::Name), u"#R&D"_s);
        // QKeySequence::mnemonic yields a shortcut only for an unescaped "&", so an empty result
        // means the chip's text carries no mnemonic.
        QVERIFY(QKeySequence::mnemonic(chip->text()).isEmpty());
    }

    void headerButtonsOutsideMultiSelect()
    {
        int deletes = 0;
        // With the second argument false, the header has a search button. The delete callback must
        // stay unused throughout.
        HeaderActionButtons buttons(*m_state, false, [&deletes] { ++deletes; });
        buttons.show();
        QVERIFY(buttons.selectButton()->isVisible());
        QVERIFY(!buttons.cancelButton()->isVisible());
        // The done toggle's tooltip names what a click would switch to.
        QCOMPARE(buttons.doneToggle()->toolTip(), u"Show completed tasks"_s);

        QTest::mouseClick(buttons.doneToggle(), Qt::LeftButton);
        QVERIFY(m_state->showingDoneTasks());
        QCOMPARE(buttons.doneToggle()->toolTip(), u"Show active tasks"_s);
        // Changed elsewhere, the toggle follows at once.
        m_state->setShowingDoneTasks(false);
        QCOMPARE(buttons.doneToggle()->toolTip(), u"Show completed tasks"_s);

        m_state->setSearchText(u"kept"_s);
        QTest::mouseClick(buttons.searchButton(), Qt::LeftButton);
        QVERIFY(m_state->isSearching());
        QCOMPARE(m_state->searchText(), u"kept"_s); // opening leaves the text
        QTest::mouseClick(buttons.searchButton(), Qt::LeftButton);
        QVERIFY(!m_state->isSearching());
        QVERIFY(m_state->searchText().isEmpty()); // closing empties it
        QCOMPARE(deletes, 0);
    }

    void headerButtonsInMultiSelect()
    {
        int deletes = 0;
        HeaderActionButtons buttons(*m_state, true, [&deletes] { ++deletes; });
        buttons.show();
        QVERIFY(!buttons.searchButton()); // hidden in floating-button mode
        // Entering selection swaps the Select button for Cancel.
        QTest::mouseClick(buttons.selectButton(), Qt::LeftButton);
        QVERIFY(m_state->isSelecting());
        QVERIFY(buttons.cancelButton()->isVisible());
        QVERIFY(!buttons.selectButton()->isVisible());

        // Nothing picked: "Delete" is off and does nothing.
        QVERIFY(!buttons.deleteButton()->isEnabled());
        // Qt ignores a click on a disabled button, so the callback count stays at 0.
        QTest::mouseClick(buttons.deleteButton(), Qt::LeftButton);
        QCOMPARE(deletes, 0);
        // Picking any id, even one not in the list, enables Delete, and a click then runs the
        // callback once.
        m_state->toggleSelected(u"a"_s);
        QVERIFY(buttons.deleteButton()->isEnabled());
        QTest::mouseClick(buttons.deleteButton(), Qt::LeftButton);
        QCOMPARE(deletes, 1);

        // Cancel leaves selection mode and drops the picked ids.
        QTest::mouseClick(buttons.cancelButton(), Qt::LeftButton);
        QVERIFY(!m_state->isSelecting());
        QVERIFY(m_state->selectedTasks().isEmpty());
    }

    void floatingButton()
    {
        QStringList calls;
        FloatingActionButton::Actions actions;
        actions.onNewChat = [&calls] { calls.append(u"chat"_s); };
        actions.onNewTask = [&calls] { calls.append(u"task"_s); };
        actions.onRecordMeeting = [&calls] { calls.append(u"meeting"_s); };
        FloatingActionButton button(actions);
        button.show();
        // Expanding turns the main button by 45 degrees and shows three sub-buttons; by their
        // tooltips they are ordered meeting, chat, task.
        QTest::mouseClick(button.mainButton(), Qt::LeftButton);
        QVERIFY(button.isExpanded());
        QCOMPARE(button.mainButtonRotation(), 45.0);
        const QList<FloatingSubButton *> subs = button.subButtons();
        QCOMPARE(subs.size(), 3);
        QStringList labels;
        for (FloatingSubButton *sub : subs) {
            QVERIFY(sub->isVisible());
            labels.append(sub->toolTip());
        }
        QCOMPARE(labels, (QStringList{u"Record meeting"_s, u"New Chat"_s, u"New Task"_s}));

        // Index 2 is "New Task". Its action runs, the menu collapses, and the main button turns
        // back to 0.
        QTest::mouseClick(subs.at(2), Qt::LeftButton);
        QVERIFY(!button.isExpanded());
        QCOMPARE(button.mainButtonRotation(), 0.0);
        QCOMPARE(calls, QStringList{u"task"_s});

        // Opening and then closing with the main button runs no action and hides the sub-buttons
        // again.
        QTest::mouseClick(button.mainButton(), Qt::LeftButton);
        QTest::mouseClick(button.mainButton(), Qt::LeftButton);
        QVERIFY(!button.isExpanded());
        QCOMPARE(button.mainButtonRotation(), 0.0);
        QVERIFY(!subs.at(0)->isVisible());
    }

    void badge_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QDateTime>("date"); // in Europe/Berlin
        QTest::addColumn<QString>("expected");
        // Now: Wednesday 2025-01-08 12:00 in Berlin. Weeks: en_US from Sunday 5th, de_DE from Monday 6th.
        const auto at = [](int day, int hour, int minute, int month = 1, int year = 2025) {
            return QDateTime(QDate(year, month, day), QTime(hour, minute), QTimeZone("Europe/Berlin"));
        };
        // Any time today, earlier or later than now, shows the time alone, in the locale's clock
        // format.
        QTest::newRow("later today") << "en_US" << at(8, 15, 30) << u"3:30\u202FPM"_s;
        QTest::newRow("earlier today") << "en_US" << at(8, 9, 5) << u"9:05\u202FAM"_s;
        QTest::newRow("today, 24 hours") << "de_DE" << at(8, 15, 30) << u"15:30"_s;
        // The next calendar day, even at midnight, gets "Tomorrow" before the time.
        QTest::newRow("tomorrow") << "en_US" << at(9, 15, 30) << u"Tomorrow 3:30\u202FPM"_s;
        QTest::newRow("tomorrow at midnight") << "de_DE" << at(9, 0, 0) << u"Tomorrow 00:00"_s;
        QTest::newRow("today, C locale: no seconds") << "C" << at(8, 15, 30) << u"15:30"_s;
        // Other days in the locale's current week show the weekday, and the locale's first day
        // decides which Sunday belongs to the week.
        QTest::newRow("this week") << "en_US" << at(11, 15, 30) << u"Sat 3:30 PM"_s;
        QTest::newRow("Sunday starts the US week") << "en_US" << at(5, 15, 30) << u"Sun 3:30 PM"_s;
        // Sunday the 5th lies before the German week that starts on Monday the 6th, so it gets the
        // month-and-day form.
        QTest::newRow("Sunday ends the German week before") << "de_DE" << at(5, 15, 30) << u"Jan. 5, 3:30 PM"_s;
        QTest::newRow("next week") << "en_US" << at(13, 15, 30) << u"Jan 13, 3:30 PM"_s;
        // A date a year later is outside this week, so it also gets the month-and-day form.
        QTest::newRow("same week a year later") << "en_US" << at(7, 15, 30, 1, 2026) << u"Jan 7, 3:30 PM"_s;
    }
    void badge()
    {
        QFETCH(QString, locale);
        QFETCH(QDateTime, date);
        QFETCH(QString, expected);
        const QTimeZone berlin("Europe/Berlin");
        // Now and the time zone are passed in, so the result does not depend on the machine's
        // clock or zone.
        const QDateTime now(QDate(2025, 1, 8), QTime(12, 0), berlin);
        QString text = ScheduledTimeBadge::formatScheduledTime(date, now, QLocale(locale), berlin);
        // Locales differ in the blank before the day period; compare with plain blanks.
        text.replace(QChar(0x202F), u' ');
        expected.replace(QChar(0x202F), u' ');
        QCOMPARE(text, expected);
    }

private:
    TaskScreenFixture m_fixture;
    std::unique_ptr<AppState> m_store;
    std::unique_ptr<TaskScreenState> m_state;
};

QTEST_MAIN(TaskControlsTests)
#include "TaskControlsTests.moc"
