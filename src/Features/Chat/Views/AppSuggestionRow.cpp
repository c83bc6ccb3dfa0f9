/*
 * Draws one mention-list entry: an icon label and a plain-text name label in a row, with a rounded
 * fill painted behind them. Selection and hover changes fade the fill towards targetBackground,
 * while setSuggestion jumps straight to the new fill. The icon is a person symbol, an app image
 * from AppState (downloaded or cached), or a symbol chosen by keywords in the app name, and symbol
 * pixmaps are shared through QPixmapCache. An app image is first requested when the row is shown,
 * or at once by setSuggestion if the row is already visible. A late reply is dropped if the row
 * now shows another app.
 */
#include "Features/Chat/Views/AppSuggestionRow.h"

#include "AppState/AppState.h"
#include "UI/DesignSystem/KestrinAnimations.h"
#include "UI/DesignSystem/KestrinTheme.h"
#include "UI/DesignSystem/SymbolIcon.h"
#include "UI/DesignSystem/ThemeManager.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QPointer>
#include <QVariantAnimation>

using namespace Qt::StringLiterals;

namespace {

// The desktop's usual system colours.
const QColor systemRed(255, 59, 48);
const QColor systemBlue(0, 122, 255);
const QColor systemGreen(52, 199, 89);
const QColor systemPurple(175, 82, 222);

constexpr int defaultSymbolSize = 14;

// Scales to `size` times dpr device pixels, keeping the aspect ratio, then tags the pixmap with
// dpr so it covers `size` logical pixels. For example, size 16 at dpr 2 gives at most 32×32 device
// pixels, drawn as 16×16; a wide image comes out less tall.
QPixmap fitted(const QImage &image, int size, qreal dpr)
{
    QPixmap pixmap = QPixmap::fromImage(
        image.scaled(QSize(size, size) * dpr, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    pixmap.setDevicePixelRatio(dpr);
    return pixmap;
}

} // namespace

// m_name reads m_suggestion after it has been moved in. This works only because m_suggestion is
// declared before m_name in the class, so it must stay declared first.
AppSuggestionRow::AppSuggestionRow(AppState &appState, AppSuggestion suggestion, bool isSelected,
                                   std::function<void()> onTap, QWidget *parent)
    : QWidget(parent)
    , m_appState(appState)
    , m_suggestion(std::move(suggestion))
    , m_onTap(std::move(onTap))
    , m_icon(new QLabel(this))
    , m_name(new QLabel(m_suggestion.displayName, this))
    , m_backgroundAnimation(new QVariantAnimation(this))
    , m_isSelected(isSelected)
{
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    m_icon->setFixedSize(iconSize, iconSize);
    m_icon->setAlignment(Qt::AlignCenter);
    // Plain text, so a display name containing markup characters is shown as typed.
    m_name->setTextFormat(Qt::PlainText);
    QFont font = m_name->font();
    font.setPixelSize(13);
    font.setWeight(QFont::Normal);
    m_name->setFont(font);
    applyTextColor();

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 8, 10, 8);
    layout->setSpacing(8);
    layout->addWidget(m_icon, 0, Qt::AlignVCenter);
    layout->addWidget(m_name, 0, Qt::AlignVCenter);
    layout->addStretch(1);

    m_backgroundAnimation->setDuration(KestrinAnimations::hoverDurationMs);
    m_backgroundAnimation->setEasingCurve(KestrinAnimations::easeInOut());
    // Each animation step stores the colour and repaints; paintEvent draws whatever m_background
    // holds.
    connect(m_backgroundAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_background = value.value<QColor>();
        update();
    });
    // A row created as highlighted is filled at once, with no fade.
    m_background = targetBackground();
    // This shows only a cached image or a symbol; the network load waits for showEvent.
    refreshIcon();
}

void AppSuggestionRow::setSuggestion(AppSuggestion suggestion, bool isSelected)
{
    // The label text is set only when it differs, so reusing a row for an equal name costs
    // nothing.
    m_suggestion = std::move(suggestion);
    if (m_name->text() != m_suggestion.displayName)
        m_name->setText(m_suggestion.displayName);
    applyTextColor();
    m_isSelected = isSelected;
    // A fade left over from the previous suggestion must not keep overwriting the new fill.
    m_backgroundAnimation->stop();
    const QColor background = targetBackground();
    if (background != m_background) {
        m_background = background;
        update();
    }
    // The old app's image is dropped so it never shows beside the new name. The load is requested
    // now only if the row is visible; otherwise the next showEvent does it.
    m_iconImage.reset();
    m_iconRequested = isVisible();
    refreshIcon();
    if (m_iconRequested)
        loadIcon();
}

