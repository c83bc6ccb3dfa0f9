#include "Features/Chat/Views/DragAndDropOverlay.h"
#include "Features/Chat/Views/FileTypeIndicator.h"
#include "UI/DesignSystem/SymbolIcon.h"
#include "UI/DesignSystem/VisualEffectView.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QTest>

using namespace Qt::StringLiterals;

class DropOverlayTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Whatever is dragged, the overlay says the same.
    void textsAndChips()
    {
        QWidget screen;
        screen.resize(700, 600);
        auto *overlay = new DragAndDropOverlay(&screen);
        screen.show();

        QStringList texts;
        for (const QLabel *label : overlay->panel()->findChildren<QLabel *>())
            texts.append(label->text());
        QCOMPARE(texts, (QStringList{u"Drop files here"_s, u"Documents, Images, Data & Spreadsheets"_s}));

        QStringList labels;
        QStringList icons;
        for (const FileTypeIndicator *chip : overlay->fileTypeIndicators()) {
            labels.append(chip->label());
            icons.append(chip->icon());
            QVERIFY2(SymbolIcon::isKnown(chip->icon()), qPrintable(chip->icon()));
        }
        QCOMPARE(labels, (QStringList{u"PDF"_s, u"Word"_s, u"Images"_s, u"Excel"_s, u"JSON"_s, u"Python"_s}));
        QCOMPARE(icons, (QStringList{u"doc.fill"_s, u"doc.text.fill"_s, u"photo.fill"_s, u"tablecells.fill"_s,
                                     u"curlybraces"_s, u"chevron.left.forwardslash.chevron.right"_s}));
        // Chips 16 apart, in one row.
        const QList<FileTypeIndicator *> chips = overlay->fileTypeIndicators();
        for (qsizetype i = 1; i < chips.size(); ++i) {
            QCOMPARE(chips.at(i)->x() - chips.at(i - 1)->geometry().right() - 1, 16);
            QCOMPARE(chips.at(i)->y(), chips.first()->y());
        }

        // A HUD backdrop over the whole chat; the panel in its middle.
        QCOMPARE(overlay->backdrop()->material(), VisualEffectView::Material::hudWindow);
        QCOMPARE(overlay->backdrop()->blendingMode(), VisualEffectView::BlendingMode::behindWindow);
        QCOMPARE(overlay->backdrop()->geometry(), screen.rect());
        const QPoint middle = overlay->panel()->geometry().center();
        QVERIFY(qAbs(middle.x() - 350) <= 1 && qAbs(middle.y() - 300) <= 1);
    }

    // The pulse and the travelling dashes run while shown, and start over
    // each time the overlay comes back.
    void animationsRunWhileShown()
    {
        QWidget screen;
        screen.resize(700, 600);
        auto *overlay = new DragAndDropOverlay(&screen);
        overlay->hide();
        screen.show();
        QVERIFY(!overlay->areAnimationsRunning());
        QCOMPARE(overlay->animationScale(), 1.0);
        QCOMPARE(overlay->dashPhase(), 0.0);

        overlay->show();
        QVERIFY(overlay->areAnimationsRunning());
        // Linear, 20 over 10 s: a loaded machine may run its frames late, so
        // the phase is judged against the time that passed.
        QElapsedTimer running;
        running.start();
        QTRY_VERIFY(overlay->dashPhase() < -0.5);
        QVERIFY(overlay->animationScale() > 1.0 && overlay->animationScale() <= 1.2);
        QVERIFY2(overlay->dashPhase() > -2.0 * (running.elapsed() / 1000.0 + 0.5),
                 qPrintable(QString::number(overlay->dashPhase())));

        overlay->hide();
        QVERIFY(!overlay->areAnimationsRunning());
        overlay->show();
        QVERIFY(overlay->areAnimationsRunning());
        QVERIFY(overlay->dashPhase() > -0.5);
        QVERIFY(overlay->animationScale() < 1.05);
    }
};

QTEST_MAIN(DropOverlayTests)
#include "DropOverlayTests.moc"
