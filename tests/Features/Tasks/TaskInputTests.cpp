/*
 * Tests the parts of new-task entry one at a time: the input field alone, the project suggestion
 * list driven by posted notifications, and NewCreateTaskModal inside ModalHarness. The field turns
 * keys into notifications on the default NotificationCenter only while the
 * showingProjectSuggestions setting is on. The list listens for those notifications while it is
 * shown and not empty, and the modal turns the setting on and off as "#" mentions start and end.
 * Settings live in a temporary directory set up once, and init turns the flag off before every
 * test so no case inherits another's state.
 */
#include "TaskEditFixtures.h"

#include "Features/Tasks/Views/NewCreateTaskModal.h"
#include "Features/Tasks/Views/ProjectSuggestionsView.h"
#include "Features/Tasks/Views/TaskInputField.h"

#include "UI/DesignSystem/PopupMenuItem.h"
#include "Utilities/Notifications/NotificationCenter.h"
#include "Utilities/Notifications/NotificationNames.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLineEdit>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

// Typing a new task: the field's key routing, the project suggestion list's
// highlight rules and the modal that ties them together with "#" mentions.
namespace {

// Writes the flag that the field reads to decide whether keys are routed and that the modal sets
// while a mention is typed.
void setFlag(bool on)
{
    QSettings().setValue(u"showingProjectSuggestions"_s, on);
}

// Read with a false default, so an unset key counts as off.
bool flag()
{
    return QSettings().value(u"showingProjectSuggestions"_s, false).toBool();
}

// The order matters: "wo" in any case matches Work and Homework but not Garden, so Homework is the
// second match.
QList<Project> workProjects()
{
    return {TaskEditFixtures::project(u"p-work"_s, u"Work"_s), TaskEditFixtures::project(u"p-home"_s, u"Homework"_s),
            TaskEditFixtures::project(u"p-garden"_s, u"Garden"_s)};
}

// Counts the routed key notifications.
struct RoutedKeys
{
    // Observes the four notifications the field can route and records each name and its posting
    // object in arrival order; context is the test object passed in.
    explicit RoutedKeys(QObject *context)
    {
        NotificationCenter &center = NotificationCenter::defaultCenter();
        for (const QString &name : {NotificationNames::taskInputTabPressed, NotificationNames::taskInputUpArrow,
                                    NotificationNames::taskInputDownArrow, NotificationNames::taskInputEscape}) {
            connections << center.addObserver(name, context,
                                              [this, name](const NotificationCenter::Notification &note) {
                                                  posted << name;
                                                  objects << note.object;
                                              });
        }
    }
    // Disconnects explicitly because the context outlives each RoutedKeys, and a later post would
    // otherwise call a lambda holding a destroyed this.
    ~RoutedKeys()
    {
        for (const auto &connection : std::as_const(connections))
            QObject::disconnect(connection);
    }
    QStringList posted;
    QList<QObject *> objects;
    QList<QMetaObject::Connection> connections;
};

} // namespace

class TaskInputTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Points user-scope native settings at the temporary directory and sets the organization and
    // application names before any QSettings is made, so the flag never lands in the real user's
    // settings.
    void initTestCase()
    {
        QVERIFY(m_settingsDir.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir.path());
        QCoreApplication::setOrganizationName(u"KestrinTests"_s);
        QCoreApplication::setApplicationName(u"TaskInput"_s);
    }

    // Every test starts with the flag off, whatever the one before left behind.
    void init() { setFlag(false); }

    // ---- The field --------------------------------------------------------

    void keyRouting_data()
    {
        // Each row gives the flag state, the key, the one notification expected, how many submits,
        // and whether focus stays. With the flag off only Return and Enter act, submitting once,
        // and Tab moves to the next field. With it on, Return is routed as the Tab notification,
        // Up, Down and Escape get their own, and nothing submits.
        QTest::addColumn<bool>("flagOn");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("notification"); // empty: none
        QTest::addColumn<int>("submits");
        QTest::addColumn<bool>("focusStays");
        QTest::newRow("Return, off: submits") << false << int(Qt::Key_Return) << QString() << 1 << true;
        QTest::newRow("Enter, off: submits") << false << int(Qt::Key_Enter) << QString() << 1 << true;
        QTest::newRow("Tab, off: next field") << false << int(Qt::Key_Tab) << QString() << 0 << false;
        QTest::newRow("Up, off") << false << int(Qt::Key_Up) << QString() << 0 << true;
        QTest::newRow("Escape, off") << false << int(Qt::Key_Escape) << QString() << 0 << true;
        QTest::newRow("Return, on") << true << int(Qt::Key_Return) << NotificationNames::taskInputTabPressed << 0
                                    << true;
        QTest::newRow("Tab, on") << true << int(Qt::Key_Tab) << NotificationNames::taskInputTabPressed << 0 << true;
        QTest::newRow("Up, on") << true << int(Qt::Key_Up) << NotificationNames::taskInputUpArrow << 0 << true;
        QTest::newRow("Down, on") << true << int(Qt::Key_Down) << NotificationNames::taskInputDownArrow << 0 << true;
        QTest::newRow("Escape, on") << true << int(Qt::Key_Escape) << NotificationNames::taskInputEscape << 0 << true;
        QTest::newRow("a letter, on") << true << int(Qt::Key_A) << QString() << 0 << true;
    }

    void keyRouting()
    {
        QFETCH(bool, flagOn);
        QFETCH(int, key);
        QFETCH(QString, notification);
        QFETCH(int, submits);
        QFETCH(bool, focusStays);
        setFlag(flagOn);
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        int submitted = 0;
        // The submit callback only counts its calls; the edit callback is left empty.
        auto *field = new TaskInputField(u"What's the task?"_s, {}, [&submitted] { ++submitted; }, &window);
        // A plain line edit after the field gives an unrouted Tab somewhere to move focus.
        auto *next = new QLineEdit(&window);
        layout->addWidget(field);
        layout->addWidget(next);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
        field->setText(u"Call"_s);
        // Observing starts only after focus and setText, so only the tested key's notification is
        // recorded.
        RoutedKeys routed(this);
        QTest::keyClick(field, Qt::Key(key));
        QCOMPARE(routed.posted, notification.isEmpty() ? QStringList() : QStringList{notification});
        // Routed key notifications carry no sender object.
        for (QObject *object : std::as_const(routed.objects))
            QCOMPARE(object, nullptr);
        QCOMPARE(submitted, submits);
        QCOMPARE(field->hasFocus(), focusStays);
        // Return never inserts anything.
        QVERIFY(field->text().startsWith(u"Call"_s));
        QVERIFY(!field->text().contains(u'\n'));
    }

    void editsReportTextAndCaret()
    {
        QList<QPair<QString, int>> edits;
        TaskInputField field(u"hint"_s, [&edits](const QString &text, int caret) { edits.append({text, caret}); }, {});
        field.show();
        field.setFocus();
        QTest::keyClicks(&field, u"ab"_s);
        QTest::keyClick(&field, Qt::Key_Left);
        QTest::keyClicks(&field, u"#"_s);
        // Each typed character reports once: "a", "ab", then "#" inserted after the Left arrow
        // gives "a#b" with the caret at 2. Three reports for four keys shows that moving the caret
        // alone reports nothing.
        QCOMPARE(edits.size(), 3);
        QCOMPARE(edits.last(), (QPair<QString, int>(u"a#b"_s, 2)));
    }

    void pushingText()
    {
        int edits = 0;
        TaskInputField field(u"hint"_s, [&edits](const QString &, int) { ++edits; }, {});
        field.show();
        field.setFocus();
        QTRY_VERIFY(field.hasFocus());
        QTest::keyClicks(&field, u"Call #wo"_s);
        // Edits up to here are the typed ones; everything after is pushed by the host.
        const int before = edits;
        field.setCursorPosition(2);
        // The same text: nothing moves.
        field.setTextAndCursor(u"Call #wo"_s, 8);
        QCOMPARE(field.cursorPosition(), 2);
        // Another text: the caret goes where the host says, clamped.
        field.setTextAndCursor(u"Call #Work "_s, 11);
        QCOMPARE(field.cursorPosition(), 11);
        // 40 is past the end of "Hi", so the caret is clamped to its length, 2.
        field.setTextAndCursor(u"Hi"_s, 40);
        QCOMPARE(field.cursorPosition(), 2);
        QCOMPARE(edits, before); // pushes are no edits
    }

    void focusIsAnnounced()
    {
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *other = new QLineEdit(&window);
        auto *field = new TaskInputField(u"hint"_s, {}, {}, &window);
        layout->addWidget(other);
        layout->addWidget(field);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // Focus starts on the other field so the later setFocus is a real change of focus.
        other->setFocus();
        QObject *announced = nullptr;
        const auto connection = NotificationCenter::defaultCenter().addObserver(
            NotificationNames::taskInputFocused, this,
            [&announced](const NotificationCenter::Notification &note) { announced = note.object; });
        field->setFocus();
        // Unlike the routed keys, the focus notification carries the field itself as its object.
        QTRY_COMPARE(announced, field);
        QObject::disconnect(connection);
    }

    // ---- The suggestion list ---------------------------------------------

    void suggestionIndexRules()
    {
        QList<Project> chosen;
        int dismissed = 0;
        QWidget host;
        // The list starts on Work, Homework and Garden at index 0; Tab reaches the chosen callback
        // and Escape the dismissed one.
        auto *list = new ProjectSuggestionsView(
            workProjects(), [&chosen](const Project &p) { chosen << p; }, [&dismissed] { ++dismissed; }, &host);
        host.show();
        // A shown, non-empty list observes keys at once.
        QVERIFY(list->isObservingKeys());
        QCOMPARE(list->selectedIndex(), 0);
        NotificationCenter &center = NotificationCenter::defaultCenter();
        center.post(NotificationNames::taskInputUpArrow);
        QCOMPARE(list->selectedIndex(), 0); // no wrap at the top
        // Three Downs from 0 stop at 2, the last index.
        center.post(NotificationNames::taskInputDownArrow);
        center.post(NotificationNames::taskInputDownArrow);
        center.post(NotificationNames::taskInputDownArrow);
        QCOMPARE(list->selectedIndex(), 2); // no wrap at the bottom
        QVERIFY(list->rowAt(2)->isSelected());
        QVERIFY(!list->rowAt(0)->isSelected());
        // Tab chooses the highlighted row, here Garden.
        center.post(NotificationNames::taskInputTabPressed);
        QCOMPARE(chosen.size(), 1);
        QCOMPARE(chosen.last().name(), u"Garden"_s);

        // A shorter list leaves the highlight past its end: nothing is chosen,
        // and Up walks back one step at a time.
        list->setSuggestions({TaskEditFixtures::project(u"p-work"_s, u"Work"_s)});
        // Index 2 on a one-row list: no row is drawn selected, and the Tab below chooses nothing.
        QCOMPARE(list->selectedIndex(), 2);
        QVERIFY(!list->rowAt(0)->isSelected());
        center.post(NotificationNames::taskInputTabPressed);
        QCOMPARE(chosen.size(), 1);
        // Up steps from 2 to 1 to 0, one at a time rather than jumping to the last row.
        center.post(NotificationNames::taskInputUpArrow);
        QCOMPARE(list->selectedIndex(), 1);
        center.post(NotificationNames::taskInputUpArrow);
        QCOMPARE(list->selectedIndex(), 0);
        center.post(NotificationNames::taskInputTabPressed);
        QCOMPARE(chosen.last().name(), u"Work"_s);

        // Escape calls only the dismiss callback; nothing more is chosen.
        center.post(NotificationNames::taskInputEscape);
        QCOMPARE(dismissed, 1);
        QCOMPARE(chosen.size(), 2);

        // Off screen it hears nothing; back on screen it starts at the top.
        host.hide();
        // Hiding the host stops the observing, so the posts below reach no callback.
        QVERIFY(!list->isObservingKeys());
        center.post(NotificationNames::taskInputTabPressed);
        center.post(NotificationNames::taskInputEscape);
        QCOMPARE(chosen.size(), 2);
        QCOMPARE(dismissed, 1);
        // A fresh list and index 2 are set while the list is hidden; showing it again must put the
        // highlight back on 0.
        list->setSuggestions(workProjects());
        list->setSelectedIndex(2);
        host.show();
        QCOMPARE(list->selectedIndex(), 0);
    }

    void suggestionPointer()
    {
        QList<Project> chosen;
        QWidget host;
        auto *list = new ProjectSuggestionsView(workProjects(), [&chosen](const Project &p) { chosen << p; }, {}, &host);
        host.resize(400, 300);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // Hovering moves the highlight; Return then takes the hovered row.
        QEvent enter(QEvent::Enter);
        // An Enter event sent to row 1 has the same effect as the pointer moving onto it.
        QCoreApplication::sendEvent(list->rowAt(1), &enter);
        QCOMPARE(list->selectedIndex(), 1);
        NotificationCenter::defaultCenter().post(NotificationNames::taskInputTabPressed);
        QCOMPARE(chosen.last().name(), u"Homework"_s);
        // A click takes its row whatever is highlighted.
        list->rowAt(2)->click();
        QCOMPARE(chosen.last().name(), u"Garden"_s);
    }

    void longListsBuildRowsAsNeeded()
    {
        QList<Project> many;
        for (int i = 0; i < 1000; ++i)
            many << TaskEditFixtures::project(u"p%1"_s.arg(i), u"Project %1"_s.arg(i));
        QList<Project> chosen;
        QWidget host;
        auto *list = new ProjectSuggestionsView(many, [&chosen](const Project &p) { chosen << p; }, {}, &host);
        host.show();
        // Fewer than 50 row widgets exist for 1000 projects, yet 40 Downs still reach index 40 and
        // Tab chooses "Project 40", so choosing goes by index, not by the rows built.
        QVERIFY(list->builtRowCount() < 50);
        for (int i = 0; i < 40; ++i)
            NotificationCenter::defaultCenter().post(NotificationNames::taskInputDownArrow);
        QCOMPARE(list->selectedIndex(), 40);
        NotificationCenter::defaultCenter().post(NotificationNames::taskInputTabPressed);
        QCOMPARE(chosen.last().name(), u"Project 40"_s);
    }

    void emptyListRegistersNothing()
    {
        QWidget host;
        // An empty list with no callbacks must not observe keys and must take no height; the Tab
        // posted at the end must reach none of its empty callbacks.
        auto *list = new ProjectSuggestionsView({}, {}, {}, &host);
        host.show();
        QVERIFY(!list->isObservingKeys());
        QCOMPARE(list->sizeHint().height(), 0);
        NotificationCenter::defaultCenter().post(NotificationNames::taskInputTabPressed);
    }

    // ---- The modal --------------------------------------------------------

    void mentionFlow()
    {
        // ModalHarness opens the modal with empty text and the input focused.
        ModalHarness harness(workProjects());
        NewCreateTaskModal &modal = *harness.modal;
        // Typing "#" turns the flag on and shows all three projects; "WO" then narrows them to
        // Work and Homework.
        QTest::keyClicks(modal.inputField(), u"Call #"_s);
        QVERIFY(flag());
        QVERIFY(modal.suggestionsView());
        QCOMPARE(modal.projectSuggestions().size(), 3);
        QTest::keyClicks(modal.inputField(), u"WO"_s);
        QCOMPARE(modal.projectSuggestions().size(), 2);
        // Down and Return choose the second match.
        QTest::keyClick(modal.inputField(), Qt::Key_Down);
        QTest::keyClick(modal.inputField(), Qt::Key_Return);
        // Return takes Homework: the mention becomes "#Homework " with a trailing space, and the
        // caret goes after it at 15, that is 5 for "Call " plus 10 for "#Homework ".
        QCOMPARE(modal.taskText(), u"Call #Homework "_s);
        // The host's copy matches because the modal reports every change through taskTextChanged.
        QCOMPARE(harness.text, u"Call #Homework "_s);
        QCOMPARE(modal.inputField()->cursorPosition(), 15);
        QVERIFY(harness.project && harness.project->id() == u"p-home"_s);
        // Choosing ends the mention, so the flag goes off and the list closes; Return is no longer
        // routed.
        QVERIFY(!flag());
        QTRY_VERIFY(!modal.suggestionsView());
        QCOMPARE(harness.created, 0);

        // Return now creates the task from the host's current text and project.
        QTest::keyClick(modal.inputField(), Qt::Key_Return);
        // The create callback sees the host's text and project as they were at that moment.
        // Afterwards the host's text is cleared and the modal closes.
        QCOMPARE(harness.created, 1);
        QCOMPARE(harness.textAtCreate, u"Call #Homework "_s);
        // No date was given, so the date passed to the callback is empty.
        QVERIFY(!harness.dateAtCreate.has_value());
        QCOMPARE(harness.projectAtCreate->id(), u"p-home"_s);
        QCOMPARE(harness.text, QString());
        QVERIFY(!harness.presented);
    }

    // Down and Up move the highlight where the window shows it: the row
    // highlighted is drawn so, and the one left is drawn plain (not blank).
    void theHighlightShowsWhereItMoves()
    {
        ModalHarness harness(workProjects());
        NewCreateTaskModal &modal = *harness.modal;
        QTest::keyClicks(modal.inputField(), u"#"_s);
        ProjectSuggestionsView *list = modal.suggestionsView();
        QVERIFY(list);
        // The wait allows for row 1 to be built a little after the list appears.
        QTRY_VERIFY(list->rowAt(1));
        QWidget *top = list->rowAt(0);
        QWidget *second = list->rowAt(1);
        // settledFill waits out the list's entrance so the two colours compared are the final
        // ones.
        const QRgb highlighted = settledFill(harness.window, top);
        const QRgb plain = settledFill(harness.window, second);
        QVERIFY(!near(highlighted, plain));

        QTest::keyClick(modal.inputField(), Qt::Key_Down);
        QCOMPARE(list->selectedIndex(), 1);
        // After each move the row may still be fading, so the checks poll until the colours match.
        QTRY_VERIFY(near(shownFill(harness.window, second), highlighted));
        QTRY_VERIFY(near(shownFill(harness.window, top), plain));

        QTest::keyClick(modal.inputField(), Qt::Key_Up);
        QTRY_VERIFY(near(shownFill(harness.window, top), highlighted));
        QTRY_VERIFY(near(shownFill(harness.window, second), plain));
    }

    void spaceEndsTheMention()
    {
        ModalHarness harness(workProjects());
        QTest::keyClicks(harness.modal->inputField(), u"#wo"_s);
        QVERIFY(flag());
        // A space ends the mention even while matches are still listed; turning the flag off gives
        // Return back to submitting.
        QTest::keyClicks(harness.modal->inputField(), u" "_s);
        QVERIFY(!flag());
        QVERIFY(!harness.modal->showProjectSuggestions());
    }

    void unmatchedMentionHoldsReturn()
    {
        ModalHarness harness(workProjects());
        // "#zz" matches nothing, so no list shows, but the flag stays on and Return is still
        // routed as a notification, which creates nothing.
        QTest::keyClicks(harness.modal->inputField(), u"Call #zz"_s);
        QVERIFY(flag());
        QVERIFY(!harness.modal->suggestionsView());
        QTest::keyClick(harness.modal->inputField(), Qt::Key_Return);
        QCOMPARE(harness.created, 0);
        QVERIFY(harness.presented);
        // The space ends the mention and clears the flag, so the next Return creates the task.
        QTest::keyClicks(harness.modal->inputField(), u" now"_s);
        QTest::keyClick(harness.modal->inputField(), Qt::Key_Return);
        QCOMPARE(harness.created, 1);
    }

    void escapeHidesTheListAndKeepsTheFlag()
    {
        ModalHarness harness(workProjects());
        QTest::keyClicks(harness.modal->inputField(), u"Call #w"_s);
        QVERIFY(harness.modal->suggestionsView());
        // Escape with a list showing hides only the list. The flag stays on, so Return still
        // creates nothing and leaves the text as it was.
        QTest::keyClick(harness.modal->inputField(), Qt::Key_Escape);
        QVERIFY(!harness.modal->suggestionsView());
        QVERIFY(flag());
        QTest::keyClick(harness.modal->inputField(), Qt::Key_Return);
        QCOMPARE(harness.created, 0);
        QCOMPARE(harness.modal->taskText(), u"Call #w"_s);
        // Another letter of the same mention brings the list back.
        QTest::keyClicks(harness.modal->inputField(), u"o"_s);
        QVERIFY(harness.modal->suggestionsView());
    }

    void escapeWithoutAListClosesTheModal()
    {
        ModalHarness harness(workProjects());
        QTest::keyClicks(harness.modal->inputField(), u"Call mom"_s);
        // With no mention the flag is off, so Escape reaches the modal, which closes and clears
        // the host's text.
        QTest::keyClick(harness.modal->inputField(), Qt::Key_Escape);
        QVERIFY(!harness.presented);
        QCOMPARE(harness.text, QString());
        QCOMPARE(harness.created, 0);
    }

    void blankTextCreatesNothing()
    {
        ModalHarness harness(workProjects());
        // Text made only of spaces counts as blank: Return neither creates nor closes the modal.
        QTest::keyClicks(harness.modal->inputField(), u"   "_s);
        QTest::keyClick(harness.modal->inputField(), Qt::Key_Return);
        QCOMPARE(harness.created, 0);
        QVERIFY(harness.presented);
    }

    // The text stays with the host for the next opening; the list closes.
    void clickBesideThePanelKeepsTheText()
    {
        ModalHarness harness(workProjects());
        QTest::keyClicks(harness.modal->inputField(), u"Call #w"_s);
        QVERIFY(harness.modal->suggestionsView());
        // Point (5, 5) is near the window's top-left corner, beside the panel; the modal closes
        // without creating anything.
        QTest::mouseClick(harness.modal.get(), Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(harness.text, u"Call #w"_s);
        QVERIFY(!harness.presented);
        QVERIFY(!harness.modal->suggestionsView());
        QCOMPARE(harness.created, 0);
    }

    // Mended: a flag left set by an earlier modal (closed while a mention
    // was typed) swallowed the first Return on a chip's text.
    void openingClearsALeftoverFlag()
    {
        // Set before the modal is built, as a modal closed during a mention could have left it.
        setFlag(true);
        ModalHarness harness(workProjects(), u"Send email "_s);
        // Opening turns the flag off, so the first Return creates from the start text with its
        // trailing space kept.
        QVERIFY(!flag());
        QTest::keyClick(harness.modal->inputField(), Qt::Key_Return);
        QCOMPARE(harness.created, 1);
        QCOMPARE(harness.textAtCreate, u"Send email "_s);
    }

private:
    // A pixel of the row's fill as the window shows it, between its name and its check mark.
    static QRgb shownFill(QWidget &window, QWidget *row)
    {
        // Samples at three quarters of the row's width and half its height, mapped into window
        // coordinates, as a single 1x1 screen grab.
        const QPoint at = row->mapTo(&window, QPoint(row->width() * 3 / 4, row->height() / 2));
        const QImage shown = window.screen()->grabWindow(window.winId(), at.x(), at.y(), 1, 1).toImage();
        // A failed grab yields 0 instead of a pixel.
        return shown.isNull() ? 0 : shown.pixel(0, 0);
    }

    // The fill once the list's entrance and the row's fade have ended: the
    // same for a good while.
    static QRgb settledFill(QWidget &window, QWidget *row)
    {
        // Polls the pixel and restarts a timer whenever it changes; it returns once the colour has
        // held for 400 ms, or after at most 10 seconds of polling.
        QRgb last = shownFill(window, row);
        QElapsedTimer steady;
        steady.start();
        // Unsettled after the wait, the last fill is still the best answer.
        (void)QTest::qWaitFor([&] {
            const QRgb now = shownFill(window, row);
            if (now != last)
                steady.restart();
            last = now;
            return steady.elapsed() >= 400;
        }, 10'000);
        return last;
    }

    // Equal but for the rounding of a blend.
    static bool near(QRgb a, QRgb b)
    {
        // Each channel may differ by up to 3: a red of 0x80 against 0x83 counts as near, against
        // 0x84 it does not. Alpha is not compared.
        return std::abs(qRed(a) - qRed(b)) <= 3 && std::abs(qGreen(a) - qGreen(b)) <= 3
            && std::abs(qBlue(a) - qBlue(b)) <= 3;
    }

    // A host that keeps its own copies, as the task screen does.
    struct ModalHarness
    {
        // Builds the modal in a 600x400 window with the start text, an empty second string, no
        // date and the projects. The create callback copies text, project and date at call time,
        // so anything the modal does afterwards cannot change what was recorded. The three signal
        // connections keep text, project and presented in step with the modal.
        explicit ModalHarness(const QList<Project> &projects, const QString &startText = QString())
            : text(startText)
        {
            window.resize(600, 400);
            modal = std::make_unique<NewCreateTaskModal>(
                text, QString(), std::nullopt, projects,
                [this](std::optional<QDateTime> date) {
                    ++created;
                    textAtCreate = text;
                    projectAtCreate = project;
                    dateAtCreate = date;
                },
                &window);
            QObject::connect(modal.get(), &NewCreateTaskModal::taskTextChanged, &window,
                             [this](const QString &t) { text = t; });
            QObject::connect(modal.get(), &NewCreateTaskModal::selectedProjectChanged, &window,
                             [this](const std::optional<Project> &p) { project = p; });
            QObject::connect(modal.get(), &NewCreateTaskModal::isPresentedChanged, &window,
                             [this](bool shown) { presented = shown; });
            window.show();
            QVERIFY(QTest::qWaitForWindowActive(&window));
            // Focus is given and confirmed, then the caret moves to the end of any start text so
            // that typing appends to it.
            modal->focusInput();
            QTRY_VERIFY(modal->inputField()->hasFocus());
            modal->inputField()->setCursorPosition(int(text.size()));
        }

        QWidget window;
        std::unique_ptr<NewCreateTaskModal> modal;
        QString text;
        std::optional<Project> project;
        // Starts true and changes only through isPresentedChanged.
        bool presented = true;
        int created = 0;
        QString textAtCreate;
        std::optional<Project> projectAtCreate;
        std::optional<QDateTime> dateAtCreate;
    };

    // Holds the settings for the whole run and is removed along with the test object.
    QTemporaryDir m_settingsDir;
};

QTEST_MAIN(TaskInputTests)
#include "TaskInputTests.moc"
