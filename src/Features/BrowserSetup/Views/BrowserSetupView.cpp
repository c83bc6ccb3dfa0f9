/*
 * Shows a setup sheet that walks the user through downloading the browser extension, opening the
 * browser's extensions page and loading it, then waits for the extension to connect. A few flags
 * hold the state: downloaded, checking and showing the confirmation. refresh() rewrites every
 * widget's text, style and visibility from those flags and from the manager's connection state, so
 * each handler changes flags and then calls refresh(). One repeating timer polls the connection;
 * single-shot timers reveal the download, end the confirmation and close the sheet. Showing the
 * sheet starts polling; hiding, skipping or Escape stop it.
 */
#include "Features/BrowserSetup/Views/BrowserSetupView.h"

#include "AppState/AppState.h"
#include "BrowserExtension/ExtensionManager.h"
#include "Features/BrowserSetup/Views/SetupButtonStyles.h"
#include "Foundation/Logging/Logger.h"
#include "UI/DesignSystem/ProgressSpinner.h"
#include "UI/DesignSystem/SymbolIcon.h"
#include "UI/DesignSystem/TranslucentBackground.h"
#include "UI/DesignSystem/TranslucentBackgroundModifier.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Colours the check mark icons; the same green appears as an rgb() string for the step number and
// the connected row.
const QColor kGreen(52, 199, 89);

QFont systemFont(int pixelSize, QFont::Weight weight = QFont::Normal)
{
    QFont font;
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

QLabel *makeLabel(const QString &text, const QFont &font, const QString &color, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(font);
    // Each label carries its colour in its own style sheet, which refresh() later overwrites for
    // the download step's number.
    label->setStyleSheet(u"color: %1; background: transparent;"_s.arg(color));
    return label;
}

const QString kPrimary = u"white"_s;
const QString kSecondary = u"rgba(235, 235, 245, 153)"_s;

// A green check mark beside `text`.
QWidget *checkRow(const QString &text, const QFont &font, const QString &textColor, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto *icon = new QLabel(row);
    // The icon is two pixels larger than the text's pixel size, rendered at the row's device pixel
    // ratio so it stays sharp on high-density screens.
    const int size = font.pixelSize() + 2;
    icon->setPixmap(SymbolIcon::pixmap(u"checkmark.circle.fill"_s, kGreen, size, row->devicePixelRatioF()));
    layout->addWidget(icon);
    layout->addWidget(makeLabel(text, font, textColor, row));
    return row;
}

} // namespace

BrowserSetupView::BrowserSetupView(AppState &appState, ExtensionManager &extensionManager, QWidget *parent)
    : BrowserSetupView(appState, extensionManager, Timing{}, parent)
{
}

BrowserSetupView::BrowserSetupView(AppState &appState, ExtensionManager &extensionManager, Timing timing,
                                   QWidget *parent)
    : QWidget(parent)
    , m_appState(appState)
    , m_extensionManager(extensionManager)
    , m_timing(timing)
{
    setObjectName(u"BrowserSetupView"_s);
    // Strong focus lets the sheet take keyboard focus when shown, which the Escape handling in
    // keyPressEvent needs.
    setFocusPolicy(Qt::StrongFocus);

    // Each tick asks the manager once; the first tick that sees a connection stops the polling
    // through handleConnectionDetected().
    m_connectionCheckTimer.setInterval(m_timing.checkInterval);
    connect(&m_connectionCheckTimer, &QTimer::timeout, this, [this] {
        if (m_extensionManager.isExtensionConnected())
            handleConnectionDetected();
    });
    // Each of these fires once per start, and starting one that is already running restarts its
    // delay.
    for (QTimer *timer : {&m_revealTimer, &m_confirmationTimer, &m_closeTimer})
        timer->setSingleShot(true);
    m_revealTimer.setInterval(m_timing.revealDelay);
    m_confirmationTimer.setInterval(m_timing.confirmationDuration);
    m_closeTimer.setInterval(m_timing.closeDelay);
    connect(&m_revealTimer, &QTimer::timeout, this, [this] { m_extensionManager.revealExtensionInDownloads(); });
    connect(&m_confirmationTimer, &QTimer::timeout, this, [this] {
        m_showingDownloadSuccess = false;
        refresh();
    });
    connect(&m_closeTimer, &QTimer::timeout, this, [this] { m_appState.setShowBrowserSetup(false); });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(TranslucentBackgroundModifier::apply(buildColumn(), this));

    // The download confirmation floats near the bottom edge.
    m_confirmation = checkRow(u"Downloaded to Downloads folder!"_s, systemFont(14, QFont::Medium), kPrimary, this);
    m_confirmation->setObjectName(u"downloadConfirmation"_s);
    // WA_StyledBackground lets the id-scoped style sheet paint the dark rounded box behind this
    // plain QWidget.
    m_confirmation->setAttribute(Qt::WA_StyledBackground);
    m_confirmation->setStyleSheet(u"#downloadConfirmation { background: rgba(0, 0, 0, 204); border-radius: 8px; }"_s);
    m_confirmation->layout()->setContentsMargins(20, 12, 20, 12);
    // It is made hidden and kept out of any layout, so it floats over the content wherever
    // refresh() moves it.
    m_confirmation->hide();
    // The first refresh() sets every widget from the initial flags; buildColumn() above has
    // already filled the member pointers it uses.
    refresh();
}

