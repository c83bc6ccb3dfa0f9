/*
 * Builds and runs the detail page of one app in the agent store. A fixed top bar holds Back; below
 * it a scrolling column holds the header, statistic cards and preview pictures, then either
 * install steps (browser app) or an about text, then the tools and permissions when the app has
 * any. refreshAction switches the header's action area between a button, a spinner and an API key
 * entry, following the busy flags, the app's connection state and the extension manager.
 * Connecting and disconnecting run as coroutines that track the page through a QPointer, and
 * errors reach the user through one warning box. Back and Escape close the page by clearing the
 * grid model's selection.
 */
#include "Features/Apps/Views/AppDetailView.h"

#include "AppState/PendingOAuthApp.h"
#include "BrowserExtension/ExtensionManager.h"
#include "Features/Apps/Models/AppConnection.h"
#include "Features/Apps/Models/AppPreviewPictures.h"
#include "Features/Apps/Models/AppsGridModel.h"
#include "Features/Apps/Views/AppIconView.h"
#include "Features/Apps/Views/InstallStepView.h"
#include "Foundation/Logging/Logger.h"
#include "UI/DesignSystem/DisplayText.h"
#include "UI/DesignSystem/FocusHandOver.h"
#include "UI/DesignSystem/KestrinTheme.h"
#include "UI/DesignSystem/ProgressSpinner.h"
#include "UI/DesignSystem/SymbolIcon.h"
#include "UI/DesignSystem/ThemeManager.h"
#include "Utilities/Notifications/NotificationCenter.h"
#include "Utilities/Notifications/NotificationNames.h"

#include <QGridLayout>
#include <algorithm>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Left and right inset shared by every section, so titles, cards and pictures line up on one edge.
constexpr int sideMargin = 80;

// Plain text by default, so names and descriptions from app data show literally and are not read
// as rich text.
QLabel *textLabel(const QString &text, const QString &style, QWidget *parent, bool plain = true)
{
    auto *label = new QLabel(text, parent);
    if (plain)
        label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(style);
    return label;
}

QString sectionTitleStyle()
{
    return u"color: white; font-size: 20px; font-weight: 600;"_s;
}

// Secondary text colour at 90% white, with only the pixel size varying by caller: 10 for captions,
// 12 to 14 for body text.
QString secondaryStyle(int pixelSize)
{
    return u"color: rgba(255,255,255,0.9); font-size: %1px;"_s.arg(pixelSize);
}

// Icons are drawn white at 16 px to sit on the dark page; the caller gives the background through
// `style`.
QPushButton *symbolButton(const QString &symbol, const QString &text, const QString &style, QWidget *parent)
{
    auto *button = new QPushButton(SymbolIcon::icon(symbol, Qt::white, 16), text, parent);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(style);
    return button;
}

QString secondaryButtonStyle()
{
    return u"QPushButton { color: white; font-size: 14px; font-weight: 500; padding: 8px 16px;"
           " background: rgba(255,255,255,0.1); border: none; border-radius: 8px; }"
           "QPushButton:hover { background: rgba(255,255,255,0.16); }"_s;
}

// The disabled state keeps the rose hue at half alpha by splitting the theme colour into its red,
// green and blue parts for the rgba() form.
QString roseButtonStyle()
{
    const QColor rose = KestrinTheme::kestrinRosePrimary();
    return u"QPushButton { color: black; font-size: 15px; font-weight: 600; padding: 8px 0px;"
           " background: %1; border: none; border-radius: 8px; }"
           "QPushButton:disabled { color: rgba(0,0,0,0.45); background: rgba(%2,%3,%4,0.5); }"_s.arg(rose.name())
               .arg(rose.red())
               .arg(rose.green())
               .arg(rose.blue());
}

// A picture clipped to rounded corners.
QPixmap roundedPicture(const QImage &image, int radius)
{
    // The pixmap starts transparent, so everything outside the rounded clip stays see-through over
    // the page tint.
    QPixmap pixmap(image.size());
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(image.size())), radius, radius);
    painter.setClipPath(clip);
    painter.drawImage(0, 0, image);
    return pixmap;
}

// Hands back both the section and its layout (through `layout`) so callers can fill the column;
// the bottom margin is zero, and the next section's top margin sets the gap.
QWidget *paddedColumn(QWidget *parent, int spacing, int top, QVBoxLayout **layout)
{
    auto *section = new QWidget(parent);
    auto *column = new QVBoxLayout(section);
    column->setContentsMargins(sideMargin, top, sideMargin, 0);
    column->setSpacing(spacing);
    *layout = column;
    return section;
}

} // namespace

