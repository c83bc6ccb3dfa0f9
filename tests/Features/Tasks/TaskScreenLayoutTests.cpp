#include "TaskScreenFixture.h"

#include "Features/Tasks/TaskScreenState.h"
#include "Features/Tasks/Views/ModernTaskRow.h"
#include "Features/Tasks/Views/NewCreateTaskModal.h"
#include "Features/Tasks/Views/TaskContentView.h"
#include "Features/Tasks/Views/TaskCreationBar.h"
#include "Features/Chat/Views/ChatInputBar.h"
#include "Features/Tasks/Views/TaskDetailView.h"
#include "Features/Tasks/Views/TaskInputField.h"
#include "Features/Tasks/Views/TaskListCanvas.h"
#include "Features/Tasks/Views/TaskStatusCircle.h"
#include "Features/Tasks/Views/TaskView.h"
#include "UI/DesignSystem/KestrinTheme.h"

#include <QLabel>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>

using namespace Qt::StringLiterals;
using namespace TaskFixtures;

// What the task screen looks like as the user works it: rows laid out for
// the width they get as the detail panel opens and closes, and the new-task
// window over the list.
class TaskScreenLayoutTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_fixture.start()); }

    void init()
    {
        FakeBackend &backend = m_fixture.backend();
        backend.clearRequests();
        backend.on("GET", u"/sse/stream"_s, FakeBackend::Reply::eventStream({": connected\n\n"}));
        backend.on("GET", u"/projects"_s, FakeBackend::Reply::json(200, projectListBody({project(u"p1"_s, u"Inbox"_s)})));
        QList<TaskItem> tasks;
        for (int i = 0; i < 12; ++i) {
            tasks.append(task(u"t%1"_s.arg(i), u"not_started"_s, u"p1"_s,
                              u"Write the quarterly report for the board with every figure checked twice %1"_s.arg(i),
                              u"2025-01-%1T00:00:00Z"_s.arg(20 - i, 2, 10, QChar(u'0')), u"-"_s,
                              u"Numbers from finance, the summary from last year"_s));
        }
        backend.on("GET", taskListPath, FakeBackend::Reply::json(200, taskListBody(tasks)));
        m_store = m_fixture.makeStore();
        m_store->startSSEConnection(m_fixture.storeFixture().server().baseUrl());
        m_view = std::make_unique<TaskView>(*m_store, m_fixture.account());
        m_view->resize(1000, 700);
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
        QTRY_VERIFY(!m_view->state().isLoading());
        QTRY_COMPARE(m_store->projects().size(), 1);
        QTRY_VERIFY(rows().size() > 4);
    }

    void cleanup()
    {
        m_view.reset();
        m_store.reset();
        m_fixture.backend().closeStreams();
    }

    // Mended: rows kept the height measured at the width they were built
    // at, before the list took its new width: with the panel open a wrapped
    // title ran into the description; after it closed rows kept a gap.
    void rowsFitTheirWidthAsThePanelOpensAndCloses()
    {
        QVERIFY(rowsAreLaidOut());
        const int wideWidth = rows().first()->width();

        ModernTaskRow *first = rows().first();
        QTest::mouseClick(first->card(), Qt::LeftButton, {}, first->card()->rect().center());
        QTRY_VERIFY(m_view->detailView() && m_view->detailView()->isVisible());
        QTRY_VERIFY(!rows().isEmpty() && rows().first()->width() < wideWidth);
        QTRY_VERIFY(rowsAreLaidOut());

        QTest::mouseClick(m_view->detailView()->closeButton(), Qt::LeftButton);
        QTRY_VERIFY(!m_view->state().isDetailPanelVisible());
        QTRY_COMPARE(rows().first()->width(), wideWidth);
        QTRY_VERIFY(rowsAreLaidOut());
        for (ModernTaskRow *row : rows())
            QVERIFY(row->statusCircle()->isVisible());
    }

    // Mended: in a narrow window (a small screen, or 2x scale) the list's
    // content squeezed the panel until its chat field was a sliver.
    void narrowWindowLeavesThePanelsChatFieldRoom()
    {
        m_view->resize(560, 700);
        ModernTaskRow *first = rows().first();
        QTest::mouseClick(first->card(), Qt::LeftButton, {}, first->card()->rect().center());
        QTRY_VERIFY(m_view->detailView() && m_view->detailView()->isVisible());
        auto *bar = m_view->detailView()->findChild<ChatInputBar *>();
        QVERIFY(bar);
        auto *field = bar->findChild<QTextEdit *>();
        QVERIFY(field);
        QTRY_VERIFY2(field->width() >= 120, qPrintable(QString::number(field->width())));
        QVERIFY(m_view->detailView()->width() <= m_view->width());
    }

    // The window is opaque where the user types: no row shows through it.
    void newTaskWindowHidesTheListBehindIt()
    {
        NewCreateTaskModal *modal = openModal();
        QVERIFY(modal);
        const QRect panel = modal->panelRect();
        QVERIFY(panel.contains(modal->pill()->geometry()));
        const QRect area(modal->mapTo(m_view.get(), panel.topLeft()), panel.size());
        // Rows lie behind the panel: without the window that area is not plain.
        modal->hide();
        QVERIFY(distinctColours(m_view->grab(area).toImage()) > 1);
        modal->show();
        const QImage covered = m_view->grab(area).toImage();
        // Around the pill: the panel's colour only (its rounded corners aside).
        const QRect pill = modal->pill()->geometry().translated(-panel.topLeft());
        const QRgb expected = KestrinTheme::kestrinMarvoBlack().rgb() & 0xffffff;
        const int corner = 16;
        for (int y = 2; y < covered.height() - 2; ++y) {
            for (int x = 2; x < covered.width() - 2; ++x) {
                const bool inCorner = (x < corner || x >= covered.width() - corner)
                    && (y < corner || y >= covered.height() - corner);
                if (pill.contains(x, y) || inCorner)
                    continue;
                QCOMPARE(covered.pixel(x, y) & 0xffffff, expected);
            }
        }
    }

    // The pill stays where it is as the "#" list opens and closes.
    void newTaskWindowStaysInPlace()
    {
        NewCreateTaskModal *modal = openModal();
        QVERIFY(modal);
        const QRect before = pillOnScreen(modal);
        QTest::keyClicks(modal->inputField(), u"Call #"_s);
        QTRY_VERIFY(modal->suggestionsView() && modal->suggestionsView()->isVisible());
        QCOMPARE(pillOnScreen(modal), before);
        QVERIFY(modal->panelRect().contains(modal->suggestionsView()->parentWidget()->geometry()));
        QTest::keyClick(modal->inputField(), Qt::Key_Backspace);
        QTRY_VERIFY(!modal->suggestionsView());
        QCOMPARE(pillOnScreen(modal), before);
    }

    // A click beside the window closes it; the next opening has the text back.
    void clickOutsideKeepsTheText()
    {
        NewCreateTaskModal *modal = openModal();
        QVERIFY(modal);
        QTest::keyClicks(modal->inputField(), u"Buy milk"_s);
        QTest::mouseClick(modal, Qt::LeftButton, {}, QPoint(5, 5));
        QTRY_VERIFY(!m_view->createModal());
        modal = openModal();
        QVERIFY(modal);
        QCOMPARE(modal->inputField()->text(), u"Buy milk"_s);
        QCOMPARE(modal->taskText(), u"Buy milk"_s);
    }

