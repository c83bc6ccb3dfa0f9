/*
 * Checks LayoutAudit::faults against a table of planted layouts. Each data row carries a Plant
 * that builds widgets inside a 300 by 300 window, plus the text one fault must contain, or an
 * empty string when nothing may be reported. The test function places and shows the window and
 * waits until it is exposed, so the audit reads settled geometry. Only faults naming "#planted"
 * are matched against the expected text, but a row expecting no fault needs the whole list to be
 * empty.
 */
#include "LayoutAudit.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

#include <functional>

using Plant = std::function<void(QWidget *window)>;
// Registering the std::function alias as a metatype lets QTest hold it in a data column and QFETCH
// read it back.
Q_DECLARE_METATYPE(Plant)

// The audit is proved by planted faults: each row lays out a window with one
// widget named "planted", and says what the audit must report about it.
class LayoutAuditTests : public QObject
{
    Q_OBJECT

private slots:
    void reportsPlantedFaults_data();
    void reportsPlantedFaults();
};

namespace {

// Names the widget "planted" so its fault can be picked out by "#planted". It sets the text only
// when T has a setText that takes a QString; otherwise the requires-expression is false and the
// call is never compiled.
template<typename T>
T *planted(QWidget *parent, const QString &text = {})
{
    auto *widget = new T(parent);
    widget->setObjectName(QStringLiteral("planted"));
    if constexpr (requires { widget->setText(text); })
        widget->setText(text);
    return widget;
}

// Shared by the cut, elided and wrapped rows. The elided row shortens this same text to 60 px, so
// it differs from the cut row only by its ellipsis.
QString longText()
{
    return QStringLiteral("A sentence far longer than the room it was given");
}

} // namespace