AppDetailView::AppDetailView(const AppModel &app, AppsGridModel &grid, AppState *appState,
                             ExtensionManager &extensions, QWidget *parent)
    : QWidget(parent)
    , m_app(app)
    , m_grid(grid)
    , m_appState(appState)
    , m_extensions(extensions)
{
    setObjectName(u"AppDetailView"_s);
    // Strong focus lets the page itself take keys (Escape, scrolling) and hold the focus while the
    // action button is hidden.
    setFocusPolicy(Qt::StrongFocus);
    // Made first, so that Tab reaches Back before what lies below it.
    QWidget *topBar = makeTopBar();

    auto *content = new QWidget;
    content->setObjectName(u"appDetailContent"_s);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 16, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeHeader());

    auto *divider = new QWidget(content);
    divider->setFixedHeight(1);
    divider->setStyleSheet(u"background: rgba(255,255,255,0.08);"_s);
    auto *dividerRow = new QHBoxLayout;
    dividerRow->setContentsMargins(sideMargin, 0, sideMargin, 0);
    dividerRow->addWidget(divider);
    column->addLayout(dividerRow);

    column->addWidget(makeStatisticCards());
    column->addWidget(makePreview());
    // Only browser apps get install steps; the about section appears in their place for every
    // other app, so m_installTitle stays null outside browser apps.
    column->addWidget(m_app.isBrowserApp() ? makeInstallSection() : makeAboutSection());
    if (!m_app.tools.isEmpty())
        column->addWidget(makeToolsSection());
    if (!m_app.permissions.isEmpty())
        column->addWidget(makePermissionsSection());
    column->addSpacing(20);
    column->addStretch(1);

    m_scrollArea = new QScrollArea(this);
    m_scrollArea->setObjectName(u"appDetailScrollArea"_s);
    m_scrollArea->setWidgetResizable(true);
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    // In a window narrower than the page's design (2x scale, a small screen)
    // the page scrolls across rather than cutting its right side off.
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The vertical bar is hidden, but its value still scrolls the page;
    // scrollToInstallInstructions animates that value.
    m_scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->setStyleSheet(u"QScrollArea { background: transparent; }"_s);
    // No Tab stop of its own: the page itself takes the keys that scroll it.
    m_scrollArea->setFocusPolicy(Qt::NoFocus);
    m_scrollArea->viewport()->setAutoFillBackground(false);
    m_scrollArea->setWidget(content);
    // The scroll area fills what it holds; the page's own tint shows instead.
    content->setAutoFillBackground(false);

    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(topBar);
    page->addWidget(m_scrollArea, 1);

    // The extension's connection only decides the label of browser apps, so other apps ignore the
    // signal.
    connect(&m_extensions, &ExtensionManager::extensionConnectionChanged, this, [this] {
        if (m_app.isBrowserApp())
            refreshAction();
    });
    // The action button is made without text; this first pass gives it its label, visibility and
    // accessible names.
    refreshAction();
}

QWidget *AppDetailView::makeTopBar()
{
    auto *bar = new QWidget(this);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(20, 20, sideMargin, 16);
    auto *back = new QPushButton(SymbolIcon::icon(u"chevron.left"_s, Qt::white, 26), QString(), bar);
    back->setObjectName(u"appDetailBackButton"_s);
    back->setToolTip(tr("Back"));
    back->setAccessibleName(tr("Back to all apps"));
    back->setIconSize(QSize(26, 26));
    back->setFixedSize(50, 50);
    back->setCursor(Qt::PointingHandCursor);
    back->setStyleSheet(u"QPushButton { background: transparent; border: none; }"
                        "QPushButton:hover { background: rgba(255,255,255,0.06); border-radius: 25px; }"_s);
    // Clearing the selection is how the page asks to be closed; the grid model decides what
    // replaces it.
    connect(back, &QPushButton::clicked, this, [this] { m_grid.clearSelection(); });
    row->addWidget(back);
    row->addStretch(1);
    return bar;
}

