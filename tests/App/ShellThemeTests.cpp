/*
 * Tests how the theme layer chooses, stores and applies its look. ThemeManager picks the starting
 * theme from APP_THEME, then from the stored "selectedTheme" setting, then from a default, and
 * logs which source decided. The tests also check that only an explicit assignment writes the
 * setting, that colour aliases are the theme's own objects, and that the application palette is
 * dark. They check that the base style sheet reaches only menus and scroll bars, and that the
 * brand font resolves to an installed family. QSettings is redirected into a temporary folder
 * once, then cleared before every test, so no stored choice leaks between tests or rows.
 */
#include "LogCapture.h"
#include "ScopedEnv.h"

#include "UI/DesignSystem/Constants.h"
#include "UI/DesignSystem/KestrinFonts.h"
#include "UI/DesignSystem/KestrinTheme.h"
#include "UI/DesignSystem/ThemeManager.h"

#include <QApplication>
#include <QFontDatabase>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QStyle>
#include <QTemporaryDir>
#include <QToolTip>
#include <QWidget>
#include <QtTest>

namespace {

// The three log lines, one per source of the initial theme; each data row expects exactly one of
// them and none of the others.
const QString environmentLine = QStringLiteral("Theme set from environment: Transparent");
const QString storedLine = QStringLiteral("Theme loaded from UserDefaults: Transparent");
const QString defaultLine = QStringLiteral("Using default theme: Transparent");

} // namespace

