/*
 * A grid tile that paints an app's icon, name and description itself, into room kept by spacer
 * items, and carries a Get/Remove button. setApp updates the text and icon and then refreshes the
 * button. A button click starts a connect or remove coroutine; it sets a busy flag, and clears it
 * when the request ends, if the tile still exists. A mouse release inside the tile, or Return,
 * Enter or Space, asks the grid model to select the app. While the button is disabled,
 * setButtonEnabled parks the keyboard focus on the tile and gives it back afterwards.
 */
#include "Features/Apps/Views/AppStoreStyleTile.h"

#include "BrowserExtension/ExtensionManager.h"
#include "Features/Apps/Models/AppConnection.h"
#include "Features/Apps/Models/AppsGridModel.h"
#include "Features/Apps/Views/AppIcon.h"
#include "Features/Apps/Views/TileActionButton.h"
#include "Foundation/Logging/Logger.h"
#include "UI/DesignSystem/DisplayText.h"
#include "UI/DesignSystem/FocusHandOver.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QSpacerItem>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Copies the widget's font, so the family stays and only the size and weight change.
QFont textFont(const QFont &base, int pixelSize, QFont::Weight weight)
{
    QFont font = base;
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

const QColor nameColor = Qt::white;
const QColor descriptionColor(255, 255, 255, 230);
constexpr int lineSpacing = 2;

} // namespace

AppStoreStyleTile::AppStoreStyleTile(AppsGridModel &grid, AppState *appState, ExtensionManager &extensions,
                                     QWidget *parent)
    : QWidget(parent)
    , m_grid(grid)
    , m_appState(appState)
    , m_extensions(extensions)
    , m_icon(new AppIcon(AppIcon::Look{}, this))
    , m_button(new TileActionButton(this))
    , m_nameFont(textFont(font(), 15, QFont::Medium))
    , m_descriptionFont(textFont(font(), 12, QFont::Normal))
{
    setObjectName(u"AppStoreStyleTile"_s);
    setCursor(Qt::PointingHandCursor);
    // A stop of its own for the keyboard: a click opens the page without it.
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    setMinimumHeight(62);

    // The icon, the name and the description are drawn into room the
    // layout keeps for them rather than shown by widgets of their own: a
    // grid holds a few dozen tiles, and the program's style sheet costs every
    // widget memory.
    const int iconSide = m_icon->look().side;
    m_iconRoom = new QSpacerItem(iconSide, iconSide, QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The text room is as tall as both lines plus the gap between them, so a row never gets
    // shorter than its text.
    const int textHeight =
        QFontMetrics(m_nameFont).height() + lineSpacing + QFontMetrics(m_descriptionFont).height();
    // Its width is taken from the stretch, not from the text, so a long name is elided rather than
    // widening the tile.
    m_textRoom = new QSpacerItem(0, textHeight, QSizePolicy::Ignored, QSizePolicy::Preferred);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 6, 16, 6);
    // A layout puts no spacing beside room kept empty, so it is explicit.
    row->setSpacing(0);
    row->addItem(m_iconRoom);
    row->addSpacing(12);
    row->addItem(m_textRoom);
    // The stretch goes to the item just added, the text room, so it takes all the width left after
    // the icon, the spacings and the button.
    row->setStretch(row->count() - 1, 1);
    row->addSpacing(12);
    row->addWidget(m_button, 0, Qt::AlignVCenter);
    connect(m_icon, &AppIcon::changed, this, qOverload<>(&QWidget::update));

    connect(m_button, &QPushButton::clicked, this, &AppStoreStyleTile::onButtonClicked);
    // Only the browser app's button depends on the extension; the other tiles ignore this signal.
    connect(&m_extensions, &ExtensionManager::extensionConnectionChanged, this, [this] {
        if (m_app.isBrowserApp())
            refreshButton();
    });
}

void AppStoreStyleTile::setApp(const AppModel &app)
{
    const QString displayName = DisplayText::bounded(app.displayName());
    const QString description = DisplayText::bounded(app.description);
    // Compared after bounding, so a model with unchanged text causes no repaint and no
    // accessibility update.
    if (m_name != displayName || m_description != description) {
        m_name = displayName;
        m_description = description;
        setAccessibleName(m_name);
        setAccessibleDescription(m_description);
        update();
    }
    m_icon->show(app, m_appState);
    // Stored before refreshButton, which reads it.
    m_app = app;
    refreshButton();
}

