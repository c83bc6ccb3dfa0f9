/*
 * Tests the feedback sheet against a fake backend that accepts POST /feedback by default, with a
 * fresh set of manual timers per test. The sheet's focus and close delays therefore pass only when
 * a test advances those timers. init shows a new sheet for every test, and cleanup deletes the
 * view before the timers it was given. Tests find the sheet's parts by object name, type or click
 * into them, and then check the backend's request log, the visible answer line, the captured log
 * lines and the count of dismiss calls.
 */
#include "AccountServiceFixture.h"
#include "LogCapture.h"
#include "ManualTimers.h"
#include "OpenedLinks.h"
#include "ScopedEnv.h"

#include "Features/Settings/Views/FeedbackView.h"

#include <QJsonObject>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QVariantAnimation>
#include <QLabel>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// The feedback sheet sends the trimmed text, reports the outcome on the
// card, and closes itself 2 s after a success on a clock of its own.
class FeedbackViewTests : public QObject
{
    Q_OBJECT

private:
    AccountServiceFixture m_fixture;
    // Held by pointer so init can make a fresh set and cleanup can drop it after the view that
    // uses it.
    std::unique_ptr<ManualTimers> m_timers;
    std::unique_ptr<FeedbackView> m_view;
    int m_dismissals = 0;

    // Finds a descendant of the sheet by type and object name, or null when there is none.
    template<typename T>
    T *child(const QString &name) const
    {
        return m_view->findChild<T *>(name);
    }
    QPlainTextEdit *editor() const { return child<QPlainTextEdit>(u"feedbackEditor"_s); }
    QPushButton *sendButton() const { return child<QPushButton>(u"feedbackSendButton"_s); }
    // Reads isHidden rather than isVisible, so the answer depends only on the line's own hidden
    // flag.
    bool lineShown(const QString &name) const { return !child<QWidget>(name)->isHidden(); }

    void showSheet()
    {
        m_view = std::make_unique<FeedbackView>(m_fixture.service(), [this] { ++m_dismissals; }, nullptr,
                                                m_timers->factory());
        m_view->resize(800, 600);
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
    }

