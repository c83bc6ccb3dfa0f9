#include "../TaskScreenFixture.h"

#include "Features/Tasks/TaskScreenState.h"
#include "Features/Tasks/Views/ModernTaskRow.h"
#include "Features/Tasks/Views/TaskCreationBar.h"
#include "Features/Tasks/Views/TaskDetailView.h"
#include "Features/Tasks/Views/SuggestionChipWithIcon.h"
#include "Features/Tasks/Views/TaskListCanvas.h"
#include "Features/Tasks/Views/TaskSuggestionsRow.h"
#include "Features/Tasks/Views/TaskView.h"

#include "LayoutAudit.h"

#include <QHBoxLayout>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace TaskFixtures;

// The task screen as it is seen at twice the scale on a 1600 x 1000 screen
// (800 x 500 points, less the panel): whatever does not fit is cut with an
// ellipsis, nothing lies outside its parent or the screen, no field is
// lower than its text.
class TaskScreenScaleTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_fixture.start());
        QCOMPARE(QGuiApplication::primaryScreen()->devicePixelRatio(), 2.0);
    }

    void init()
    {
        FakeBackend &backend = m_fixture.backend();
        backend.on("GET", u"/sse/stream"_s, FakeBackend::Reply::eventStream({": connected\n\n"}));
        backend.on("GET", u"/projects"_s,
                   FakeBackend::Reply::json(200, projectListBody({project(u"p1"_s, u"Home & Garden"_s),
                                                                  project(u"p2"_s, u"Quarterly Planning"_s, true)})));
        // Scheduled for tomorrow evening, the longest of the badge's short forms.
        const QDateTime evening(QDate::currentDate().addDays(1), QTime(19, 45));
        QList<TaskItem> tasks;
        for (int i = 0; i < 6; ++i) {
            tasks.append(TaskItem(u"t%1"_s.arg(i), u"user-1"_s, u"Water the plants in the back garden %1"_s.arg(i),
                                  u"Both beds, and the pots by the door"_s, u"2025-01-03T00:00:00Z"_s,
                                  TaskItem::TaskStatus::notStarted, u"work"_s, QList<SubTask>{}, false, std::nullopt,
                                  evening.toUTC().toString(Qt::ISODate), i < 3 ? u"p1"_s : u"p2"_s, u"manual"_s));
        }
        backend.on("GET", taskListPath, FakeBackend::Reply::json(200, taskListBody(tasks)));
        m_store = m_fixture.makeStore();
        m_store->startSSEConnection(m_fixture.storeFixture().server().baseUrl());

        // As the main window shows it, over the whole of the screen's room:
        // the sidebar's 240 points, the screen beside it.
        m_window = std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint);
        auto *row = new QHBoxLayout(m_window.get());
        row->setContentsMargins(0, 0, 0, 0);
        auto *sidebar = new QWidget(m_window.get());
        sidebar->setFixedWidth(240);
        row->addWidget(sidebar);
        m_view = new TaskView(*m_store, m_fixture.account(), {}, m_window.get());
        row->addWidget(m_view, 1);
        m_window->setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        QTRY_VERIFY(!m_view->state().isLoading());
        QTRY_COMPARE(m_store->projects().size(), 2);
        m_view->listCanvas()->rebuildNow();
    }

    void cleanup()
    {
        m_window.reset();
        m_store.reset();
        m_fixture.backend().closeStreams();
    }

    void listAndCreationBarFit()
    {
        QVERIFY(m_view->creationBar()->isVisible());
        QTRY_COMPARE(suggestionsShown(), 4);
        expectNoFaults();
    }

    void detailPanelAndTheListBesideItFit()
    {
        auto *first = static_cast<ModernTaskRow *>(m_view->listCanvas()->builtRows().first());
        QTest::mouseClick(first->card(), Qt::LeftButton, {}, first->card()->rect().center());
        QTRY_VERIFY(m_view->detailView() && m_view->detailView()->isVisible());
        // The suggestions are built anew for the narrower list, and shown a turn later.
        QTRY_VERIFY(suggestionsShown() == 3);
        // The panel's entrance and the list's relayout to its new width: a
        // fault that stays once they are done is reported.
        if (!QTest::qWaitFor([this] { return faults().isEmpty(); }, 5000))
            expectNoFaults();
    }

private:
    int suggestionsShown() const
    {
        const QList<SuggestionChipWithIcon *> chips = m_view->suggestionsRow()->findChildren<SuggestionChipWithIcon *>();
        return int(std::count_if(chips.begin(), chips.end(), [](const QWidget *chip) { return chip->isVisible(); }));
    }

    // The list scrolls by the wheel and the keys with its bar hidden: a row
    // cut at its top or bottom edge is one the user scrolls to.
    QStringList faults() const
    {
        static const QRegularExpression cutByTheList(
            uR"((-?\d+),-?\d+ (\d+)x\d+ reaches outside \S*/TaskListCanvas#TaskListCanvas/QWidget#qt_scrollarea_viewport \(0,0 (\d+)x\d+\)$)"_s);
        QStringList found = LayoutAudit::faults(m_window.get());
        found.removeIf([](const QString &fault) {
            const QRegularExpressionMatch match = cutByTheList.match(fault);
            return match.hasMatch() && match.captured(1).toInt() >= 0
                && match.captured(1).toInt() + match.captured(2).toInt() <= match.captured(3).toInt();
        });
        return found;
    }

    void expectNoFaults()
    {
        const QStringList found = faults();
        for (const QString &fault : found)
            qWarning().noquote() << fault;
        QVERIFY2(found.isEmpty(), qPrintable(u"%1 faults"_s.arg(found.size())));
    }

    TaskScreenFixture m_fixture;
    std::unique_ptr<AppState> m_store;
    std::unique_ptr<QWidget> m_window;
    TaskView *m_view = nullptr;
};

QTEST_MAIN(TaskScreenScaleTests)
#include "TaskScreenScaleTests.moc"
