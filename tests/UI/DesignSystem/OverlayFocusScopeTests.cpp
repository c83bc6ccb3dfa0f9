/*
 * Drives the keyboard focus around a PopupOverlay shown over a window with two buttons, through
 * the OverlayFocusScope the overlay gets. ReturnActivatesButtons is installed once for the whole
 * run. init builds the window, gives the opener the focus and opens the overlay, so every test
 * starts with the overlay shown and its opener recorded. cleanup deletes the window with
 * everything in it. Buttons log their names when clicked, and the overlay's dismiss callback
 * counts its calls, so each test can check what a key pressed and whether it closed the overlay.
 */
#include "UI/DesignSystem/OverlayFocusScope.h"
#include "UI/DesignSystem/PopupOverlay.h"
#include "UI/DesignSystem/ReturnActivatesButtons.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

using namespace Qt::StringLiterals;

// A window with controls behind an overlay of three controls: what Tab,
// Shift+Tab, Escape and Return do inside it, where the focus goes when a
// control disables itself or the overlay closes.
class OverlayFocusScopeTests : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QWidget> m_window;
    QPushButton *m_opener = nullptr;
    QPushButton *m_behind = nullptr;
    // A QPointer, so it reads null once the overlay is deleted; deletedOverlayGivesTheFocusBack
    // waits for that.
    QPointer<PopupOverlay> m_overlay;
    // Names of the clicked buttons in click order, cleared in init.
    QStringList m_pressed;
    // How many times the overlay's dismiss callback has run.
    int m_dismissals = 0;

    // "opener" is the only name looked up in the window; every other name is searched inside the
    // overlay, and null comes back once the overlay is gone.
    QWidget *named(const QString &name) const
    {
        if (name == u"opener"_s)
            return m_opener;
        return m_overlay ? m_overlay->findChild<QWidget *>(name) : nullptr;
    }

    // The object name and the text are both the given name, so named() finds the button and each
    // click appends that name to m_pressed.
    QPushButton *button(const QString &name, QWidget *parent)
    {
        auto *made = new QPushButton(name, parent);
        made->setObjectName(name);
        connect(made, &QPushButton::clicked, this, [this, name] { m_pressed.append(name); });
        return made;
    }

    void openOverlay()
    {
        auto *popup = new QWidget;
        auto *column = new QVBoxLayout(popup);
        auto *field = new QLineEdit(popup);
        field->setObjectName(u"field"_s);
        column->addWidget(field);
        auto *notes = new QPlainTextEdit(popup);
        notes->setObjectName(u"notes"_s);
        // Without this the plain text edit would take Tab as text, and the "Tab leaves the notes"
        // row could not move on to send.
        notes->setTabChangesFocus(true);
        column->addWidget(notes);
        column->addWidget(button(u"send"_s, popup));
        column->addWidget(button(u"last"_s, popup));
        // The callback counts the call and then closes the overlay itself, so a test sees both the
        // count and the focus after closing.
        m_overlay = new PopupOverlay(popup, [this] {
            ++m_dismissals;
            m_overlay->dismissAnimated();
        }, 0.3, m_window.get());
        m_overlay->present();
    }