QWidget *AppDetailView::makeHeader()
{
    auto *header = new QWidget;
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(sideMargin, 20, sideMargin, 24);
    row->setSpacing(20);

    AppIconView::Look look;
    look.side = 90;
    look.cornerRadius = 22;
    look.symbolSize = 40;
    look.symbolColor = QColor(142, 142, 147, 102);
    look.placeholderFill = QColor(142, 142, 147, 26);
    m_icon = new AppIconView(look, header);
    // m_appState is passed on as given; the icon view decides what to show from the model and the
    // state.
    m_icon->showIcon(m_app, m_appState);
    row->addWidget(m_icon, 0, Qt::AlignTop);

    auto *names = new QVBoxLayout;
    names->setSpacing(6);
    // m_name and m_category are kept so that setApp can change their text without rebuilding the
    // header.
    m_name = textLabel(m_app.displayName(), u"color: white; font-size: 28px; font-weight: bold;"_s, header);
    m_name->setObjectName(u"appDetailName"_s);
    m_category = textLabel(m_app.category, secondaryStyle(14), header);
    names->addWidget(m_name);
    names->addWidget(m_category);
    names->addStretch(1);
    row->addLayout(names, 1);
    row->addWidget(makeActionArea(), 0, Qt::AlignTop);
    return header;
}

QWidget *AppDetailView::makeActionArea()
{
    auto *area = new QWidget;
    auto *column = new QVBoxLayout(area);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The button, spinner and key entry share one column; refreshAction shows exactly one of them,
    // since `busy` and `entry` are never both set.
    m_actionButton = new QPushButton(area);
    m_actionButton->setObjectName(u"appDetailActionButton"_s);
    m_actionButton->setFixedWidth(80);
    m_actionButton->setCursor(Qt::PointingHandCursor);
    m_actionButton->setStyleSheet(roseButtonStyle());
    connect(m_actionButton, &QPushButton::clicked, this, &AppDetailView::onActionClicked);

    m_actionSpinner = new ProgressSpinner(0.7, area);
    m_actionSpinner->setObjectName(u"appDetailActionSpinner"_s);
    auto *spinnerFrame = new QHBoxLayout;
    spinnerFrame->setContentsMargins(0, 0, 0, 0);
    spinnerFrame->addWidget(m_actionSpinner, 0, Qt::AlignCenter);

    m_apiKeyEntry = new QWidget(area);
    m_apiKeyEntry->setObjectName(u"apiKeyEntry"_s);
    auto *entry = new QVBoxLayout(m_apiKeyEntry);
    entry->setContentsMargins(0, 0, 0, 0);
    entry->setSpacing(10);
    m_apiKeyInput = new QLineEdit(m_apiKeyEntry);
    m_apiKeyInput->setObjectName(u"apiKeyInput"_s);
    // Password echo keeps the key hidden while it is typed.
    m_apiKeyInput->setEchoMode(QLineEdit::Password);
    m_apiKeyInput->setPlaceholderText(tr("Enter API Key"));
    m_apiKeyInput->setFixedWidth(200);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    auto *cancel = m_apiKeyCancel = new QPushButton(tr("Cancel"), m_apiKeyEntry);
    cancel->setObjectName(u"apiKeyCancelButton"_s);
    cancel->setStyleSheet(u"QPushButton { color: white; padding: 8px 16px; background: rgba(142,142,147,0.15);"
                          " border: none; border-radius: 8px; }"_s);
    auto *get = m_apiKeyGet = new QPushButton(tr("Get"), m_apiKeyEntry);
    get->setObjectName(u"apiKeyGetButton"_s);
    get->setStyleSheet(u"QPushButton { color: black; padding: 8px 16px; background: %1; border: none;"
                       " border-radius: 8px; } QPushButton:disabled { color: rgba(0,0,0,0.4); }"_s.arg(
                           KestrinTheme::kestrinRosePrimary().name()));
    // Get stays disabled until the field holds at least one character; the textChanged lambda
    // below keeps this up to date.
    get->setEnabled(false);
    // The key is collected and discarded: no route takes one from here.
    connect(m_apiKeyInput, &QLineEdit::textChanged, get, [get](const QString &text) { get->setEnabled(!text.isEmpty()); });
    // Cancel and Get both close the entry and clear the field, then refreshAction brings back the
    // Get button.
    connect(cancel, &QPushButton::clicked, this, &AppDetailView::closeApiKeyInput);
    connect(get, &QPushButton::clicked, this, &AppDetailView::closeApiKeyInput);
    buttons->addWidget(cancel);
    buttons->addWidget(get);
    entry->addWidget(m_apiKeyInput);
    entry->addLayout(buttons);

    column->addWidget(m_actionButton, 0, Qt::AlignRight);
    column->addLayout(spinnerFrame);
    column->addWidget(m_apiKeyEntry);
    return area;
}

