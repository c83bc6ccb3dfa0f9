/*
 * Tests the shell's popup and backdrop widgets one by one, with no main window. It covers three
 * things: how PopupOverlay decides on dismissal and where it places its popup, how PopupContainer
 * sizes itself with or without a height limit, and how ProjectPickerPopup matches its selection by
 * id. It also checks the order of AttachmentOptionsPopupNew's callbacks, VisualEffectView's
 * fallback without a compositor, and how TranslucentBackground lays out its content. The helpers
 * build Project values from an id and name, and filler content of exact height, so every expected
 * size can be computed by hand. LogCapture counts the overlay's dismissal log line.
 */
#include "LogCapture.h"

#include "KestrinShared/Models/Project.h"
#include "UI/DesignSystem/AttachmentOptionsPopupNew.h"
#include "UI/DesignSystem/PopupContainer.h"
#include "UI/DesignSystem/PopupMenuItem.h"
#include "UI/DesignSystem/PopupOverlay.h"
#include "UI/DesignSystem/ProjectPickerMenuItem.h"
#include "UI/DesignSystem/ProjectPickerPopup.h"
#include "UI/DesignSystem/TranslucentBackground.h"
#include "UI/DesignSystem/TranslucentBackgroundModifier.h"
#include "UI/DesignSystem/VisualEffectView.h"

#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// This is the exact Info line the overlay logs on a dismissing click, and each row counts how
// often it appears.
const QString dismissLine = QStringLiteral("👆 PopupOverlay background clicked - dismissing popup");

// Only the id and name vary. The other optional fields stay empty, and the bool and owner string
// are the same for every project.
Project project(const QString &id, const QString &name)
{
    return Project(id, name, std::nullopt, true, QStringLiteral("owner"), std::nullopt, std::nullopt, std::nullopt,
                   std::nullopt);
}

// With no margins or spacing, the content is exactly rows × rowHeight tall; for example, 3 rows of
// 30 give 90.
QWidget *rowsOfHeight(int rows, int rowHeight)
{
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (int row = 0; row < rows; ++row) {
        auto *filler = new QWidget(content);
        filler->setFixedHeight(rowHeight);
        layout->addWidget(filler);
    }
    return content;
}

} // namespace

class ShellPopupTests : public QObject
{
    Q_OBJECT

private slots:
    void overlayClosesOnlyOnClicksOutsideThePopup_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("expectedDismissals");