    void send(const QString &text)
    {
        editor()->setPlainText(text);
        // The button must be enabled first, which needs non-blank text.
        QVERIFY(sendButton()->isEnabled());
        QTest::mouseClick(sendButton(), Qt::LeftButton);
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_fixture.start()); }

    void init()
    {
        m_fixture.backend().clearRequests();
        // Every test starts with a successful reply; the failure and fade tests register their
        // own.
        m_fixture.backend().on("POST", u"/feedback"_s, FakeBackend::Reply::json(200, R"({"success":true})"));
        m_timers = std::make_unique<ManualTimers>();
        m_dismissals = 0;
        showSheet();
    }

    void cleanup()
    {
        m_view.reset();
        m_timers.reset();
    }

    void editorIsFocusedShortlyAfterShowing()
    {
        // One millisecond short of focusDelay the editor has no focus; the last millisecond gives
        // it focus.
        m_timers->advance(FeedbackView::focusDelay - std::chrono::milliseconds(1));
        QVERIFY(m_view->focusWidget() != editor());
        m_timers->advance(std::chrono::milliseconds(1));
        QCOMPARE(m_view->focusWidget(), editor());
    }

    // Tab leaves the editor for the sheet's buttons instead of typing a tab.
    void tabLeavesTheEditor()
    {
        m_timers->advance(FeedbackView::focusDelay);
        QCOMPARE(m_view->focusWidget(), editor());
        QTest::keyClicks(editor(), u"Works well"_s);
        // Tab moves focus out and leaves the text unchanged; Shift+Backtab from wherever focus
        // went brings it back to the editor.
        QTest::keyClick(editor(), Qt::Key_Tab);
        QVERIFY(m_view->focusWidget() != editor());
        QCOMPARE(editor()->toPlainText(), u"Works well"_s);
        QTest::keyClick(m_view->focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(m_view->focusWidget(), editor());
    }

    void sentTextIsTrimmedAndTheSheetClosesTwoSecondsLater()
    {
        LogCapture capture;
        // Over 50 characters, so the debug line gets cut; the inner double space and newline must
        // survive trimming.
        const QString longText = u"Inner  spaces stay. "_s + QString(60, u'x') + u"\nand lines too."_s;
        // Only the leading whitespace and the trailing blank lines wrapped around longText should
        // be trimmed away.
        send(u"  \n\t"_s + longText + u" \n\n"_s);
        QVERIFY(m_view->isSubmitting());
        QVERIFY(!sendButton()->isEnabled());

        QTRY_VERIFY(lineShown(u"feedbackSuccessLine"_s));
        QVERIFY(!lineShown(u"feedbackErrorLine"_s));
        const auto sent = m_fixture.backend().requestsTo(u"/feedback"_s);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().method, QByteArray("POST"));
        // The body has a fixed subject and priority, with the trimmed text as the message.
        QCOMPARE(sent.first().jsonBody(), (QJsonObject{{u"subject"_s, u"User Feedback"_s},
                                                       {u"message"_s, longText},
                                                       {u"priority"_s, u"normal"_s}}));
        // After success the editor is cleared, and the button stays disabled because empty text
        // cannot be sent.
        QVERIFY(editor()->toPlainText().isEmpty());
        QVERIFY(!sendButton()->isEnabled());
        // The words go to debug lines only, cut to 50 characters.
        QCOMPARE(capture.count(Logger::Level::Debug, Logger::Category::UI,
                               u"Submitting feedback: "_s + longText.left(50) + u"..."_s),
                 1);
        // No info line carries any of the text.
        QVERIFY(capture.messages(Logger::Level::Info, Logger::Category::UI).filter(u"Inner"_s).isEmpty());

        // The close fires exactly at closeDelay and not a millisecond earlier.
        m_timers->advance(FeedbackView::closeDelay - 1ms);
        QCOMPARE(m_dismissals, 0);
        m_timers->advance(1ms);
        QCOMPARE(m_dismissals, 1);
    }

    void pendingCloseDiesWithTheSheet()
    {
        send(u"Thanks"_s);
        QTRY_VERIFY(lineShown(u"feedbackSuccessLine"_s));
        // Destroying the view leaves no active timer, so advancing past closeDelay calls nothing.
        m_view.reset();
        QCOMPARE(m_timers->activeCount(), 0);
        m_timers->advance(FeedbackView::closeDelay);
        QCOMPARE(m_dismissals, 0);
    }

    void failureKeepsTheTextAndAllowsAnotherTry()
    {
        m_fixture.backend().on("POST", u"/feedback"_s, FakeBackend::Reply::json(500, R"({"error":"down"})"));
        send(u"  It broke "_s);

        QTRY_VERIFY(lineShown(u"feedbackErrorLine"_s));
        QVERIFY(!lineShown(u"feedbackSuccessLine"_s));
        // The editor keeps the text exactly as typed, untrimmed.
        QCOMPARE(editor()->toPlainText(), u"  It broke "_s);
        QVERIFY(sendButton()->isEnabled());
        // A failure schedules no close.
        m_timers->advance(FeedbackView::closeDelay);
        QCOMPARE(m_dismissals, 0);

        // Another press hides the line while it tries again.
        m_fixture.backend().on("POST", u"/feedback"_s, FakeBackend::Reply::json(200, "{}"));
        QTest::mouseClick(sendButton(), Qt::LeftButton);
        QVERIFY(!lineShown(u"feedbackErrorLine"_s));
        QTRY_VERIFY(lineShown(u"feedbackSuccessLine"_s));
        QCOMPARE(m_fixture.backend().requestsTo(u"/feedback"_s).size(), 2);
    }

    // Each answer's line fades in over 0.2 s, from nothing to its full colour.
    void answerLinesFadeIn_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("line");
        QTest::newRow("success") << 200 << u"feedbackSuccessLine"_s;
        QTest::newRow("error") << 500 << u"feedbackErrorLine"_s;
    }

    void answerLinesFadeIn()
    {
        QFETCH(int, status);
        QFETCH(QString, line);
        m_fixture.backend().on("POST", u"/feedback"_s, FakeBackend::Reply::json(status, R"({"success":true})"));
        // The fade animation is a child of the line widget, found before sending so the spy sees
        // every step.
        auto *fadeIn = child<QWidget>(line)->findChild<QVariantAnimation *>();
        QVERIFY(fadeIn);
        QSignalSpy steps(fadeIn, &QVariantAnimation::valueChanged);
        send(u"Thanks"_s);
        QTRY_VERIFY(lineShown(line));
        auto *text = child<QLabel>(line + u"Text"_s);
        QTRY_COMPARE(fadeIn->state(), QAbstractAnimation::Stopped);
        // Once stopped, the text colour is fully opaque, the first reported value is below 0.5 and
        // the last is exactly 1.0.
        QCOMPARE(text->palette().color(QPalette::WindowText).alpha(), 255);
        QCOMPARE(fadeIn->duration(), 200);
        QVERIFY(steps.size() >= 2);
        QVERIFY(steps.first().first().toReal() < 0.5);
        QCOMPARE(steps.last().first().toReal(), 1.0);
    }

    void blankTextCannotBeSent()
    {
        editor()->setPlainText(u" \n\t "_s);
        QVERIFY(!sendButton()->isEnabled());
        // The click lands on a disabled button; the 50 ms wait gives any request time to arrive
        // before the log is read.
        QTest::mouseClick(sendButton(), Qt::LeftButton);
        QTest::qWait(50);
        QVERIFY(m_fixture.backend().requestsTo(u"/feedback"_s).isEmpty());
    }

    void closeButtonAndOutsideClickDismiss()
    {
        QTest::mouseClick(child<QPushButton>(u"feedbackCloseButton"_s), Qt::LeftButton);
        QCOMPARE(m_dismissals, 1);
        // On the card: nothing; beside it: dismissed.
        QWidget *card = child<QWidget>(u"feedbackCard"_s);
        // A click midway across the card, 10 px below its top edge.
        QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(card->width() / 2, 10));
        QCOMPARE(m_dismissals, 1);
        QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(m_dismissals, 2);
    }

    void textFoundersOpensOnlyAWellFormedNumber_data()
    {
        // Of these rows only the international number opens a link, as sms: followed by the
        // number; the rest open nothing.
        QTest::addColumn<QByteArray>("number");
        QTest::addColumn<QString>("opened");

        QTest::newRow("international") << QByteArray("+15551234567") << u"sms:+15551234567"_s;
        QTest::newRow("unset") << QByteArray() << QString();
        QTest::newRow("letters") << QByteArray("+1555CALLUS") << QString();
        QTest::newRow("another scheme") << QByteArray("1;https://example.com") << QString();
        QTest::newRow("spaces") << QByteArray("+1 555 123") << QString();
    }

    void textFoundersOpensOnlyAWellFormedNumber()
    {
        QFETCH(QByteArray, number);
        QFETCH(QString, opened);

        // Within this scope the row's number is set, or the key is unset for the null row.
        ScopedEnv env;
        if (number.isNull())
            env.unset(FeedbackView::smsNumberKey);
        else
            env.set(FeedbackView::smsNumberKey, number);
        // Listens on the sms, https and http schemes, so an https link from the another scheme row
        // would be recorded too.
        OpenedLinks links({u"sms"_s, u"https"_s, u"http"_s});

        QTest::mouseClick(child<QPushButton>(u"feedbackTextFoundersButton"_s), Qt::LeftButton);

        const QList<QUrl> expected = opened.isEmpty() ? QList<QUrl>{} : QList<QUrl>{QUrl(opened)};
        QCOMPARE(links.opened, expected);
        // The button never dismisses the sheet, whether or not it opens a link.
        QCOMPARE(m_dismissals, 0);
    }
};

QTEST_MAIN(FeedbackViewTests)
#include "FeedbackViewTests.moc"