class ShellThemeTests : public QObject
{
    Q_OBJECT

private slots:
    // The organisation, application name and path must be set before any default-constructed
    // QSettings is used, or reads and writes would reach the real user settings.
    void initTestCase()
    {
        QVERIFY(m_settingsDir.isValid());
        QCoreApplication::setOrganizationName(QStringLiteral("KestrinTests"));
        QCoreApplication::setApplicationName(QStringLiteral("ShellTheme"));
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir.path());
    }

    // Every test and data row starts with no stored theme.
    void init() { QSettings().clear(); }

    // Rows show that an environment value matches in any letter case and beats a stored choice. An
    // unknown or empty environment value falls through to the stored choice. A stored value is
    // matched only in exact lower case, so a stored "Transparent" falls through to the default.
    void initialSelectionFollowsEnvironmentThenStoredChoice_data()
    {
        QTest::addColumn<std::optional<QByteArray>>("environment");
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<QString>("expectedLine");

        const std::optional<QByteArray> noEnvironment;
        const std::optional<QString> nothingStored;
        QTest::newRow("environment, lower case") << std::optional<QByteArray>("transparent") << nothingStored << environmentLine;
        QTest::newRow("environment, capitals") << std::optional<QByteArray>("TRANSPARENT") << nothingStored << environmentLine;
        QTest::newRow("environment, capital first letter")
            << std::optional<QByteArray>("Transparent") << std::optional<QString>("transparent") << environmentLine;
        QTest::newRow("unknown environment falls to stored choice")
            << std::optional<QByteArray>("midnight") << std::optional<QString>("transparent") << storedLine;
        QTest::newRow("empty environment falls to stored choice")
            << std::optional<QByteArray>("") << std::optional<QString>("transparent") << storedLine;
        QTest::newRow("stored choice differing in case is not used")
            << noEnvironment << std::optional<QString>("Transparent") << defaultLine;
        QTest::newRow("unknown everywhere") << std::optional<QByteArray>("midnight") << std::optional<QString>("dark")
                                            << defaultLine;
        QTest::newRow("nothing anywhere") << noEnvironment << nothingStored << defaultLine;
    }

    // Every row resolves to the same theme, so the rows are told apart only by which log line was
    // written.
    void initialSelectionFollowsEnvironmentThenStoredChoice()
    {
        QFETCH(std::optional<QByteArray>, environment);
        QFETCH(std::optional<QString>, stored);
        QFETCH(QString, expectedLine);

        // APP_THEME is set or removed on every row, so a value from the surrounding environment
        // cannot decide the row.
        ScopedEnv env;
        if (environment)
            env.set("APP_THEME", *environment);
        else
            env.unset("APP_THEME");
        if (stored)
            QSettings().setValue(QStringLiteral("selectedTheme"), *stored);

        LogCapture log;
        QCOMPARE(ThemeManager::selectInitialTheme(), AppTheme::transparent);

        for (const QString &line : {environmentLine, storedLine, defaultLine})
            QCOMPARE(log.count(Logger::Level::Info, Logger::Category::UI, line), line == expectedLine ? 1 : 0);
        // Selecting never writes the choice back.
        QCOMPARE(QSettings().value(QStringLiteral("selectedTheme")).toString(), stored.value_or(QString()));
        // The key must stay absent when nothing was stored; an empty value written by selection
        // would fail this check.
        QCOMPARE(QSettings().contains(QStringLiteral("selectedTheme")), stored.has_value());
    }

    // A stored value appears only after setCurrentTheme, and it is written in the same lower case
    // that selectInitialTheme accepts.
    void onlyAssignmentStoresTheTheme()
    {
        ScopedEnv env;
        env.unset("APP_THEME");

        ThemeManager &manager = ThemeManager::shared();
        QCOMPARE(manager.currentTheme(), AppTheme::transparent);
        QVERIFY(!QSettings().contains(QStringLiteral("selectedTheme")));

        manager.setCurrentTheme(AppTheme::transparent);
        QCOMPARE(QSettings().value(QStringLiteral("selectedTheme")).toString(), QStringLiteral("transparent"));
    }

    void aliasesAreTheNamedColours()
    {
        // Comparing addresses shows that the alias returns the theme's own colour object rather
        // than an equal copy.
        QCOMPARE(&Constants::kestrinRoseTertiary(), &KestrinTheme::kestrinRoseTertiary());
        const QColor rose = Constants::kestrinRoseTertiary();
        QCOMPARE(rose.rgb(), KestrinTheme::kestrinRosePrimary().rgb());
        // The tertiary rose is the primary rose at about 30% opacity; the tolerance absorbs
        // rounding in the stored alpha.
        QVERIFY(qAbs(rose.alphaF() - 0.3) < 0.01);
    }

    void applicationPaletteIsDark()
    {
        // A widget created after this call takes the application palette, so its colours show what
        // was installed.
        ThemeManager::applyApplicationPalette();

        QWidget widget;
        const QPalette palette = widget.palette();
        QCOMPARE(palette.color(QPalette::Window), KestrinTheme::kestrinMarvoBlack());
        QCOMPARE(palette.color(QPalette::WindowText), QColor(Qt::white));
        QCOMPARE(palette.color(QPalette::Text), QColor(Qt::white));
        // Lightness runs from 0 to 255, so limits of 60 and 80 only demand dark base and button
        // colours without pinning exact values.
        QVERIFY(palette.color(QPalette::Base).lightness() < 60);
        QVERIFY(palette.color(QPalette::Button).lightness() < 80);
    }

    // The base style sheet reaches the menus and scroll bars it styles, and
    // no other widget: the style sheet style costs each widget it serves
    // memory.
    void baseStyleSheetReachesOnlyWhatItStyles()
    {
        // The base sheet must not be set application-wide; an empty application sheet keeps plain
        // widgets on the ordinary style.
        ThemeManager::applyApplicationPalette();
        QVERIFY(qApp->styleSheet().isEmpty());

        QWidget plain;
        plain.ensurePolished();
        QVERIFY(!plain.style()->inherits("QStyleSheetStyle"));

        QScrollArea area;
        area.ensurePolished();
        // An 8-pixel scroll bar width shows that the sheet reached a scroll bar created inside a
        // scroll area.
        QCOMPARE(area.verticalScrollBar()->sizeHint().width(), 8);

        QMenu menu;
        menu.addAction(QStringLiteral("Item"));
        menu.ensurePolished();
        QCOMPARE(menu.styleSheet(), ThemeManager::baseStyleSheet());
        QCOMPARE(menu.palette().color(menu.foregroundRole()), QColor(Qt::white));

        // Tooltips take the program's colours from the style, whatever
        // style sheet the widget they are for has.
        QLabel owner(QStringLiteral("Owner"));
        // The owner gets its own sheet, so the check shows that tooltip colours come from the
        // style even when that sheet is present.
        owner.setObjectName(QStringLiteral("owner"));
        owner.setStyleSheet(QStringLiteral("#owner { color: red; }"));
        owner.show();
        QToolTip::showText(QPoint(10, 10), QStringLiteral("Tip"), &owner);
        QWidget *tip = nullptr;
        // The tooltip is a separate top-level window, so it is found among the top-level widgets
        // by its class name.
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (window->inherits("QTipLabel"))
                tip = window;
        }
        QVERIFY(tip);
        QCOMPARE(tip->palette().color(QPalette::ToolTipBase), KestrinTheme::kestrinMarvoBlack());
        QCOMPARE(tip->palette().color(QPalette::ToolTipText), QColor(Qt::white));
        // Hiding the tip keeps the tooltip window from lingering after the test.
        QToolTip::hideText();
    }

    void brandFontResolvesToAnInstalledFamily()
    {
        // The returned family must always be installed; it equals the brand name only when the
        // brand font is available, otherwise a fallback family is accepted.
        const QString family = KestrinFonts::brandFamily();
        QVERIFY(QFontDatabase::hasFamily(family));
        if (KestrinFonts::isBrandFontAvailable())
            QCOMPARE(family, QStringLiteral("Manrope"));
    }

private:
    // Holds the redirected settings for the whole run; initTestCase verifies that it was created.
    QTemporaryDir m_settingsDir;
};

QTEST_MAIN(ShellThemeTests)
#include "ShellThemeTests.moc"
