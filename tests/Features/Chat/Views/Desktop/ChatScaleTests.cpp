#include "AppStateFixture.h"
#include "SignedInAccount.h"

#include "API/Database/SupabaseService.h"
#include "AppState/AppState.h"
#include "Features/Chat/Views/ChatInputBar.h"
#include "Features/Chat/Views/ChatView.h"

#include "LayoutAudit.h"

#include <QHBoxLayout>
#include <QScreen>
#include <QTest>
#include <QTextEdit>

using namespace Qt::StringLiterals;

// The chat screen as it is seen at twice the scale on a 1600 x 1000 screen
// (800 x 500 points, less the sidebar): the composer's field is as high as
// its text and placeholder, nothing lies outside its parent or the screen.
class ChatScaleTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_fixture.start());
        QVERIFY(m_account.start());
        QCOMPARE(QGuiApplication::primaryScreen()->devicePixelRatio(), 2.0);
        m_fixture.backend().on("GET", u"/sse/stream"_s, FakeBackend::Reply::eventStream({": connected\n\n"}));
    }

    void composerFits_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::newRow("placeholder") << QString();
        QTest::newRow("a line") << u"What is on my calendar tomorrow?"_s;
        QTest::newRow("several lines")
            << u"Plan the week: the board meeting on Tuesday, the offsite on Thursday, and the report for Friday"_s;
    }
    void composerFits()
    {
        QFETCH(QString, typed);
        AppState::Services services;
        services.account = &m_account.service();
        std::unique_ptr<AppState> store = m_fixture.makeStore(services);
        QWidget window(nullptr, Qt::FramelessWindowHint);
        auto *row = new QHBoxLayout(&window);
        row->setContentsMargins(0, 0, 0, 0);
        auto *sidebar = new QWidget(&window);
        sidebar->setFixedWidth(240);
        row->addWidget(sidebar);
        auto *view = new ChatView(*store, std::nullopt, false, QString(), {}, &window);
        row->addWidget(view, 1);
        window.setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *field = view->findChild<ChatInputBar *>()->findChild<QTextEdit *>();
        QVERIFY(field);
        if (!typed.isEmpty())
            QTest::keyClicks(field, typed);
        // The text's lines and the document's margins all show.
        const int needed = int(field->document()->size().height());
        QTRY_VERIFY2(field->viewport()->height() >= std::min(needed, ChatInputBar::maximumFieldHeight - 2),
                     qPrintable(u"%1 of %2"_s.arg(field->viewport()->height()).arg(needed)));
        // The bar grows to its field with the screen's next layout pass.
        (void)QTest::qWaitFor([&window] { return LayoutAudit::faults(&window).isEmpty(); }, 3000);
        const QStringList faults = LayoutAudit::faults(&window);
        for (const QString &fault : faults)
            qWarning().noquote() << fault;
        QVERIFY2(faults.isEmpty(), qPrintable(u"%1 faults"_s.arg(faults.size())));
        delete view;
        store.reset();
        m_fixture.backend().closeStreams();
    }

private:
    AppStateFixture m_fixture;
    SignedInAccount m_account;
};

QTEST_MAIN(ChatScaleTests)
#include "ChatScaleTests.moc"