QWidget *AppDetailView::makeStatisticCards()
{
    struct Card
    {
        QString value;
        QString symbol;
        QString caption;
    };
    // The values are fixed strings shown as given; only the captions are translated.
    const QList<Card> cards{
        {u"+6k"_s, u"arrow.down.circle"_s, tr("Downloads")},
        {u"1.2k"_s, u"star.fill"_s, tr("Ratings")},
        {u"4.5"_s, u"chart.bar.fill"_s, tr("Avg. Rate")},
        {u"12"_s, u"bubble.left.fill"_s, tr("Reviews")},
        {u"Kestrin"_s, u"building.2"_s, tr("Developer")},
    };
    auto *strip = new QWidget;
    strip->setObjectName(u"statisticCards"_s);
    auto *row = new QHBoxLayout(strip);
    row->setContentsMargins(sideMargin, 24, sideMargin, 32);
    row->setSpacing(12);
    // Each card gets stretch 1, so the five cards share the row's width equally.
    for (const Card &card : cards) {
        auto *box = new QWidget(strip);
        box->setObjectName(u"statisticCard"_s);
        box->setAttribute(Qt::WA_StyledBackground);
        box->setStyleSheet(u"#statisticCard { background: rgba(255,255,255,0.03); border-radius: 12px; }"_s);
        auto *column = new QVBoxLayout(box);
        column->setContentsMargins(16, 16, 16, 16);
        column->setSpacing(4);
        auto *value = textLabel(card.value, u"color: white; font-size: 18px; font-weight: 500;"_s, box);
        value->setAlignment(Qt::AlignCenter);
        auto *symbol = new QLabel(box);
        symbol->setFixedSize(20, 20);
        symbol->setAlignment(Qt::AlignCenter);
        symbol->setStyleSheet(u"background: rgba(142,142,147,0.15); border-radius: 10px;"_s);
        // The pixmap is rendered at the widget's device pixel ratio, so the 10 px symbol stays
        // sharp on high-density screens.
        symbol->setPixmap(SymbolIcon::pixmap(card.symbol, QColor(255, 255, 255, 230), 10, devicePixelRatioF()));
        auto *caption = textLabel(card.caption, secondaryStyle(10), box);
        auto *captionRow = new QHBoxLayout;
        captionRow->setSpacing(3);
        captionRow->addStretch(1);
        captionRow->addWidget(symbol);
        captionRow->addWidget(caption);
        captionRow->addStretch(1);
        column->addWidget(value);
        column->addLayout(captionRow);
        row->addWidget(box, 1);
    }
    return strip;
}

QWidget *AppDetailView::makePreview()
{
    auto *section = new QWidget;
    auto *column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    auto *title = textLabel(tr("Preview"), sectionTitleStyle(), section);
    auto *titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(sideMargin, 0, sideMargin, 0);
    titleRow->addWidget(title);
    column->addLayout(titleRow);

    auto *strip = new QWidget;
    strip->setObjectName(u"previewStrip"_s);
    auto *row = new QHBoxLayout(strip);
    row->setContentsMargins(sideMargin, 0, sideMargin, 12);
    row->setSpacing(16);
    // One fixed 280 by 180 label per picture name found for the app's name; an app with no
    // pictures gets an empty strip.
    for (const QString &name : AppPreviewPictures::getScreenshotsForApp(m_app.name)) {
        auto *picture = new QLabel(strip);
        picture->setObjectName(u"previewPicture"_s);
        // The picture name is kept as a property on the label, so each label can be matched to its
        // picture.
        picture->setProperty("pictureName", name);
        picture->setFixedSize(280, 180);
        picture->setPixmap(roundedPicture(AppPreviewPictures::picture(name), 12));
        row->addWidget(picture);
    }
    auto *scroller = new QScrollArea(section);
    scroller->setFrameShape(QFrame::NoFrame);
    // The pictures run on past a narrow page: a bar reaches them.
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setStyleSheet(u"QScrollArea { background: transparent; }"_s);
    scroller->setFocusPolicy(Qt::NoFocus);
    scroller->viewport()->setAutoFillBackground(false);
    scroller->setWidget(strip);
    strip->setAutoFillBackground(false);
    // The scroller is pinned to the strip's own height, so the pictures are never cut vertically
    // and the hidden vertical bar is never needed.
    scroller->setFixedHeight(strip->sizeHint().height());
    column->addWidget(scroller);
    return section;
}