BrowserSetupView::~BrowserSetupView()
{
    stopCheckingConnection();
}

// Puts the number label at the top left and the title over the caller's content in a column taking
// the rest of the width. When numberLabel is given it receives the number label so refresh() can
// recolour it. content is reparented into the step and must not be null.
QWidget *BrowserSetupView::stepView(const QString &number, const QString &title, QLabel **numberLabel,
                                    QWidget *content)
{
    auto *step = new QWidget;
    auto *row = new QHBoxLayout(step);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    auto *numberText = makeLabel(number, systemFont(24, QFont::Bold), kPrimary, step);
    row->addWidget(numberText, 0, Qt::AlignTop);
    if (numberLabel)
        *numberLabel = numberText;
    auto *column = new QVBoxLayout;
    column->setSpacing(12);
    column->addWidget(makeLabel(title, systemFont(20, QFont::DemiBold), kPrimary, step));
    content->setParent(step);
    column->addWidget(content);
    row->addLayout(column, 1);
    return step;
}

// Vertical stretches above and below centre the title, a steps block capped at 500 wide, and the
// status area. It also fills the member pointers that refresh() and the handlers use.
QWidget *BrowserSetupView::buildColumn()
{
    auto *content = new QWidget;
    auto *main = new QVBoxLayout(content);
    main->setContentsMargins(40, 0, 40, 0);
    main->setSpacing(40);
    main->addStretch(1);

    auto *title = makeLabel(u"Setup Browser Control"_s, systemFont(36, QFont::Bold), kPrimary, content);
    title->setAlignment(Qt::AlignCenter);
    main->addWidget(title);

    auto *steps = new QWidget(content);
    steps->setMaximumWidth(500);
    auto *stepColumn = new QVBoxLayout(steps);
    stepColumn->setContentsMargins(0, 0, 0, 0);
    stepColumn->setSpacing(30);

    // Step 1: the copy.
    auto *downloadHolder = new QWidget;
    auto *downloadColumn = new QVBoxLayout(downloadHolder);
    downloadColumn->setContentsMargins(0, 0, 0, 0);
    downloadColumn->setSpacing(8);
    auto *downloadRow = new QHBoxLayout;
    m_downloadButton = new QPushButton(u"Download Extension"_s, downloadHolder);
    m_downloadButton->setObjectName(u"downloadExtensionButton"_s);
    connect(m_downloadButton, &QPushButton::clicked, this, &BrowserSetupView::downloadExtension);
    downloadRow->addWidget(m_downloadButton);
    downloadRow->addStretch(1);
    downloadColumn->addLayout(downloadRow);
    m_downloadFailure = makeLabel(QString(), systemFont(14), u"rgb(255, 69, 58)"_s, downloadHolder);
    m_downloadFailure->setObjectName(u"downloadFailure"_s);
    m_downloadFailure->setWordWrap(true);
    m_downloadFailure->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_downloadFailure->hide();
    downloadColumn->addWidget(m_downloadFailure);
    // Only this step hands back its number label, the one refresh() turns green after a download.
    stepColumn->addWidget(stepView(u"①"_s, u"Download Extension"_s, &m_downloadNumber, downloadHolder));

    // Step 2: the browser's extensions page.
    auto *openHolder = new QWidget;
    auto *openColumn = new QVBoxLayout(openHolder);
    openColumn->setContentsMargins(0, 0, 0, 0);
    openColumn->setSpacing(8);
    m_openExtensionsButton = new QPushButton(u"Open Chrome Extensions"_s, openHolder);
    SecondaryButtonStyle::apply(m_openExtensionsButton);
    connect(m_openExtensionsButton, &QPushButton::clicked, this,
            [this] { m_extensionManager.openChromeExtensions(); });
    openColumn->addWidget(m_openExtensionsButton, 0, Qt::AlignLeft);
    openColumn->addWidget(
        makeLabel(u"Then toggle 'Developer mode' ON (top-right)"_s, systemFont(14), kSecondary, openHolder));
    stepColumn->addWidget(stepView(u"②"_s, u"Open Chrome Extensions"_s, nullptr, openHolder));

    // Step 3: loading the folder.
    auto *loadHolder = new QWidget;
    auto *loadColumn = new QVBoxLayout(loadHolder);
    loadColumn->setContentsMargins(0, 0, 0, 0);
    loadColumn->setSpacing(12);
    loadColumn->addWidget(makeLabel(u"In Chrome:"_s, systemFont(14, QFont::Medium), kPrimary, loadHolder));
    auto *lines = new QVBoxLayout;
    lines->setSpacing(4);
    // The last step lets the extension run scripts in a world the page cannot reach.
    for (const QString &line : {u"1. Click 'Load unpacked'"_s, u"2. Navigate to Downloads folder"_s,
                                u"3. Select 'Kestrin-Extension' folder"_s,
                                u"4. Click 'Details' on it and switch on 'Allow User Scripts'"_s})
        lines->addWidget(makeLabel(line, systemFont(14), kSecondary, loadHolder));
    loadColumn->addLayout(lines);
    m_showDownloadsButton = new QPushButton(u"Show Downloads Folder"_s, loadHolder);
    SecondaryButtonStyle::apply(m_showDownloadsButton);
    connect(m_showDownloadsButton, &QPushButton::clicked, this,
            [this] { m_extensionManager.revealExtensionInDownloads(); });
    loadColumn->addWidget(m_showDownloadsButton, 0, Qt::AlignLeft);
    stepColumn->addWidget(stepView(u"③"_s, u"Load Extension"_s, nullptr, loadHolder));
    main->addWidget(steps, 0, Qt::AlignHCenter);

    // The status area.
    auto *status = new QVBoxLayout;
    status->setSpacing(12);
    // Shown only while polling, because refresh() ties it to the checking flag.
    m_waitingRow = new QWidget(content);
    auto *waiting = new QHBoxLayout(m_waitingRow);
    waiting->setContentsMargins(0, 0, 0, 0);
    waiting->setSpacing(8);
    waiting->addWidget(new ProgressSpinner(0.8, m_waitingRow));
    waiting->addWidget(makeLabel(u"Waiting for extension to connect..."_s, systemFont(14), kSecondary, m_waitingRow));
    status->addWidget(m_waitingRow, 0, Qt::AlignHCenter);

    auto *actions = new QHBoxLayout;
    actions->setSpacing(20);
    m_skipButton = new QPushButton(u"Skip for now"_s, content);
    m_skipButton->setObjectName(u"skipBrowserSetupButton"_s);
    m_skipButton->setFont(systemFont(16, QFont::Medium));
    m_skipButton->setFlat(true);
    m_skipButton->setCursor(Qt::PointingHandCursor);
    m_skipButton->setStyleSheet(u"QPushButton { color: %1; background: transparent; border: none; }"_s.arg(kSecondary));
    connect(m_skipButton, &QPushButton::clicked, this, &BrowserSetupView::skip);
    actions->addWidget(m_skipButton);
    m_checkButton = new QPushButton(u"Check Connection"_s, content);
    m_checkButton->setObjectName(u"checkConnectionButton"_s);
    m_checkButton->setFont(systemFont(16, QFont::Medium));
    m_checkButton->setFlat(true);
    m_checkButton->setCursor(Qt::PointingHandCursor);
    m_checkButton->setStyleSheet(u"QPushButton { color: white; background: transparent; border: none; }"
                                 "QPushButton:disabled { color: rgba(255, 255, 255, 90); }"_s);
    // A click starts a poll, and refresh() disables the button while one runs.
    connect(m_checkButton, &QPushButton::clicked, this, &BrowserSetupView::startCheckingConnection);
    actions->addWidget(m_checkButton);
    // Takes the check button's place: refresh() shows one of the two, chosen by the connection
    // state.
    m_connectedRow = checkRow(u"Connected!"_s, systemFont(16, QFont::Medium), u"rgb(52, 199, 89)"_s, content);
    m_connectedRow->setObjectName(u"connectedRow"_s);
    actions->addWidget(m_connectedRow);
    auto *actionsHolder = new QWidget(content);
    actionsHolder->setLayout(actions);
    actions->setContentsMargins(0, 0, 0, 0);
    status->addWidget(actionsHolder, 0, Qt::AlignHCenter);
    main->addLayout(status);
    main->addStretch(1);
    return content;
}

