#include "../../AppsFixture.h"

#include "Features/Apps/Models/AppsGridModel.h"
#include "Features/Apps/Views/AppDetailView.h"
#include "Features/Apps/Views/AppsGridView.h"

#include "LayoutAudit.h"

#include <QHBoxLayout>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>

using namespace Qt::StringLiterals;

// The store as it is seen at twice the scale on a 1600 x 1000 screen
// (800 x 500 points, less the sidebar): the grid and an app's page lay
// nothing outside its parent or the screen, and cut no text without an
// ellipsis.
class StoreScaleTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_fixture.start());
        QCOMPARE(QGuiApplication::primaryScreen()->devicePixelRatio(), 2.0);
        m_fixture.serveApps({{u"id-slack"_s, u"slack"_s, u"Slack"_s, false, {}},
                             {u"id-cal"_s, u"google_calendar"_s, u"Google Calendar and Meeting Scheduler"_s, false, {}},
                             {u"id-gmail"_s, u"gmail"_s, u"Gmail"_s, true, {}},
                             {u"id-todoist"_s, u"todoist"_s, u"Todoist"_s, false, {}}});
    }

    void init()
    {
        m_store = m_fixture.makeStore();
        // As the main window shows it: the sidebar's 240 points, the store beside it.
        m_window = std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint);
        auto *row = new QHBoxLayout(m_window.get());
        row->setContentsMargins(0, 0, 0, 0);
        auto *sidebar = new QWidget(m_window.get());
        sidebar->setFixedWidth(240);
        row->addWidget(sidebar);
        m_view = new AppsGridView(m_store.get(), m_fixture.extensions(), m_window.get());
        row->addWidget(m_view, 1);
        m_window->setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        QTRY_VERIFY(!m_view->model().isLoading());
        QTRY_COMPARE(m_view->visibleTiles().size(), 4);
    }

    void cleanup()
    {
        m_window.reset();
        m_store.reset();
    }

    void gridFits() { expectNoFaults(); }

    void appPageFits_data()
    {
        QTest::addColumn<QString>("appId");
        QTest::newRow("to connect, a long name") << u"id-cal"_s;
        QTest::newRow("connected") << u"id-gmail"_s;
    }
    void appPageFits()
    {
        QFETCH(QString, appId);
        m_view->model().selectApp(appId);
        QTRY_VERIFY(m_view->detailView() && m_view->detailView()->isVisible());
        if (!QTest::qWaitFor([this] { return faults().isEmpty(); }, 3000))
            expectNoFaults();
    }

private:
    // The grid and the page scroll by the wheel and the keys with their bars
    // hidden: a control cut at their top or bottom edge is one scrolled to.
    QStringList faults() const
    {
        static const QRegularExpression cutByAScroller(
            uR"((-?\d+),-?\d+ (\d+)x\d+ reaches outside \S*/QScrollArea#(appsGridScrollArea|appDetailScrollArea)/QWidget#qt_scrollarea_viewport \(0,0 (\d+)x\d+\)$)"_s);
        QStringList found = LayoutAudit::faults(m_window.get());
        found.removeIf([](const QString &fault) {
            const QRegularExpressionMatch match = cutByAScroller.match(fault);
            return match.hasMatch() && match.captured(1).toInt() >= 0
                && match.captured(1).toInt() + match.captured(2).toInt() <= match.captured(4).toInt();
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

    AppsFixture m_fixture;
    std::unique_ptr<AppState> m_store;
    std::unique_ptr<QWidget> m_window;
    AppsGridView *m_view = nullptr;
};

QTEST_MAIN(StoreScaleTests)
#include "StoreScaleTests.moc"