void AppSuggestionRow::applyTextColor()
{
    // A style sheet costs its parsing: set only when the colour changes.
    const QColor text = textColor();
    // m_appliedTextColor starts as an invalid colour, so the first call always sets the style
    // sheet.
    if (text == m_appliedTextColor)
        return;
    m_appliedTextColor = text;
    m_name->setStyleSheet(u"color: %1; background: transparent;"_s.arg(text.name(QColor::HexArgb)));
}

void AppSuggestionRow::setSelected(bool selected)
{
    // An unchanged state returns early, so repeated calls do not restart the fade.
    if (m_isSelected == selected)
        return;
    m_isSelected = selected;
    animateBackground();
}

QColor AppSuggestionRow::targetBackground() const
{
    // The highlight wins over hover: a highlighted row under the pointer stays rose.
    if (m_isSelected)
        return KestrinTheme::kestrinRoseQuaternary();
    if (m_isHovering)
        return KestrinTheme::withOpacity(Qt::white, 0.05);
    return Qt::transparent;
}

QColor AppSuggestionRow::textColor() const
{
    const ThemeColors colors = ThemeManager::shared().colors();
    return m_suggestion.isConnected ? colors.primaryText : colors.tertiaryText;
}

QString AppSuggestionRow::iconDescription() const
{
    if (m_suggestion.isPerson)
        return u"person.circle.fill"_s;
    // A cached icon counts as "image" even before this row has copied it into m_iconImage.
    if (m_iconImage || m_appState.getCachedIcon(m_suggestion.appId))
        return u"image"_s;
    return defaultIconName(m_suggestion.appName);
}

// Keywords are substring matches on the lowercased name, tested in order, so the first hit wins.
// For example, "Sheet Drive" contains "drive" before "sheet" is tested and gets folder.fill. The
// assistant names must match exactly.
QString AppSuggestionRow::defaultIconName(const QString &appName)
{
    const QString name = appName.toLower();
    if (name.contains(u"mail"_s))
        return u"envelope.fill"_s;
    if (name.contains(u"calendar"_s))
        return u"calendar"_s;
    if (name.contains(u"doc"_s))
        return u"doc.text.fill"_s;
    if (name.contains(u"drive"_s))
        return u"folder.fill"_s;
    if (name.contains(u"sheet"_s))
        return u"tablecells.fill"_s;
    if (name.contains(u"slack"_s))
        return u"message.fill"_s;
    if (name.contains(u"notion"_s))
        return u"doc.text.fill"_s;
    if (name == u"kestrinmate"_s || name == u"kestrin"_s || name == u"bot"_s)
        return u"cpu"_s;
    return u"app.fill"_s;
}

// Tested in the same order as the symbol; "notion" has no colour of its own.
QColor AppSuggestionRow::defaultIconColor(const QString &appName)
{
    const QString name = appName.toLower();
    if (name.contains(u"mail"_s))
        return systemRed;
    if (name.contains(u"calendar"_s) || name.contains(u"doc"_s))
        return systemBlue;
    if (name.contains(u"drive"_s) || name.contains(u"sheet"_s))
        return systemGreen;
    if (name.contains(u"slack"_s))
        return systemPurple;
    if (name == u"kestrinmate"_s || name == u"kestrin"_s || name == u"bot"_s)
        return systemGreen;
    // Any name matching no keyword gets blue at 80% opacity, paired with app.fill.
    return KestrinTheme::withOpacity(systemBlue, 0.8);
}

void AppSuggestionRow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Only the first show requests the icon; later hide and show cycles do not reload it.
    if (!m_iconRequested) {
        m_iconRequested = true;
        loadIcon();
    }
}