QWidget *AppDetailView::makeInstallSection()
{
    QVBoxLayout *column = nullptr;
    // Made without a parent: the constructor's layout takes the section into the content widget.
    QWidget *section = paddedColumn(nullptr, 24, 32, &column);
    section->setObjectName(u"installSection"_s);
    // Kept as a member because scrollToInstallInstructions scrolls to this title.
    m_installTitle = textLabel(tr("How to Install"), sectionTitleStyle(), section);
    m_installTitle->setObjectName(u"installSectionTitle"_s);
    column->addWidget(m_installTitle);

    auto *download = symbolButton(u"arrow.down.circle.fill"_s, tr("Download Extension"),
                                  u"QPushButton { color: white; font-size: 14px; font-weight: 500; padding: 8px 16px;"
                                  " background: #0a84ff; border: none; border-radius: 8px; }"
                                  "QPushButton:hover { background: #2b95ff; }"_s,
                                  nullptr);
    download->setObjectName(u"downloadExtensionButton"_s);
    connect(download, &QPushButton::clicked, this, &AppDetailView::downloadExtension);

    auto *chromeContent = new QWidget;
    auto *chromeColumn = new QVBoxLayout(chromeContent);
    chromeColumn->setContentsMargins(0, 0, 0, 0);
    chromeColumn->setSpacing(8);
    auto *openChrome = symbolButton(u"link"_s, tr("Open Chrome Extensions"), secondaryButtonStyle(), chromeContent);
    openChrome->setObjectName(u"openChromeExtensionsButton"_s);
    // Both helper buttons call the extension manager directly; the page keeps no state for them.
    connect(openChrome, &QPushButton::clicked, this, [this] { m_extensions.openChromeExtensions(); });
    chromeColumn->addWidget(openChrome, 0, Qt::AlignLeft);
    chromeColumn->addWidget(textLabel(tr("Then toggle 'Developer mode' ON (top-right)"), secondaryStyle(12), chromeContent));

    auto *loadContent = new QWidget;
    auto *loadColumn = new QVBoxLayout(loadContent);
    loadColumn->setContentsMargins(0, 0, 0, 0);
    loadColumn->setSpacing(4);
    loadColumn->addWidget(textLabel(tr("In Chrome:"), u"color: white; font-size: 13px; font-weight: 500;"_s, loadContent));
    for (const QString &line : {tr("• Click 'Load unpacked'"), tr("• Navigate to Downloads folder"),
                                tr("• Select 'Kestrin-Extension' folder"),
                                tr("• Click 'Details' on it and switch on 'Allow User Scripts'")})
        loadColumn->addWidget(textLabel(line, secondaryStyle(13), loadContent));
    loadColumn->addSpacing(4);
    auto *showDownloads = symbolButton(u"folder"_s, tr("Show Downloads Folder"), secondaryButtonStyle(), loadContent);
    showDownloads->setObjectName(u"showDownloadsFolderButton"_s);
    connect(showDownloads, &QPushButton::clicked, this, [this] { m_extensions.revealExtensionInDownloads(); });
    loadColumn->addWidget(showDownloads, 0, Qt::AlignLeft);

    auto *steps = new QVBoxLayout;
    steps->setSpacing(20);
    // Each step view takes its content widget (the download button, the Chrome row, the load list)
    // and shows it under its number and text.
    steps->addWidget(new InstallStepView(u"1"_s, tr("Download Extension"),
                                         tr("Click the button below to download the Kestrin browser extension"),
                                         download, section));
    steps->addWidget(new InstallStepView(u"2"_s, tr("Open Chrome Extensions"), tr("Navigate to Chrome's extensions page"),
                                         chromeContent, section));
    steps->addWidget(
        new InstallStepView(u"3"_s, tr("Load Extension"), tr("Add the extension to Chrome"), loadContent, section));
    column->addLayout(steps);
    return section;
}