void AppStoreStyleTile::refreshButton()
{
    if (m_app.isBrowserApp()) {
        const bool extensionConnected = m_extensions.isExtensionConnected();
        // A connected browser app shows Remove, or busy while a removal flag is set, but always
        // disabled.
        if (extensionConnected)
            m_button->setLook(m_isDisconnecting ? TileActionButton::Look::busy : TileActionButton::Look::remove);
        else
            m_button->setLook(TileActionButton::Look::get);
        m_button->setAccessibleName(extensionConnected ? tr("%1 is connected").arg(m_name) : tr("Connect %1").arg(m_name));
        // There is no way to disconnect the extension from here.
        setButtonEnabled(!extensionConnected);
        return;
    }
    if (m_app.isConnected) {
        m_button->setLook(m_isDisconnecting ? TileActionButton::Look::busy : TileActionButton::Look::remove);
        m_button->setAccessibleName(m_isDisconnecting ? tr("Removing %1").arg(m_name) : tr("Remove %1").arg(m_name));
        setButtonEnabled(!m_isDisconnecting);
    } else {
        m_button->setLook(m_isConnecting ? TileActionButton::Look::busy : TileActionButton::Look::get);
        m_button->setAccessibleName(m_isConnecting ? tr("Connecting %1").arg(m_name) : tr("Connect %1").arg(m_name));
        setButtonEnabled(!m_isConnecting);
    }
}

void AppStoreStyleTile::setButtonEnabled(bool enabled)
{
    // A focused button disabled while its request runs would send the focus
    // on to the next tile, where the next key acts on another app: the tile
    // holds it meanwhile, and hands it back when the button can act again.
    if (!enabled && FocusHandOver::isHeldBy(m_button)) {
        FocusHandOver::from(m_button, this);
        m_buttonHandedFocus = true;
    }
    m_button->setEnabled(enabled);
    if (enabled && m_buttonHandedFocus) {
        m_buttonHandedFocus = false;
        // The focus is given back only if the tile still holds it; if the user has moved on, it
        // stays where they put it.
        if (hasFocus())
            m_button->setFocus(Qt::OtherFocusReason);
    }
}

void AppStoreStyleTile::onButtonClicked()
{
    // While the extension is connected, a click on the browser app does nothing; its button is
    // disabled then anyway.
    if (m_app.isBrowserApp()) {
        if (!m_extensions.isExtensionConnected())
            connectApp();
        return;
    }
    if (m_app.isConnected)
        disconnectApp();
    else
        connectApp();
}

void AppStoreStyleTile::connectApp()
{
    // The browser app is not connected from the tile: selecting it opens its page, where the
    // extension is set up.
    if (m_app.isBrowserApp()) {
        m_grid.selectApp(m_app.id);
        return;
    }
    // The busy state is set and shown before the request starts, so a second click finds the
    // button disabled.
    m_isConnecting = true;
    refreshButton();
    // The returned task is not awaited and runs on by itself. The QPointer lets it find out
    // whether the tile still exists when it resumes.
    runConnect(QPointer<AppStoreStyleTile>(this), m_app.id, m_app.name);
}

QCoro::Task<> AppStoreStyleTile::runConnect(QPointer<AppStoreStyleTile> self, QString appId, QString appName)
{
    QCoro::Task<AppConnection::StartResult> start = AppConnection::start(appId, appName);
    const AppConnection::StartResult result = co_await std::move(start);
    if (result.outcome == AppConnection::StartOutcome::requestFailed) {
        // A missing browser gets its own wording; any other failure is reported as a failed link
        // request. Both are logged even if the tile is gone.
        if (result.failure == AppConnection::noBrowserFailure)
            KLOG_ERROR(App, u"Failed to initiate connection: "_s + result.failure);
        else
            KLOG_ERROR(App, u"Failed to get connection link: "_s + result.failure);
    }
    if (!self)
        co_return;
    // Only the busy flag is cleared. This tile never sets isConnected after a connect, so the
    // button shows Get until setApp brings a model that says otherwise.
    self->m_isConnecting = false;
    self->refreshButton();
}

