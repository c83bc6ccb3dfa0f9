/*
 * Draws the focus frame primitive through a RingFocusStyle wrapped around Fusion, once for a push
 * button and once for a list view, into a white image. It then compares the image with a blank one
 * to see whether anything was painted.
 */
#include "UI/DesignSystem/RingFocusStyle.h"

#include <QImage>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QStyleFactory>
#include <QStyleOptionFocusRect>
#include <QTest>

// The program's style leaves the focus to the ring on controls, and keeps
// the frame that marks a list's current row.
class RingFocusStyleTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void focusFrameOnlyInLists_data()
    {
        QTest::addColumn<bool>("inList");
        QTest::addColumn<bool>("drawn");
        QTest::newRow("button") << false << false;
        QTest::newRow("list") << true << true;
    }

    void focusFrameOnlyInLists()
    {
        QFETCH(bool, inList);
        QFETCH(bool, drawn);
        // The style draws in place of the Fusion style it is given; the test looks only at what
        // drawPrimitive leaves in the image.
        RingFocusStyle style(QStyleFactory::create(QStringLiteral("Fusion")));
        QPushButton button;
        QListView list;
        const QWidget *widget = inList ? static_cast<QWidget *>(&list) : &button;

        QImage image(60, 30, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QStyleOptionFocusRect option;
        option.rect = image.rect().adjusted(4, 4, -4, -4);
        option.state = QStyle::State_HasFocus | QStyle::State_KeyboardFocusChange;
        option.palette.setColor(QPalette::Highlight, Qt::black);
        option.backgroundColor = Qt::white;
        {
            // The painter ends with this block, so all painting is in the image before it is
            // compared.
            QPainter painter(&image);
            style.drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, widget);
        }
        QImage blank(image.size(), image.format());
        blank.fill(Qt::white);
        // Any changed pixel counts as drawn: the button row expects none, and the list row expects
        // some.
        QCOMPARE(image != blank, drawn);
    }
};

QTEST_MAIN(RingFocusStyleTests)
#include "RingFocusStyleTests.moc"
