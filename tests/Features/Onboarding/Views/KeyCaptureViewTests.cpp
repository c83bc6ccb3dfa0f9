#include "Features/Onboarding/Views/KeyCaptureView.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

// Key capture behind a screen's content: typed characters go to the
// callback and no further; keys without characters take the usual route.
class KeyCaptureViewTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void handsOverTypedCharacters_data();
    void handsOverTypedCharacters();
    void keysWithoutCharactersGoOn();
    void takesTheFocusWhenShown();
};

namespace {

// Records what reaches the parent, to see whether a key went on.
class Parent : public QWidget
{
public:
    int keysSeen = 0;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        ++keysSeen;
        event->accept();
    }
};

} // namespace

void KeyCaptureViewTests::handsOverTypedCharacters_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("withHandler");

    QTest::newRow("letter") << int(Qt::Key_A) << u"a"_s << true;
    QTest::newRow("return") << int(Qt::Key_Return) << u"\r"_s << true;
    QTest::newRow("several characters") << 0 << u"ab"_s << true;
    QTest::newRow("no handler: swallowed") << int(Qt::Key_A) << u"a"_s << false;
}

void KeyCaptureViewTests::handsOverTypedCharacters()
{
    QFETCH(int, key);
    QFETCH(QString, text);
    QFETCH(bool, withHandler);
    Parent parent;
    auto *capture = new KeyCaptureView(&parent);
    QStringList received;
    if (withHandler)
        capture->setOnKeyPress([&received](const QString &characters) { received << characters; });

    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(capture, &press);

    QCOMPARE(received, withHandler ? QStringList{text} : QStringList{});
    QVERIFY(press.isAccepted());
    QCOMPARE(parent.keysSeen, 0);
}

void KeyCaptureViewTests::keysWithoutCharactersGoOn()
{
    Parent parent;
    auto *capture = new KeyCaptureView(&parent);
    int calls = 0;
    capture->setOnKeyPress([&calls](const QString &) { ++calls; });
    QKeyEvent shift(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier, QString());
    QCoreApplication::sendEvent(capture, &shift);
    QCOMPARE(calls, 0);
    // Ignored by the view, so it travels on to the parent.
    QCOMPARE(parent.keysSeen, 1);
}

void KeyCaptureViewTests::takesTheFocusWhenShown()
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *field = new QLineEdit(&window);
    layout->addWidget(field);
    auto *capture = new KeyCaptureView(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.focusWidget(), static_cast<QWidget *>(capture));
    // A control that takes the focus later keeps it.
    field->setFocus();
    QCOMPARE(window.focusWidget(), static_cast<QWidget *>(field));
}

QTEST_MAIN(KeyCaptureViewTests)
#include "KeyCaptureViewTests.moc"