// Joins the texts of the status widgets not hidden with " | ". For example, while polling before a
// connection it gives "Waiting for extension to connect... | Check Connection". isHidden() reads
// each widget's own flag, so the result holds even while the sheet is off screen.
QString BrowserSetupView::statusText() const
{
    QStringList parts;
    if (!m_waitingRow->isHidden())
        parts << u"Waiting for extension to connect..."_s;
    if (!m_connectedRow->isHidden())
        parts << u"Connected!"_s;
    if (!m_checkButton->isHidden())
        parts << m_checkButton->text();
    return parts.join(u" | "_s);
}

void BrowserSetupView::refresh()
{
    // Once downloaded, the button shows the done text and stays disabled, so this view makes the
    // copy at most once.
    m_downloadButton->setText(m_extensionDownloaded ? u"✓ Downloaded to Downloads"_s : u"Download Extension"_s);
    m_downloadButton->setEnabled(!m_extensionDownloaded);
    PrimaryButtonStyle::apply(m_downloadButton, !m_extensionDownloaded);
    m_downloadNumber->setStyleSheet(u"color: %1; background: transparent;"_s.arg(
        m_extensionDownloaded ? u"rgb(52, 199, 89)"_s : kPrimary));

    m_waitingRow->setVisible(m_isCheckingConnection);
    // Read as the sheet is drawn; the sheet redraws when it notices the connection.
    const bool connected = m_extensionManager.isExtensionConnected();
    m_connectedRow->setVisible(connected);
    m_checkButton->setVisible(!connected);
    m_checkButton->setEnabled(!m_isCheckingConnection);

    m_confirmation->setVisible(m_showingDownloadSuccess);
    if (m_showingDownloadSuccess) {
        // Sized first, since it sits outside any layout and its own width is needed to centre it.
        m_confirmation->adjustSize();
        // At the top, over the title: the buttons below stay in reach while it shows.
        m_confirmation->move((width() - m_confirmation->width()) / 2, 24);
        m_confirmation->raise();
    }
}