void AppSuggestionRow::loadIcon()
{
    if (m_suggestion.isPerson)
        return;
    // A cached image avoids any download.
    if (const std::optional<QImage> cached = m_appState.getCachedIcon(m_suggestion.appId)) {
        m_iconImage = cached;
        refreshIcon();
        return;
    }
    // Without an address the row keeps its symbol.
    if (!m_suggestion.iconUrl || m_suggestion.iconUrl->isEmpty())
        return;
    const AppItem app(m_suggestion.appId, m_suggestion.appName, m_suggestion.displayName, m_suggestion.isConnected,
                      m_suggestion.iconUrl);
    // The callback may run after the row is deleted or reused. The QPointer detects deletion, and
    // the copied appId is compared with the row's current suggestion.
    QPointer<AppSuggestionRow> self(this);
    const QString appId = m_suggestion.appId;
    m_appState.loadAppIcon(app, [self, appId](const std::optional<QImage> &image) {
        // A late icon may find its row gone or showing another suggestion.
        if (!self || self->m_suggestion.appId != appId || self->m_suggestion.isPerson || !image || image->isNull())
            return;
        self->m_iconImage = image;
        self->refreshIcon();
    });
}

void AppSuggestionRow::refreshIcon()
{
    // dpr is part of every cache key, so pixmaps drawn for screens with different scales never
    // mix.
    const qreal dpr = devicePixelRatioF();
    if (m_suggestion.isPerson) {
        setIconPixmap(u"person@%1@%2"_s.arg(iconSize).arg(dpr), [dpr] {
            return SymbolIcon::pixmap(u"person.circle.fill"_s, systemBlue, iconSize, dpr);
        });
        return;
    }
    std::optional<QImage> image = m_iconImage;
    if (!image)
        image = m_appState.getCachedIcon(m_suggestion.appId);
    if (image && !image->isNull()) {
        // An image may arrive again, changed: always drawn.
        m_iconKey.clear();
        m_icon->setPixmap(fitted(*image, iconSize, dpr));
        return;
    }
    const QString symbol = defaultIconName(m_suggestion.appName);
    const QColor color = defaultIconColor(m_suggestion.appName);
    // The lambda captures by reference; this is sound because setIconPixmap calls it before
    // returning, while symbol and color still exist.
    setIconPixmap(u"%1@%2@%3@%4"_s.arg(symbol, color.name(QColor::HexArgb)).arg(defaultSymbolSize).arg(dpr), [&] {
        return SymbolIcon::pixmap(symbol, color, defaultSymbolSize, dpr);
    });
}

void AppSuggestionRow::setIconPixmap(const QString &key, const std::function<QPixmap()> &draw)
{
    // An equal key means the label already shows this pixmap.
    if (key == m_iconKey)
        return;
    m_iconKey = key;
    // Rows of one list mostly share their symbols: each is drawn once.
    const QString cacheKey = u"AppSuggestionRow/"_s + key;
    QPixmap pixmap;
    // On a miss the pixmap is drawn and cached. The cache may evict it later, so draw can run
    // again for the same key.
    if (!QPixmapCache::find(cacheKey, &pixmap)) {
        pixmap = draw();
        QPixmapCache::insert(cacheKey, pixmap);
    }
    m_icon->setPixmap(pixmap);
}

void AppSuggestionRow::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    m_isHovering = true;
    animateBackground();
    Q_EMIT hovered();
}

void AppSuggestionRow::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    m_isHovering = false;
    animateBackground();
}

void AppSuggestionRow::mouseReleaseEvent(QMouseEvent *event)
{
    // Only a left-button release inside the row counts as a tap, so pressing and dragging off the
    // row cancels it. A tap is not passed on to QWidget.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap) {
        m_onTap();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void AppSuggestionRow::animateBackground()
{
    // The fade starts from the current fill, so a hover that ends mid-fade turns back smoothly
    // instead of jumping.
    m_backgroundAnimation->stop();
    m_backgroundAnimation->setStartValue(m_background);
    m_backgroundAnimation->setEndValue(targetBackground());
    m_backgroundAnimation->start();
}

void AppSuggestionRow::paintEvent(QPaintEvent *)
{
    // A fully transparent fill paints nothing; the child labels still draw themselves.
    if (m_background.alpha() == 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 8, 8);
    painter.fillPath(shape, m_background);
}