QWidget *AppDetailView::makeAboutSection()
{
    QVBoxLayout *column = nullptr;
    QWidget *section = paddedColumn(nullptr, 12, 32, &column);
    section->setObjectName(u"aboutSection"_s);
    const QString name = m_app.displayName();
    // The about title and pitch are built from the display name fixed at construction; setApp does
    // not rebuild this section.
    auto *title = textLabel(tr("About ") + name, sectionTitleStyle(), section);
    title->setObjectName(u"aboutTitle"_s);
    auto *description = textLabel(m_app.description, secondaryStyle(14), section);
    description->setObjectName(u"aboutDescription"_s);
    description->setWordWrap(true);
    auto *pitch = textLabel(u"Kestrin seamlessly integrates "_s + name
                                + u" into your workflow, unlocking intelligent automation and enhanced productivity."_s,
                            secondaryStyle(14), section);
    pitch->setObjectName(u"aboutPitch"_s);
    pitch->setWordWrap(true);
    pitch->setContentsMargins(0, 4, 0, 0);
    column->addWidget(title);
    column->addWidget(description);
    column->addWidget(pitch);
    return section;
}

QWidget *AppDetailView::makeToolsSection()
{
    QVBoxLayout *column = nullptr;
    QWidget *section = paddedColumn(nullptr, 16, 32, &column);
    section->setObjectName(u"toolsSection"_s);
    column->addWidget(textLabel(tr("Available Actions"), sectionTitleStyle(), section));
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(12);
    // Tools fill a two-column grid row by row: index 3, for example, goes to row 3 / 2 = 1 and
    // column 3 % 2 = 1.
    for (qsizetype index = 0; index < m_app.tools.size(); ++index) {
        auto *cell = textLabel(u"●  "_s + m_app.tools.at(index),
                               u"color: white; font-size: 13px; padding: 10px 14px; background: rgba(142,142,147,0.06);"
                               " border-radius: 8px;"_s,
                               section);
        grid->addWidget(cell, int(index / 2), int(index % 2));
    }
    column->addLayout(grid);
    return section;
}

QWidget *AppDetailView::makePermissionsSection()
{
    QVBoxLayout *column = nullptr;
    QWidget *section = paddedColumn(nullptr, 12, 32, &column);
    section->setObjectName(u"permissionsSection"_s);
    column->addWidget(textLabel(tr("Permissions"), u"color: rgba(255,255,255,0.9); font-size: 16px; font-weight: 500;"_s, section));
    for (const QString &permission : m_app.permissions) {
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        auto *shield = new QLabel(section);
        // Every permission row gets the same shield symbol, with the text taking the remaining
        // width (stretch 1).
        shield->setPixmap(SymbolIcon::pixmap(u"shield.fill"_s, QColor(255, 255, 255, 178), 11, devicePixelRatioF()));
        row->addWidget(shield);
        row->addWidget(textLabel(permission, secondaryStyle(13), section), 1);
        column->addLayout(row);
    }
    return section;
}

// Only the name, category and action area follow the new model; the sections built in the
// constructor keep showing the first one.
void AppDetailView::setApp(const AppModel &app)
{
    m_app = app;
    m_name->setText(m_app.displayName());
    m_category->setText(m_app.category);
    refreshAction();
}

// Chooses the action area's state from the app. A browser app shows Remove (disabled) when the
// extension is connected and Get otherwise. A connected app shows Remove, with a spinner while
// disconnecting. A non-key app shows Get, with a spinner while connecting. A key app shows the key
// entry while it is open and Get otherwise.
void AppDetailView::refreshAction()
{
    QString label;
    bool enabled = true;
    bool busy = false;
    bool entry = false;
    // Only an unconnected key app can reach the entry or its plain Get branch; a connected key app
    // takes the Remove branch above.
    const bool apiKeyApp = m_app.connectionType == AppModel::ConnectionType::apiKey;
    if (m_app.isBrowserApp()) {
        const bool extensionConnected = m_extensions.isExtensionConnected();
        label = extensionConnected ? tr("Remove") : tr("Get");
        enabled = !extensionConnected;
    } else if (m_app.isConnected) {
        label = tr("Remove");
        busy = m_isDisconnecting;
    } else if (!apiKeyApp) {
        label = tr("Get");
        busy = m_isConnecting;
    } else if (m_showingApiKeyInput) {
        entry = true;
    } else {
        label = tr("Get");
    }
    // The same bounded display name feeds every accessible name below.
    const QString name = DisplayText::bounded(m_app.displayName());
    m_actionButton->setText(label);
    // A connected browser extension is removed in the browser, not here.
    m_actionButton->setAccessibleName(!enabled                ? tr("%1 is connected").arg(name)
                                      : label == tr("Remove") ? tr("Remove %1").arg(name)
                                                              : tr("Connect %1").arg(name));
    m_apiKeyInput->setAccessibleName(tr("API key for %1").arg(name));
    m_apiKeyCancel->setAccessibleName(tr("Cancel connecting %1").arg(name));
    m_apiKeyGet->setAccessibleName(tr("Connect %1 with this key").arg(name));

    // A focused control hidden or disabled while a request runs would send
    // the focus on to whatever follows: the page holds it meanwhile, and
    // hands it back to the button when the button can act again.
    const bool actionUsable = enabled && !busy && !entry;
    // The key entry is left alone while it is open: the user is typing in it.
    if ((!actionUsable && FocusHandOver::isHeldBy(m_actionButton))
        || (!entry && FocusHandOver::isHeldBy(m_apiKeyEntry))) {
        setFocus(Qt::OtherFocusReason);
        m_actionHandedFocus = true;
    }
    // A busy button is disabled as well as hidden, so a queued click cannot start a second
    // request.
    m_actionButton->setEnabled(enabled && !busy);
    m_actionButton->setVisible(!busy && !entry);
    m_actionSpinner->setVisible(busy);
    m_apiKeyEntry->setVisible(entry);
    // Focus returns to the button only when the page itself still holds it; if the user has moved
    // elsewhere meanwhile, focus stays where it is.
    if (actionUsable && m_actionHandedFocus) {
        m_actionHandedFocus = false;
        if (hasFocus())
            m_actionButton->setFocus(Qt::OtherFocusReason);
    }
}

