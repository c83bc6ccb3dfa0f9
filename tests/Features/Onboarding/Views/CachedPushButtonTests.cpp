#include "Features/Onboarding/Views/CachedPushButton.h"

#include <QPainter>
#include <QProxyStyle>
#include <QTest>

#include <functional>

using namespace Qt::StringLiterals;

// A button over the playing video paints from a picture of itself: it looks
// as a plain button does, and is drawn through the style again only when
// its look changes.
namespace {

// Counts how often a button is drawn through it.
class CountingStyle : public QProxyStyle
{
public:
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override
    {
        if (element == CE_PushButton)
            ++drawn;
        QProxyStyle::drawControl(element, option, painter, widget);
    }

    mutable int drawn = 0;
};

// What the button paints, on a transparent background.
QImage painted(QWidget &button)
{
    QImage image(button.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    button.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    return image;
}

const QString kStyleSheet = u"QPushButton { color: white; background: rgba(255, 255, 255, 38);"
                            " border: 0.5px solid rgba(255, 255, 255, 64); border-radius: 21px;"
                            " padding: 12px 32px; }"
                            "QPushButton:pressed { background: rgba(255, 255, 255, 56); }"_s;

} // namespace

class CachedPushButtonTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void looksAsAPlainButton_data()
    {
        QTest::addColumn<QString>("styleSheet");
        QTest::newRow("the style's own") << QString();
        QTest::newRow("the welcome screen's capsule") << kStyleSheet;
    }
    void looksAsAPlainButton()
    {
        QFETCH(QString, styleSheet);
        QPushButton plain(u"Continue with Google"_s);
        CachedPushButton cached(u"Continue with Google"_s);
        for (QPushButton *button : {&plain, static_cast<QPushButton *>(&cached)}) {
            button->setStyleSheet(styleSheet);
            button->resize(260, 44);
        }
        // Painted straight, then from its picture.
        QCOMPARE(painted(cached), painted(plain));
        QCOMPARE(painted(cached), painted(plain));

        // Each change of look shows, as it does on the plain button.
        const std::function<void(QPushButton &)> changes[] = {
            [](QPushButton &button) { button.setText(u"Try again"_s); },
            [](QPushButton &button) { button.setDown(true); },
            [](QPushButton &button) { button.resize(300, 50); },
            [](QPushButton &button) { button.setEnabled(false); },
            [](QPushButton &button) { button.setStyleSheet(u"QPushButton { color: red; }"_s); },
        };
        for (const auto &change : changes) {
            change(plain);
            change(cached);
            QCOMPARE(painted(cached), painted(plain));
            QCOMPARE(painted(cached), painted(plain));
        }
    }

    void drawsThroughTheStyleOnlyWhenItsLookChanges()
    {
        CountingStyle style;
        CachedPushButton button(u"Continue with Google"_s);
        button.setStyle(&style);
        button.resize(260, 44);
        // Painted again and again with each frame of the video under it, a
        // look is drawn through the style at most twice: once as it is first
        // painted, once into its picture.
        const auto repaintedOften = [&](int drawnBefore) {
            for (int frame = 0; frame < 6; ++frame)
                painted(button);
            const int drawn = style.drawn;
            QVERIFY2(drawn > drawnBefore && drawn <= drawnBefore + 2, qPrintable(QString::number(drawn)));
            painted(button);
            QCOMPARE(style.drawn, drawn);
        };
        repaintedOften(0);
        if (QTest::currentTestFailed())
            return;

        button.setText(u"Try again"_s);
        repaintedOften(style.drawn);
        if (QTest::currentTestFailed())
            return;

        // The pointer coming over it, and leaving.
        button.setAttribute(Qt::WA_UnderMouse);
        repaintedOften(style.drawn);
        if (QTest::currentTestFailed())
            return;
        button.setAttribute(Qt::WA_UnderMouse, false);
        repaintedOften(style.drawn);
    }
};

QTEST_MAIN(CachedPushButtonTests)
#include "CachedPushButtonTests.moc"