private:
    QList<ModernTaskRow *> rows() const
    {
        QList<ModernTaskRow *> shown;
        for (QWidget *widget : m_view->listCanvas()->builtRows()) {
            if (widget->isVisible() && widget->geometry().intersects(m_view->listCanvas()->viewport()->rect()))
                shown.append(static_cast<ModernTaskRow *>(widget));
        }
        return shown;
    }

    // Every row in view is exactly as tall as its width needs (a stale
    // height squashes it or leaves a gap), and its title and
    // description lie apart inside it.
    bool rowsAreLaidOut() const
    {
        const QList<ModernTaskRow *> shown = rows();
        if (shown.isEmpty())
            return false;
        for (ModernTaskRow *row : shown) {
            if (row->height() != row->heightForWidth(row->width()))
                return false;
            const TaskContentView *content = row->contentView();
            const QRect title(content->titleLabel()->mapTo(row, QPoint(0, 0)), content->titleLabel()->size());
            const QRect description(content->descriptionLabel()->mapTo(row, QPoint(0, 0)),
                                    content->descriptionLabel()->size());
            if (!content->descriptionLabel()->isVisible() || title.intersects(description)
                || !row->rect().contains(description) || title.height() < content->titleLabel()->heightForWidth(title.width()))
                return false;
        }
        return true;
    }

    NewCreateTaskModal *openModal()
    {
        QTest::mouseClick(m_view->creationBar()->plusButton(), Qt::LeftButton);
        if (!QTest::qWaitFor([this] { return m_view->createModal() && m_view->createModal()->isVisible(); }))
            return nullptr;
        return m_view->createModal();
    }

    QRect pillOnScreen(NewCreateTaskModal *modal) const
    {
        return QRect(modal->pill()->mapTo(m_view.get(), QPoint(0, 0)), modal->pill()->size());
    }

    static int distinctColours(const QImage &image)
    {
        QSet<QRgb> seen;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                seen.insert(image.pixel(x, y));
        return int(seen.size());
    }

    TaskScreenFixture m_fixture;
    std::unique_ptr<AppState> m_store;
    std::unique_ptr<TaskView> m_view;
};

QTEST_MAIN(TaskScreenLayoutTests)
#include "TaskScreenLayoutTests.moc"