// The button is disabled while the extension is connected, so for browser apps a click only leads
// to the install steps.
void AppDetailView::onActionClicked()
{
    if (m_app.isBrowserApp()) {
        if (!m_extensions.isExtensionConnected())
            scrollToInstallInstructions();
        return;
    }
    if (m_app.isConnected) {
        // The busy flag blocks a second request; refreshAction also hides the button while it is
        // set.
        if (!m_isDisconnecting)
            disconnectApp();
        return;
    }
    if (m_app.connectionType == AppModel::ConnectionType::apiKey) {
        // Opening the entry goes through refreshAction first, so the field is visible before it
        // takes the focus.
        m_showingApiKeyInput = true;
        refreshAction();
        m_apiKeyInput->setFocus();
        return;
    }
    if (!m_isConnecting)
        connectApp();
}

void AppDetailView::closeApiKeyInput()
{
    m_showingApiKeyInput = false;
    m_apiKeyInput->clear();
    refreshAction();
}

void AppDetailView::connectApp()
{
    // The flag is set and the spinner shown before the request starts, so the page looks busy for
    // the whole wait.
    m_isConnecting = true;
    refreshAction();
    // The coroutine's task is not kept; the id and name are passed by value so they stay valid
    // while it waits.
    runConnect(QPointer<AppDetailView>(this), m_app.id, m_app.name);
}

QCoro::Task<> AppDetailView::runConnect(QPointer<AppDetailView> self, QString appId, QString appName)
{
    QCoro::Task<AppConnection::StartResult> start = AppConnection::start(appId, appName);
    const AppConnection::StartResult result = co_await std::move(start);
    // The page may have been closed while the request ran; the guarded pointer is then null and
    // nothing of the page is touched.
    if (!self)
        co_return;
    switch (result.outcome) {
    case AppConnection::StartOutcome::opened:
        // Busy a little longer: the browser is coming to the front.
        QTimer::singleShot(connectingHoldMs, self.data(), [self] {
            self->m_isConnecting = false;
            self->refreshAction();
        });
        co_return;
    case AppConnection::StartOutcome::invalidLink:
        self->m_isConnecting = false;
        self->refreshAction();
        // The busy state is cleared before the box opens, so the Get button is back behind the
        // warning.
        self->showError(tr("Invalid redirect URL received"));
        co_return;
    case AppConnection::StartOutcome::requestFailed:
        self->m_isConnecting = false;
        self->refreshAction();
        self->showError(tr("Failed to initiate connection: ") + result.failure);
        co_return;
    }
}

void AppDetailView::disconnectApp()
{
    m_isDisconnecting = true;
    refreshAction();
    runDisconnect(QPointer<AppDetailView>(this), m_app.id, m_app.name);
}

