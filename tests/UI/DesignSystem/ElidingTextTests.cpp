#include "UI/DesignSystem/DisplayText.h"
#include "UI/DesignSystem/ElidingLabel.h"
#include "UI/DesignSystem/ElidingPushButton.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// What a squeezed text widget shows and says, whichever of the two it is.
struct Shown
{
    QString text;
    QString toolTip;
    QString accessibleName;
    int room = 0;
    int textWidth = 0;
};

} // namespace

// Labels and buttons that may get less width than their text: the text is
// cut with an ellipsis, never clipped, and stays whole for the tool tip and
// for a screen reader.
class ElidingTextTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void squeezedTextShowsAnEllipsis_data()
    {
        QTest::addColumn<bool>("button");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("windowWidth");
        QTest::addColumn<bool>("elided");
        QTest::newRow("label, room enough") << false << u"Home & Garden"_s << 400 << false;
        QTest::newRow("label, squeezed") << false << u"Home & Garden"_s << 60 << true;
        QTest::newRow("button, room enough") << true << u"Home & Garden"_s << 400 << false;
        QTest::newRow("button, squeezed") << true << u"Home & Garden"_s << 70 << true;
        QTest::newRow("button, squeezed to its least") << true << u"Home & Garden"_s << 10 << true;
    }
    void squeezedTextShowsAnEllipsis()
    {
        QFETCH(bool, button);
        QFETCH(QString, text);
        QFETCH(int, windowWidth);
        QFETCH(bool, elided);
        QWidget window;
        auto *row = new QHBoxLayout(&window);
        row->setContentsMargins(0, 0, 0, 0);
        QWidget *widget = nullptr;
        if (button) {
            auto *chip = new ElidingPushButton(text, &window);
            // As the chips are styled: padding the text must not be counted in.
            chip->setStyleSheet(u"QPushButton { border: none; padding: 4px 10px; font-size: 12px; }"_s);
            widget = chip;
        } else {
            widget = new ElidingLabel(text, &window);
        }
        row->addWidget(widget);
        window.resize(windowWidth, 40);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QVERIFY(widget->width() <= std::max(windowWidth, widget->minimumSizeHint().width()));
        const Shown shown = shownBy(widget);
        QVERIFY2(shown.textWidth <= shown.room,
                 qPrintable(u"%1 needs %2 in %3"_s.arg(shown.text).arg(shown.textWidth).arg(shown.room)));
        QCOMPARE(shown.text.endsWith(u'…'), elided);
        QCOMPARE(shown.text == text, !elided);
        QCOMPARE(shown.toolTip, elided ? text : QString());
        QCOMPARE(shown.accessibleName, text);
        if (button)
            QVERIFY2(!static_cast<QPushButton *>(widget)->text().contains(u"&&"_s) || text.contains(u'&'),
                     "an & kept as a mnemonic");

        // Room again: the whole text is back.
        window.resize(600, 40);
        QTRY_COMPARE(shownBy(widget).text, text);
        QCOMPARE(shownBy(widget).toolTip, QString());
    }

    // The layout hears about the whole text, so the text is cut only where
    // there is no more room; a name of the caller's own is kept.
    void asksForTheWholeText()
    {
        ElidingPushButton chip(u"#Home & Garden"_s);
        chip.setStyleSheet(u"QPushButton { border: none; padding: 4px 10px; }"_s);
        chip.ensurePolished();
        const int whole = chip.fontMetrics().horizontalAdvance(chip.fullText());
        QVERIFY(chip.sizeHint().width() >= whole + 20);
        QVERIFY(chip.minimumSizeHint().width() < chip.sizeHint().width());
        ElidingLabel label(u"Write the quarterly report"_s);
        QVERIFY(label.sizeHint().width() >= label.fontMetrics().horizontalAdvance(label.fullText()));
        QVERIFY(label.minimumSizeHint().width() < label.sizeHint().width());

        chip.setAccessibleName(u"Project: Home & Garden"_s);
        chip.setFullText(u"#Work"_s);
        QCOMPARE(chip.accessibleName(), u"Project: Home & Garden"_s);
    }

    // Ten megabytes of a name from elsewhere: the widget keeps and measures
    // at most a screenful of it, cut with an ellipsis, never half a character.
    void hugeTextIsCutBeforeItIsLaidOut_data()
    {
        QTest::addColumn<bool>("button");
        QTest::newRow("label") << false;
        QTest::newRow("button") << true;
    }

    void hugeTextIsCutBeforeItIsLaidOut()
    {
        QFETCH(bool, button);
        // An emoji (two UTF-16 units) straddles the cut.
        const QString huge = QString(DisplayText::maxLength - 2, u'n') + u"😀"_s + QString(10'000'000, u'x');
        QWidget window;
        auto *layout = new QHBoxLayout(&window);
        QWidget *widget = button ? static_cast<QWidget *>(new ElidingPushButton(huge, &window))
                                 : static_cast<QWidget *>(new ElidingLabel(huge, &window));
        layout->addWidget(widget);
        window.resize(300, 60);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        const QString kept = button ? static_cast<ElidingPushButton *>(widget)->fullText()
                                    : static_cast<ElidingLabel *>(widget)->fullText();
        QCOMPARE(kept.size(), DisplayText::maxLength - 1);
        QVERIFY(kept.endsWith(QChar(0x2026)));
        QVERIFY(!kept.at(kept.size() - 2).isHighSurrogate());
        const Shown shown = shownBy(widget);
        QVERIFY(shown.toolTip.size() <= DisplayText::maxLength);
        QVERIFY(shown.accessibleName.size() <= DisplayText::maxLength);
        QVERIFY(shown.textWidth <= shown.room);
    }

    void shortTextIsKeptWhole()
    {
        const QString edge(DisplayText::maxLength, u'a');
        QCOMPARE(DisplayText::bounded(edge), edge);
        QCOMPARE(DisplayText::bounded(edge + u'b').size(), DisplayText::maxLength);
    }

private:
    static Shown shownBy(QWidget *widget)
    {
        Shown shown;
        shown.toolTip = widget->toolTip();
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
        shown.accessibleName = accessible ? accessible->text(QAccessible::Name) : QString();
        if (auto *chip = qobject_cast<ElidingPushButton *>(widget)) {
            shown.text = chip->shownText();
            QStyleOptionButton option;
            option.initFrom(chip);
            shown.room = chip->style()->subElementRect(QStyle::SE_PushButtonContents, &option, chip).width();
        } else {
            auto *label = static_cast<ElidingLabel *>(widget);
            shown.text = label->text();
            shown.room = label->contentsRect().width();
        }
        shown.textWidth = widget->fontMetrics().horizontalAdvance(shown.text);
        return shown;
    }
};

QTEST_MAIN(ElidingTextTests)
#include "ElidingTextTests.moc"
