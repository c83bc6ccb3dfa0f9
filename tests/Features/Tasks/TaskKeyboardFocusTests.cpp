#include "TaskScreenFixture.h"

#include "Features/Tasks/TaskScreenState.h"
#include "Features/Tasks/Views/TaskListCanvas.h"
#include "Features/Tasks/Views/TaskView.h"
#include "UI/DesignSystem/FocusRing.h"
#include "UI/DesignSystem/KestrinTheme.h"

#include <QApplication>
#include <QImage>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace TaskFixtures;

// The task screen from the keyboard alone: every Tab stop shows that it has
// the focus, in the program's ring.
class TaskKeyboardFocusTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_fixture.start());
        QVERIFY(FocusRing::install());
    }

    void everyTabStopShowsTheRing()
    {
        FakeBackend &backend = m_fixture.backend();
        backend.on("GET", u"/sse/stream"_s, FakeBackend::Reply::eventStream({": connected\n\n"}));
        backend.on("GET", u"/projects"_s, FakeBackend::Reply::json(200, projectListBody({project(u"p1"_s, u"Inbox"_s)})));
        backend.on("GET", taskListPath,
                   FakeBackend::Reply::json(200, taskListBody({task(u"a"_s, u"not_started"_s, u"p1"_s, u"Write report"_s,
                                                                    u"2025-01-03T00:00:00Z"_s)})));
        std::unique_ptr<AppState> store = m_fixture.makeStore();
        TaskView view(*store, m_fixture.account());
        view.resize(1000, 700);
        view.show();
        QVERIFY(QTest::qWaitForWindowActive(&view));
        QTRY_VERIFY(!view.state().isLoading());
        view.listCanvas()->rebuildNow();

        QWidget *first = view.nextInFocusChain();
        while (first != &view && !(first->focusPolicy() & Qt::TabFocus && first->isVisible()))
            first = first->nextInFocusChain();
        QVERIFY(first != &view);
        first->setFocus(Qt::TabFocusReason);

        QList<QWidget *> stops;
        for (QWidget *focused = QApplication::focusWidget(); focused && !stops.contains(focused);
             focused = QApplication::focusWidget()) {
            stops.append(focused);
            const QString name = QString::fromLatin1(focused->metaObject()->className()) + u' ' + focused->objectName();
            QVERIFY2(FocusRing::installed()->target() == focused, qPrintable(u"no ring on "_s + name));
            const QRect ring = FocusRing::installed()->ringRect();
            QVERIFY2(ring.intersects(QRect(focused->mapTo(&view, QPoint()), focused->size())),
                     qPrintable(u"ring away from "_s + name));
            const QImage shot = view.grab().toImage();
            const QColor seen = shot.pixelColor(ring.left() + 1, ring.center().y());
            const QColor accent = KestrinTheme::kestrinRosePrimary();
            QVERIFY2(std::abs(seen.red() - accent.red()) < 40 && std::abs(seen.green() - accent.green()) < 40
                         && std::abs(seen.blue() - accent.blue()) < 40,
                     qPrintable(name + u" shows "_s + seen.name()));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        QVERIFY2(stops.size() >= 2, qPrintable(QString::number(stops.size())));
        store.reset();
        m_fixture.backend().closeStreams();
    }

private:
    TaskScreenFixture m_fixture;
};

QTEST_MAIN(TaskKeyboardFocusTests)
#include "TaskKeyboardFocusTests.moc"