private Q_SLOTS:
    // Set up once for the whole run, before any window is made.
    void initTestCase() { ReturnActivatesButtons::install(); }

    void init()
    {
        m_pressed.clear();
        m_dismissals = 0;
        m_window = std::make_unique<QWidget>();
        m_window->resize(600, 400);
        auto *row = new QVBoxLayout(m_window.get());
        m_opener = button(u"opener"_s, m_window.get());
        m_behind = button(u"behind"_s, m_window.get());
        row->addWidget(m_opener);
        row->addWidget(m_behind);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        // Made active by hand, since setFocus on a window that is not active only records the
        // focus widget.
        QApplication::setActiveWindow(m_window.get());
        // The opener holds the focus when the overlay opens, so the scope records it as the
        // control to give the focus back to.
        m_opener->setFocus(Qt::TabFocusReason);
        openOverlay();
    }

    void cleanup() { m_window.reset(); }

    void opensWithTheFocus()
    {
        // Right after present, the overlay itself holds the focus rather than its first control;
        // one Tab then reaches the field.
        QVERIFY(OverlayFocusScope::of(m_overlay)->isActive());
        QCOMPARE(QApplication::focusWidget(), m_overlay.data());
        QCOMPARE(OverlayFocusScope::of(m_overlay)->opener(), m_opener);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), named(u"field"_s));
    }

    void keys_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<QString>("focused");
        QTest::addColumn<QString>("pressed");

        // Each row gives the control to start on, the key and its modifiers, the control expected
        // to hold the focus afterwards, and the button expected to be pressed, empty for none.
        QTest::newRow("Tab moves on") << u"field"_s << int(Qt::Key_Tab) << Qt::KeyboardModifiers() << u"notes"_s
                                      << QString();
        QTest::newRow("Tab leaves the notes") << u"notes"_s << int(Qt::Key_Tab) << Qt::KeyboardModifiers()
                                              << u"send"_s << QString();
        // Tab from the last control wraps to the first, and Shift+Tab from the first wraps to the
        // last, so the focus never falls to the window behind.
        QTest::newRow("Tab wraps to the first") << u"last"_s << int(Qt::Key_Tab) << Qt::KeyboardModifiers()
                                                << u"field"_s << QString();
        QTest::newRow("Shift+Tab wraps to the last")
            << u"field"_s << int(Qt::Key_Backtab) << Qt::KeyboardModifiers(Qt::ShiftModifier) << u"last"_s
            << QString();
        QTest::newRow("Return presses the button") << u"last"_s << int(Qt::Key_Return) << Qt::KeyboardModifiers()
                                                   << u"last"_s << u"last"_s;
        QTest::newRow("keypad Enter presses the button")
            << u"send"_s << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier) << u"send"_s
            << u"send"_s;
        QTest::newRow("Space presses the button") << u"send"_s << int(Qt::Key_Space) << Qt::KeyboardModifiers()
                                                  << u"send"_s << u"send"_s;
        // Return in the line edit leaves m_pressed empty: no button is pressed from a field.
        QTest::newRow("Return in a field presses nothing") << u"field"_s << int(Qt::Key_Return)
                                                           << Qt::KeyboardModifiers() << u"field"_s << QString();
        // Escape runs the dismiss callback once, and the focus goes back to the opener recorded at
        // opening.
        QTest::newRow("Escape closes, the opener has the focus back")
            << u"send"_s << int(Qt::Key_Escape) << Qt::KeyboardModifiers() << u"opener"_s << QString();
    }

    void keys()
    {
        QFETCH(QString, from);
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(QString, focused);
        QFETCH(QString, pressed);

        named(from)->setFocus(Qt::TabFocusReason);
        QCOMPARE(QApplication::focusWidget(), named(from));
        QTest::keyClick(named(from), Qt::Key(key), modifiers);
        QCOMPARE(QApplication::focusWidget(), named(focused));
        QCOMPARE(m_pressed, pressed.isEmpty() ? QStringList() : QStringList{pressed});
        // Only the Escape row may reach the dismiss callback.
        QCOMPARE(m_dismissals, key == Qt::Key_Escape ? 1 : 0);
    }

    // The button whose request runs is disabled: the overlay keeps the
    // focus for it, and the button has it back when the request ends.
    void aDisabledControlLeavesTheFocusInTheOverlay()
    {
        auto *send = qobject_cast<QPushButton *>(named(u"send"_s));
        send->setFocus(Qt::TabFocusReason);
        // Disabling the focused button should move the focus onto the overlay, not to a control
        // behind it. Space on the overlay then presses nothing, and enabling the button again
        // should give it the focus back.
        send->setEnabled(false);
        QCOMPARE(QApplication::focusWidget(), m_overlay.data());
        QTest::keyClick(m_overlay, Qt::Key_Space);
        QVERIFY(m_pressed.isEmpty());
        send->setEnabled(true);
        QCOMPARE(QApplication::focusWidget(), send);
    }

    // A control of the overlay that hides, or a control behind that asks
    // for the focus, does not take it out of the overlay.
    void focusDoesNotFallBehind()
    {
        QWidget *last = named(u"last"_s);
        last->setFocus(Qt::TabFocusReason);
        // Hiding the focused control must leave the focus on a control of the overlay or on the
        // overlay itself.
        last->hide();
        QVERIFY(m_overlay->isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == m_overlay);
        // A focus request from a control behind the overlay must not be let through.
        m_behind->setFocus(Qt::OtherFocusReason);
        QVERIFY(QApplication::focusWidget() != m_behind);
        QVERIFY(m_overlay->isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == m_overlay);
    }

    // An overlay deleted while it shows gives the focus back as well.
    void deletedOverlayGivesTheFocusBack()
    {
        named(u"send"_s)->setFocus(Qt::TabFocusReason);
        // Deleted through the event loop, so QTRY waits until the QPointer reads null. By then the
        // opener should have the focus back, with no scope left on top.
        m_overlay->deleteLater();
        QTRY_VERIFY(!m_overlay);
        QCOMPARE(QApplication::focusWidget(), m_opener);
        QVERIFY(!OverlayFocusScope::top());
    }

    // A second overlay holds the keys while it shows; the first has them
    // back, on the control that opened the second, when it goes.
    void theLastOverlayHoldsTheKeys()
    {
        auto *send = named(u"send"_s);
        send->setFocus(Qt::TabFocusReason);
        auto *inner = new QWidget;
        auto *innerButton = new QPushButton(u"inner"_s, inner);
        new QVBoxLayout(inner);
        inner->layout()->addWidget(innerButton);
        // A second overlay, with no dismiss callback, over the same window. It becomes the top
        // scope while the focus of the first stays recorded on send.
        QPointer<PopupOverlay> second = new PopupOverlay(inner, {}, 0.2, m_window.get());
        second->present();
        QCOMPARE(OverlayFocusScope::top(), second->focusScope());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), innerButton);
        // With one control in the second overlay, Tab wraps back onto the same button.
        QTest::keyClick(innerButton, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), innerButton);
        // The focus is checked without waiting, so it must be handed back to send as soon as the
        // dismissal starts, not after the animation ends.
        second->dismissAnimated();
        QCOMPARE(QApplication::focusWidget(), send);
        QCOMPARE(OverlayFocusScope::top(), m_overlay->focusScope());
    }
};

QTEST_MAIN(OverlayFocusScopeTests)
#include "OverlayFocusScopeTests.moc"