QCoro::Task<> AppDetailView::runDisconnect(QPointer<AppDetailView> self, QString appId, QString appName)
{
    // result.success holds three cases: no value (the request failed, with a failure text), false
    // (refused), or true.
    QCoro::Task<AppConnection::RemoveResult> removal = AppConnection::remove(appId);
    const AppConnection::RemoveResult result = co_await std::move(removal);
    // Only a true value counts as success; the pending OAuth record is cleared and a connection
    // change is posted with the app's name.
    if (result.success == true) {
        // Done even when the page has closed meanwhile.
        PendingOAuthApp::clearIfFor(appName);
        NotificationCenter::defaultCenter().post(NotificationNames::appConnectionChanged, nullptr,
                                                 {{NotificationNames::objectKey, appName}});
    }
    if (!self)
        co_return;
    self->m_isDisconnecting = false;
    self->refreshAction();
    // No value shows the failure text; a false value shows the general message.
    if (!result.success)
        self->showError(tr("Failed to disconnect app: ") + result.failure);
    else if (!*result.success)
        self->showError(tr("Failed to disconnect app"));
}

void AppDetailView::downloadExtension()
{
    // When the copy to Downloads fails, the error is logged and shown, and no reveal is scheduled.
    if (!m_extensions.downloadExtensionToDownloads()) {
        KLOG_ERROR(Browser, u"Failed to download extension"_s);
        showError(tr("Failed to download extension to Downloads folder"));
        return;
    }
    // The timer's context and capture are the extension manager, not the page, so the folder is
    // still shown if the page closes within revealDelayMs.
    ExtensionManager *extensions = &m_extensions;
    QTimer::singleShot(revealDelayMs, extensions, [extensions] { extensions->revealExtensionInDownloads(); });
}

void AppDetailView::scrollToInstallInstructions()
{
    // Returns early on pages without install steps (m_installTitle is null) and when the scroll
    // area is not on screen.
    if (!m_installTitle || !m_scrollArea->isVisible())
        return;
    QScrollBar *bar = m_scrollArea->verticalScrollBar();
    // The title's top within the content is clamped to the bar's range: a title at 900 with a
    // maximum of 600 scrolls to 600, the end of the page.
    const int target = std::clamp(m_installTitle->mapTo(m_scrollArea->widget(), QPoint(0, 0)).y(), bar->minimum(),
                                  bar->maximum());
    // A running scroll is stopped first; its DeleteWhenStopped start frees it, so two animations
    // never drive the bar at once.
    if (m_scrollAnimation)
        m_scrollAnimation->stop();
    m_scrollAnimation = new QPropertyAnimation(bar, "value", this);
    m_scrollAnimation->setDuration(scrollDurationMs);
    m_scrollAnimation->setEasingCurve(QEasingCurve::InOutQuad);
    m_scrollAnimation->setStartValue(bar->value());
    m_scrollAnimation->setEndValue(target);
    m_scrollAnimation->start(QAbstractAnimation::DeleteWhenStopped);
}

// True only while a box exists and is on screen; the box deletes itself when closed.
bool AppDetailView::isShowingError() const
{
    return m_errorBox && m_errorBox->isVisible();
}

void AppDetailView::showError(const QString &message)
{
    // The last message stays readable in m_errorMessage after the box has closed.
    m_errorMessage = message;
    // Any earlier box is closed (and so deleted) first, so at most one warning is open at a time.
    if (m_errorBox)
        m_errorBox->close();
    m_errorBox = new QMessageBox(QMessageBox::Warning, tr("Error"), message, QMessageBox::Ok, this);
    m_errorBox->setObjectName(u"appDetailErrorAlert"_s);
    m_errorBox->setTextFormat(Qt::PlainText);
    m_errorBox->setAttribute(Qt::WA_DeleteOnClose);
    // open() shows the box window-modal and returns at once, so the caller goes on without waiting
    // for OK.
    m_errorBox->open();
}

void AppDetailView::keyPressEvent(QKeyEvent *event)
{
    // Escape closes the page only while no key entry is open; with the entry open it closes only
    // the entry.
    if (event->key() == Qt::Key_Escape && !m_showingApiKeyInput) {
        m_grid.clearSelection();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        closeApiKeyInput();
        return;
    }
    // Other keys go to QWidget, which leaves them to the parent.
    QWidget::keyPressEvent(event);
}

void AppDetailView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QColor fill = QColor::fromRgbF(0.18f, 0.16f, 0.14f);
    // The dark tint takes its alpha from the theme's background opacity, so the page follows the
    // window's transparency setting.
    fill.setAlphaF(float(ThemeManager::shared().colors().backgroundOpacity));
    painter.setBrush(fill);
    // Corners are rounded at 16 px; this is why the scroll area and content leave their
    // backgrounds unfilled.
    painter.drawRoundedRect(rect(), 16, 16);
}