void AppStoreStyleTile::disconnectApp()
{
    m_isDisconnecting = true;
    refreshButton();
    runDisconnect(QPointer<AppStoreStyleTile>(this), m_app.id);
}

QCoro::Task<> AppStoreStyleTile::runDisconnect(QPointer<AppStoreStyleTile> self, QString appId)
{
    QCoro::Task<AppConnection::RemoveResult> removal = AppConnection::remove(appId);
    const AppConnection::RemoveResult result = co_await std::move(removal);
    if (!result.success)
        KLOG_ERROR(App, u"Failed to disconnect app: "_s + result.failure);
    if (!self)
        co_return;
    self->m_isDisconnecting = false;
    // Only a successful removal marks the app disconnected in the grid model; after a failure the
    // Remove button simply comes back.
    if (result.success == true)
        self->m_grid.setConnected(appId, false);
    self->refreshButton();
}

void AppStoreStyleTile::mousePressEvent(QMouseEvent *event)
{
    // Taken, so that the release comes here too.
    if (event->button() == Qt::LeftButton) {
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void AppStoreStyleTile::mouseReleaseEvent(QMouseEvent *event)
{
    // Only a release inside the tile opens the page, so pressing on the tile and dragging off it
    // does nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        m_grid.selectApp(m_app.id);
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void AppStoreStyleTile::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // Any modifier other than the keypad's cancels the action: Shift+Space falls through to
        // the default handling, while keypad Enter still opens the page.
        if (event->modifiers() & ~Qt::KeypadModifier)
            break;
        m_grid.selectApp(m_app.id);
        event->accept();
        return;
    default: break;
    }
    QWidget::keyPressEvent(event);
}

void AppStoreStyleTile::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // A faint rounded tint while hovered; WA_Hover makes the tile repaint on entering and leaving.
    if (underMouse()) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(255, 255, 255, 10));
        painter.drawRoundedRect(rect(), 12, 12);
    }
    const QRect iconRoom = m_iconRoom->geometry();
    const int iconSide = m_icon->look().side;
    // The icon is centred vertically in its room: a room 58 high with a 50 icon puts it 4 below
    // the room's top.
    m_icon->paint(painter,
                  QRectF(iconRoom.left(), iconRoom.top() + (iconRoom.height() - iconSide) / 2, iconSide, iconSide),
                  devicePixelRatioF());
    // Each line takes its share of the room's height and sits in the middle
    // of it, one above the other.
    const QRect room = m_textRoom->geometry();
    const int nameHeight = QFontMetrics(m_nameFont).height();
    const int descriptionHeight = QFontMetrics(m_descriptionFont).height();
    // Leftover height is split between the two lines, and the odd pixel goes to the description.
    // With 5 extra, the name line gets 2 more and the description 3.
    const int extra = std::max(0, room.height() - nameHeight - lineSpacing - descriptionHeight);
    const QRect nameLine(room.left(), room.top(), room.width(), nameHeight + extra / 2);
    // Starts at bottom() + 1 because QRect::bottom is the last row inside the rectangle.
    const QRect descriptionLine(room.left(), nameLine.bottom() + 1 + lineSpacing, room.width(),
                                descriptionHeight + extra - extra / 2);
    drawLine(painter, nameLine, m_nameFont, nameColor, m_name);
    drawLine(painter, descriptionLine, m_descriptionFont, descriptionColor, m_description);
}

void AppStoreStyleTile::drawLine(QPainter &painter, const QRect &line, const QFont &font, const QColor &color,
                                 const QString &text)
{
    // Nothing is drawn for empty text or a room with no width, which a very narrow tile can give.
    if (text.isEmpty() || line.width() <= 0)
        return;
    painter.setFont(font);
    painter.setPen(color);
    // Elided on the right to the room's width, so a long description ends in an ellipsis on a
    // single line.
    const QString shown = QFontMetrics(font).elidedText(text, Qt::ElideRight, line.width());
    painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}