        QTest::newRow("dimmed corner") << QStringLiteral("corner") << 1;
        QTest::newRow("empty spot of the popup") << QStringLiteral("popup") << 0;
        QTest::newRow("button inside the popup") << QStringLiteral("button") << 0;
    }

    void overlayClosesOnlyOnClicksOutsideThePopup()
    {
        QFETCH(QString, target);
        QFETCH(int, expectedDismissals);

        QWidget window;
        window.resize(400, 300);
        // The popup starts with no parent, and the overlay takes it over.
        auto *popup = new QWidget;
        popup->setFixedSize(120, 80);
        auto *button = new QPushButton(QStringLiteral("Inside"), popup);
        // The button sits at the popup's lower right, clear of the point (10, 10) that the "popup"
        // row clicks.
        button->setGeometry(70, 50, 45, 25);
        int buttonClicks = 0;
        connect(button, &QPushButton::clicked, [&] { ++buttonClicks; });

        int dismissals = 0;
        // The dismissal callback only counts its calls, so each row can compare the count with the
        // log line.
        auto *overlay = new PopupOverlay(popup, [&] { ++dismissals; }, 0.2, &window);
        window.show();
        overlay->present();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(overlay->geometry(), window.rect());
        // In a 400×300 window, the centred 120×80 popup spans (140, 110) to (260, 190), so the
        // corner click at (5, 5) falls outside it.
        QCOMPARE(popup->geometry().center(), window.rect().center());

        // Capture starts after present(), so only lines caused by the click are counted.
        LogCapture log;
        if (target == QLatin1String("corner"))
            QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(5, 5));
        else if (target == QLatin1String("popup"))
            QTest::mouseClick(popup, Qt::LeftButton, {}, QPoint(10, 10));
        else
            QTest::mouseClick(button, Qt::LeftButton);

        QCOMPARE(dismissals, expectedDismissals);
        QCOMPARE(log.count(Logger::Level::Info, Logger::Category::UI, dismissLine), expectedDismissals);
        // A click on the button must reach the button and not dismiss the popup; other targets
        // never click it.
        QCOMPARE(buttonClicks, target == QLatin1String("button") ? 1 : 0);
    }

    void overlayPlacesItsPopupAndFollowsTheWindow()
    {
        QWidget window;
        window.resize(400, 300);
        auto *popup = new QWidget;
        popup->setFixedSize(160, 40);
        auto *overlay = new PopupOverlay(popup, [] {}, 0.2, &window);
        // The popup is pinned to the bottom-right corner, 20 px from the right edge and 65 px from
        // the bottom.
        overlay->setContentPlacement(Qt::AlignRight | Qt::AlignBottom, QMargins(0, 0, 20, 65));
        window.show();
        overlay->present();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // The window is resized after present(), so the overlay must follow the resize itself.
        window.resize(500, 400);
        QCOMPARE(overlay->geometry(), QRect(0, 0, 500, 400));
        // x = 500 − 20 − 160 = 320 and y = 400 − 65 − 40 = 295.
        QCOMPARE(popup->geometry(), QRect(500 - 20 - 160, 400 - 65 - 40, 160, 40));
    }

    void containerHeightFollowsContentUpToItsLimit_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<std::optional<int>>("maxHeight");
        QTest::addColumn<int>("expectedHeight");

        // Each expected height is the smaller of the content and the limit, plus the same 24. For
        // example, 3 rows give 90 + 24 = 114, while 20 rows under a 200 limit give 200 + 24 = 224
        // because 600 exceeds the limit.
        QTest::newRow("no limit grows") << 20 << std::optional<int>() << 20 * 30 + 24;
        QTest::newRow("limit above content") << 3 << std::optional<int>(200) << 3 * 30 + 24;
        QTest::newRow("limit below content scrolls") << 20 << std::optional<int>(200) << 200 + 24;
    }

    void containerHeightFollowsContentUpToItsLimit()
    {
        QFETCH(int, rows);
        QFETCH(std::optional<int>, maxHeight);
        QFETCH(int, expectedHeight);

        PopupContainer container(rowsOfHeight(rows, 30), 220, maxHeight);
        container.show();
        QCOMPARE(container.size(), QSize(220, expectedHeight));
        // When a limit is given there must be a scroll area, and both of its bars stay hidden.
        // Without a limit, the container may have no scroll area at all.
        if (QScrollArea *scroll = container.scrollArea()) {
            QCOMPARE(scroll->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
            QCOMPARE(scroll->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        } else {
            QVERIFY(!maxHeight);
        }
    }

    void projectPickerSelectsById_data()
    {
        QTest::addColumn<std::optional<Project>>("selected");
        QTest::addColumn<QList<bool>>("expectedRows");

        // Matching is by id: p2 under another name still selects the "Work" row, and an unknown id
        // selects nothing.
        QTest::newRow("nothing selected") << std::optional<Project>() << QList<bool>{false, false};
        QTest::newRow("same id, other name")
            << std::optional<Project>(project(QStringLiteral("p2"), QStringLiteral("Renamed"))) << QList<bool>{false, true};
        QTest::newRow("unknown id") << std::optional<Project>(project(QStringLiteral("p9"), QStringLiteral("Home")))
                                    << QList<bool>{false, false};
    }

    void projectPickerSelectsById()
    {
        QFETCH(std::optional<Project>, selected);
        QFETCH(QList<bool>, expectedRows);

        ProjectPickerPopup picker({project(QStringLiteral("p1"), QStringLiteral("Home")),
                                   project(QStringLiteral("p2"), QStringLiteral("Work"))},
                                  selected);
        QList<bool> rows;
        for (const ProjectPickerMenuItem *row : picker.rows())
            rows.append(row->isSelected());
        QCOMPARE(rows, expectedRows);
    }

    void choosingAProjectStoresIt()
    {
        ProjectPickerPopup picker({project(QStringLiteral("p1"), QStringLiteral("Home")),
                                   project(QStringLiteral("p2"), QStringLiteral("Work"))});
        // The spy counts selectedProjectChanged emissions caused by the row click.
        QSignalSpy changed(&picker, &ProjectPickerPopup::selectedProjectChanged);
        picker.show();

        QTest::mouseClick(picker.rows().at(1), Qt::LeftButton);

        QCOMPARE(changed.count(), 1);
        QVERIFY(picker.selectedProject());
        QCOMPARE(picker.selectedProject()->id(), QStringLiteral("p2"));
        QCOMPARE(picker.rows().at(0)->isSelected(), false);
        QCOMPARE(picker.rows().at(1)->isSelected(), true);
        // Choosing a row does not close the picker.
        QVERIFY(picker.isVisible());
    }

    void emptyProjectPickerIsOnlyItsInsets()
    {
        ProjectPickerPopup picker({});
        picker.show();
        // With no rows the picker is still 220 wide and 24 high, the same 24 the container adds to
        // its content.
        QCOMPARE(picker.size(), QSize(220, 24));
    }

    void uploadReportsTheOptionBeforeDismissing()
    {
        // Both callbacks append to one list, so the final comparison checks their order as well as
        // their calls.
        QStringList calls;
        AttachmentOptionsPopupNew popup(
            [&](AttachmentOption option) {
                calls << (option == AttachmentOption::uploadFromComputer ? QStringLiteral("select upload")
                                                                          : QStringLiteral("select other"));
            },
            [&] { calls << QStringLiteral("dismiss"); });
        // The popup starts animating on show, not on construction.
        QVERIFY(!popup.isAnimating());
        popup.show();
        QVERIFY(popup.isAnimating());
        QCOMPARE(popup.uploadItem()->text(), QStringLiteral("Upload"));
        QVERIFY(!popup.uploadItem()->isSelected());

        QTest::mouseClick(popup.uploadItem(), Qt::LeftButton);

        // Clicking Upload first reports the option and only then asks to be dismissed.
        QCOMPARE(calls, (QStringList{QStringLiteral("select upload"), QStringLiteral("dismiss")}));
    }

    void backdropIsOpaqueWithoutACompositor()
    {
        // The headless platform composites nothing: a see-through window
        // would show black, so the backdrop must paint an opaque surface.
        QVERIFY(!VisualEffectView::isTranslucencySupported());
        QWidget window;
        auto *backdrop = new VisualEffectView(VisualEffectView::Material::hudWindow,
                                              VisualEffectView::BlendingMode::behindWindow, &window);
        window.show();
        QVERIFY(!window.testAttribute(Qt::WA_TranslucentBackground));
        // Without a compositor, the window stays without a translucent background and the backdrop
        // fills with fully opaque colour.
        QCOMPARE(backdrop->fillColor().alpha(), 255);

        // Blending inside the window needs no compositor.
        backdrop->setBlendingMode(VisualEffectView::BlendingMode::withinWindow);
        // Within-window blending drops the fill below full opacity even on the headless platform.
        QVERIFY(backdrop->fillColor().alpha() < 255);
    }

    void translucentBackgroundFillsItsContainerAndCentresContent()
    {
        QWidget container;
        auto *layout = new QVBoxLayout(&container);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *content = new QWidget;
        content->setFixedSize(100, 50);
        // apply wraps the content in a new TranslucentBackground and returns it, and that backdrop
        // is what goes into the layout.
        TranslucentBackground *backdrop = TranslucentBackgroundModifier::apply(content);
        layout->addWidget(backdrop);
        container.resize(400, 300);
        container.show();
        QVERIFY(QTest::qWaitForWindowExposed(&container));

        QCOMPARE(backdrop->geometry(), container.rect());
        // The 100×50 content sits centred in 400×300: (400 − 100) / 2 = 150 and (300 − 50) / 2 =
        // 125.
        QCOMPARE(content->geometry(), QRect(150, 125, 100, 50));
    }
};

QTEST_MAIN(ShellPopupTests)
#include "ShellPopupTests.moc"