void LayoutAuditTests::reportsPlantedFaults_data()
{
    // The expected text is matched as a substring of the planted widget's fault, so a row names
    // only the telling part, such as "field is 6 px high".
    QTest::addColumn<Plant>("plant");
    QTest::addColumn<QString>("fault"); // empty: none expected

    QTest::newRow("label with room") << Plant([](QWidget *w) {
        auto *label = planted<QLabel>(w, QStringLiteral("Bio"));
        label->setGeometry(10, 10, 200, 40);
    }) << QString();
    QTest::newRow("label cut without an ellipsis") << Plant([](QWidget *w) {
        planted<QLabel>(w, longText())->setGeometry(10, 10, 60, 40);
    }) << QStringLiteral("shows no ellipsis");
    QTest::newRow("label elided") << Plant([](QWidget *w) {
        auto *label = planted<QLabel>(w);
        label->setGeometry(10, 10, 60, 40);
        // Elides with the label's own font at its own 60 px width, so the text fits and ends in an
        // ellipsis, which the audit must accept.
        label->setText(label->fontMetrics().elidedText(longText(), Qt::ElideRight, 60));
    }) << QString();
    QTest::newRow("label cut from below") << Plant([](QWidget *w) {
        // At 4 px high no line of text fits, even though 200 px of width is ample.
        planted<QLabel>(w, QStringLiteral("Bio"))->setGeometry(10, 10, 200, 4);
    }) << QStringLiteral("px of height");
    QTest::newRow("wrapped label too low") << Plant([](QWidget *w) {
        auto *label = planted<QLabel>(w, longText() + u' ' + longText());
        label->setWordWrap(true);
        // The doubled text needs many wrapped lines at 80 px, and 20 px holds at most one.
        label->setGeometry(10, 10, 80, 20);
    }) << QStringLiteral("wrapped text needs");
    QTest::newRow("wrapped label with room") << Plant([](QWidget *w) {
        auto *label = planted<QLabel>(w, longText());
        label->setWordWrap(true);
        // heightForWidth gives exactly the height the wrapped text needs at 150 px, which is the
        // boundary the audit must accept.
        label->setGeometry(10, 10, 150, label->heightForWidth(150));
    }) << QString();
    QTest::newRow("button cut") << Plant([](QWidget *w) {
        planted<QPushButton>(w, QStringLiteral("Cancel"))->setGeometry(10, 10, 16, 30);
    }) << QStringLiteral("shows no ellipsis");
    QTest::newRow("field squashed") << Plant([](QWidget *w) {
        planted<QLineEdit>(w, QStringLiteral("ada"))->setGeometry(10, 10, 200, 6);
    }) << QStringLiteral("field is 6 px high");
    QTest::newRow("field with room") << Plant([](QWidget *w) {
        auto *field = planted<QLineEdit>(w, QStringLiteral("ada"));
        field->setGeometry(10, 10, 200, field->sizeHint().height());
    }) << QString();
    QTest::newRow("field beyond its parent") << Plant([](QWidget *w) {
        auto *pane = new QWidget(w);
        pane->setObjectName(QStringLiteral("pane"));
        pane->setGeometry(0, 0, 100, 100);
        auto *field = planted<QLineEdit>(pane, QStringLiteral("ada"));
        // The field spans x -20 to 120 inside a 100 px pane, so it overflows on both sides. The
        // fault path names the pane through its object name.
        field->setGeometry(-20, 10, 140, field->sizeHint().height());
    }) << QStringLiteral("reaches outside QWidget/QWidget#pane");
    QTest::newRow("panel wider than its pane") << Plant([](QWidget *w) {
        auto *pane = new QWidget(w);
        pane->setGeometry(0, 0, 150, 150);
        auto *panel = new QWidget(pane);
        panel->setGeometry(-10, 0, 170, 150);
        // Only the panel is positioned outside the pane, but the label at 0 to 60 within it lies
        // at -10 to 50 in pane coordinates. The label is therefore what must be reported.
        planted<QLabel>(panel, QStringLiteral("Bio"))->setGeometry(0, 0, 60, 30);
    }) << QStringLiteral("reaches outside");
    QTest::newRow("beyond a viewport that scrolls to it") << Plant([](QWidget *w) {
        auto *area = new QScrollArea(w);
        area->setGeometry(0, 0, 150, 100);
        auto *content = new QWidget;
        content->setFixedSize(130, 400);
        planted<QLabel>(content, QStringLiteral("Bio"))->setGeometry(0, 350, 60, 30);
        // setWidget reparents the parentless content into the viewport. The label sits at y 350,
        // inside the 400 px content but below the 100 px area.
        area->setWidget(content);
    }) << QString();
    QTest::newRow("below a viewport the wheel scrolls, its bar hidden") << Plant([](QWidget *w) {
        auto *area = new QScrollArea(w);
        area->setGeometry(0, 0, 150, 100);
        // With its bar hidden, the content is still taller than the viewport, so the label at y
        // 350 must not be reported.
        area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto *content = new QWidget;
        content->setFixedSize(130, 400);
        planted<QLabel>(content, QStringLiteral("Bio"))->setGeometry(0, 350, 60, 30);
        area->setWidget(content);
    }) << QString();
    QTest::newRow("beyond a viewport that does not scroll across") << Plant([](QWidget *w) {
        auto *area = new QScrollArea(w);
        area->setGeometry(0, 0, 150, 100);
        // Here the content is 400 px wide in a 150 px area that cannot scroll across, so the label
        // at x 300 is reported against the area's viewport.
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto *content = new QWidget;
        content->setFixedSize(400, 80);
        planted<QLabel>(content, QStringLiteral("Bio"))->setGeometry(300, 0, 60, 30);
        area->setWidget(content);
    }) << QStringLiteral("reaches outside QWidget/QScrollArea/QWidget#qt_scrollarea_viewport");
    QTest::newRow("window beyond the screen") << Plant([](QWidget *w) {
        const QRect screen = w->screen()->availableGeometry();
        // Leaves only 100 px of the window on the available screen, so the label at x 150 to 190
        // lands 50 to 90 px past the right edge.
        w->move(screen.right() - 100, screen.top() + 10);
        planted<QLabel>(w, QStringLiteral("Bio"))->setGeometry(150, 10, 40, 30);
    }) << QStringLiteral("on the screen reaches outside");
}

void LayoutAuditTests::reportsPlantedFaults()
{
    QFETCH(Plant, plant);
    QFETCH(QString, fault);

    QWidget window;
    window.setGeometry(window.screen()->availableGeometry().topLeft().x() + 20,
                       window.screen()->availableGeometry().top() + 20, 300, 300);
    // The window is first placed 20 px inside the available area's top-left. Rows that move the
    // window, such as the screen row, override that placement here.
    plant(&window);
    window.show();
    // A window that never becomes exposed fails the row before the audit runs.
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    const QStringList faults = LayoutAudit::faults(&window);
    const QStringList planted = faults.filter(QStringLiteral("#planted"));
    if (fault.isEmpty()) {
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
    } else {
        // On failure the message lists every fault found, not just the planted ones.
        QVERIFY2(planted.size() == 1 && planted.first().contains(fault), qPrintable(faults.join(u'\n')));
        // Each fault must quote the widget's text, and the double quote shows it does.
        QVERIFY2(planted.first().contains(u'"'), "a fault names the widget's text");
    }
}

QTEST_MAIN(LayoutAuditTests)
#include "LayoutAuditTests.moc"
