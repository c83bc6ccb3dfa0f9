#include "UI/DesignSystem/FocusRing.h"
#include "UI/DesignSystem/KestrinTheme.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

namespace {

// A control that paints itself and knows no focus state, as many of ours do.
class PaintedControl : public QWidget
{
public:
    PaintedControl()
    {
        setFocusPolicy(Qt::StrongFocus);
        setFixedSize(80, 32);
    }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), QColor(40, 40, 40)); }
};

bool isAccent(QRgb pixel)
{
    const QColor accent = KestrinTheme::kestrinRosePrimary();
    const QColor seen(pixel);
    return std::abs(seen.red() - accent.red()) < 40 && std::abs(seen.green() - accent.green()) < 40
           && std::abs(seen.blue() - accent.blue()) < 40;
}

} // namespace

// The focus ring as the user sees it: drawn around whatever the keyboard
// reached, however the control styles or paints itself.
class FocusRingTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(FocusRing::install()); }

    void init()
    {
        m_window = std::make_unique<QWidget>();
        m_window->setStyleSheet(QStringLiteral("background: black;"));
        auto *row = new QHBoxLayout(m_window.get());
        row->setContentsMargins(20, 20, 20, 20);
        row->setSpacing(20);
        m_field = new QLineEdit(m_window.get());
        m_button = new QPushButton(QStringLiteral("Save"), m_window.get());
        // Our views style their buttons this way, which hides Qt's own focus frame.
        m_button->setStyleSheet(QStringLiteral("QPushButton { background: #333; color: white; border: none; }"
                                               " QPushButton:focus { outline: none; }"));
        m_painted = new PaintedControl;
        row->addWidget(m_field);
        row->addWidget(m_button);
        row->addWidget(m_painted);
        m_window->resize(400, 80);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    }

    void cleanup() { m_window.reset(); }

    // Every Tab stop gets the ring, drawn in the accent colour where the
    // control alone drew none.
    void tabReachesEveryControlWithTheRing()
    {
        m_field->setFocus(Qt::TabFocusReason);
        for (QWidget *expected : {static_cast<QWidget *>(m_field), static_cast<QWidget *>(m_button),
                                  static_cast<QWidget *>(m_painted)}) {
            QCOMPARE(QApplication::focusWidget(), expected);
            QTRY_COMPARE(FocusRing::installed()->target(), expected);
            const QRect ring = FocusRing::installed()->ringRect();
            QVERIFY(ring.contains(QRect(expected->mapTo(m_window.get(), QPoint()), expected->size())));
            const QImage shot = m_window->grab().toImage();
            // Halfway down the ring's left side, on its 2 px line.
            const QPoint onRing(ring.left() + 1, ring.center().y());
            QVERIFY2(isAccent(shot.pixel(onRing)), qPrintable(QColor(shot.pixel(onRing)).name()));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
    }

    // A click puts no ring on a button (the pointer says where it is); a
    // text field shows it, since typing goes there.
    void clickRingsOnlyTextFields()
    {
        QTest::mouseClick(m_button, Qt::LeftButton);
        QCOMPARE(QApplication::focusWidget(), m_button);
        QVERIFY(!FocusRing::installed()->target());
        QTest::mouseClick(m_field, Qt::LeftButton);
        QCOMPARE(QApplication::focusWidget(), m_field);
        QCOMPARE(FocusRing::installed()->target(), m_field);
    }

    // The ring follows its control when the layout moves it, and leaves
    // with it.
    void followsAndLeavesWithTheControl()
    {
        m_button->setFocus(Qt::TabFocusReason);
        QCOMPARE(FocusRing::installed()->target(), m_button);
        m_window->resize(600, 80);
        const QRect moved = QRect(m_button->mapTo(m_window.get(), QPoint()), m_button->size())
                                .adjusted(-FocusRing::width - FocusRing::gap, -FocusRing::width - FocusRing::gap,
                                          FocusRing::width + FocusRing::gap, FocusRing::width + FocusRing::gap);
        QTRY_COMPARE(FocusRing::installed()->ringRect(), moved);
        // Hidden, it hands the focus on, and the ring goes along.
        m_button->hide();
        QVERIFY(QApplication::focusWidget() != m_button);
        QCOMPARE(FocusRing::installed()->target(), QApplication::focusWidget());
        m_window->hide();
        QVERIFY(!FocusRing::installed()->ringView());
    }

    void capsuleControlsGetACapsuleRing()
    {
        m_button->setProperty("focusRingRadius", -1);
        m_button->setFocus(Qt::TabFocusReason);
        const QRect ring = FocusRing::installed()->ringRect();
        const QImage shot = m_window->grab().toImage();
        // A capsule's ring leaves the corner of its box, a square ring would not.
        QVERIFY(!isAccent(shot.pixel(ring.left() + 1, ring.top() + 1)));
        QVERIFY(isAccent(shot.pixel(ring.center().x(), ring.top() + 1)));
    }

    void controlMayOptOut()
    {
        m_painted->setProperty("focusRing", false);
        m_painted->setFocus(Qt::TabFocusReason);
        QVERIFY(!FocusRing::installed()->target());
    }

private:
    std::unique_ptr<QWidget> m_window;
    QLineEdit *m_field = nullptr;
    QPushButton *m_button = nullptr;
    PaintedControl *m_painted = nullptr;
};

QTEST_MAIN(FocusRingTests)
#include "FocusRingTests.moc"