// On failure it shows the manager's reason, or "unknown error", under the button and changes no
// flag. On success it hides that message, marks the extension downloaded, shows the confirmation,
// and starts the reveal and confirmation timers.
void BrowserSetupView::downloadExtension()
{
    if (!m_extensionManager.downloadExtensionToDownloads()) {
        KLOG_ERROR(Browser, u"Failed to download extension"_s);
        // Told here, so the user does not go looking for a copy that is not
        // there (or for an old one that is).
        m_downloadFailure->setText(u"Failed to download extension to Downloads folder: "_s
                                   + m_extensionManager.copyFailure().value_or(u"unknown error"_s));
        m_downloadFailure->show();
        return;
    }
    m_downloadFailure->hide();
    m_extensionDownloaded = true;
    m_showingDownloadSuccess = true;
    m_revealTimer.start();
    m_confirmationTimer.start();
    refresh();
}

void BrowserSetupView::startCheckingConnection()
{
    m_isCheckingConnection = true;
    // One check per sheet: a new one replaces the last.
    m_connectionCheckTimer.start();
    KLOG_INFO(Browser, u"Started checking for extension connection"_s);
    refresh();
}

// Does not call refresh(): handleConnectionDetected() refreshes itself, skip() closes the sheet,
// and the destructor and hideEvent need no redraw.
void BrowserSetupView::stopCheckingConnection()
{
    m_connectionCheckTimer.stop();
    m_isCheckingConnection = false;
}

// Runs from a poll tick that saw the connection. Polling stops first so no later tick repeats
// this, refresh() swaps the check button for the connected row, and the sheet closes after the
// close delay.
void BrowserSetupView::handleConnectionDetected()
{
    KLOG_INFO(Browser, u"✅ Extension connection detected - auto-completing setup"_s);
    stopCheckingConnection();
    m_showConnectedMessage = true;
    refresh();
    m_closeTimer.start();
}

void BrowserSetupView::skip()
{
    KLOG_INFO(Browser, u"User skipped browser setup"_s);
    stopCheckingConnection();
    m_appState.setShowBrowserSetup(false);
}

void BrowserSetupView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimized window is
    // restored; only a show made by the application starts a poll and takes focus.
    if (event->spontaneous())
        return;
    startCheckingConnection();
    setFocus(Qt::OtherFocusReason);
}

void BrowserSetupView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (event->spontaneous())
        return;
    // Gone from the screen, by whatever route: nothing of it runs on.
    stopCheckingConnection();
    // The pending reveal, confirmation end and close are dropped too, so none of them fires after
    // the sheet has gone.
    m_revealTimer.stop();
    m_confirmationTimer.stop();
    m_closeTimer.stop();
}

void BrowserSetupView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // refresh() centres the confirmation by the current width, so a resize re-centres it.
    refresh();
}

void BrowserSetupView::keyPressEvent(QKeyEvent *event)
{
    // Escape skips setup like the skip button and is accepted so it goes no further up.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        skip();
        return;
    }
    QWidget::keyPressEvent(event);
}
