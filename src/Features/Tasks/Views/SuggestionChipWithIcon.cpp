/*
 * A pill-shaped button showing an app icon and a suggestion text, running its action on click. The
 * icon comes from the app in AppState whose display or app name matches m_appName without regard
 * to case: its cached image at once, else one loaded asynchronously, with m_iconGeneration
 * discarding replies meant for an app the chip no longer shows. With no image, a symbol and colour
 * chosen by name from a fixed table are painted. Hovering animates the fill, and the text is cut
 * to the width, whole in the tool tip and accessible name.
 */
#include "Features/Tasks/Views/SuggestionChipWithIcon.h"

#include "AppState/AppState.h"
#include "KestrinShared/Models/AppItem.h"
#include "UI/DesignSystem/KestrinAnimations.h"
#include "UI/DesignSystem/KestrinTheme.h"
#include "UI/DesignSystem/SymbolIcon.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>

using namespace Qt::StringLiterals;

namespace {

// Layout sizes in pixels.
constexpr int chipIconSize = 12;
constexpr int symbolSize = 10;
constexpr int spacing = 6;
constexpr int horizontalPadding = 10;
constexpr int verticalPadding = 5;

// The desktop's usual system colours.
const QColor systemRed(255, 59, 48);
const QColor systemBlue(0, 122, 255);
const QColor systemGreen(52, 199, 89);
const QColor systemPurple(175, 82, 222);
const QColor systemGray(142, 142, 147);

// The fallback symbol name and its tint for one app name.
struct DefaultLook
{
    QString symbol;
    QColor color;
};

// Exact, lower-cased app names; anything else gets the generic tile.
const QHash<QString, DefaultLook> &keywordTable()
{
    // Built once, on first use.
    static const QHash<QString, DefaultLook> table{
        {u"gmail"_s, {u"envelope.fill"_s, systemRed}},
        {u"google calendar"_s, {u"calendar"_s, systemBlue}},
        {u"google docs"_s, {u"doc.text.fill"_s, systemBlue}},
        {u"google drive"_s, {u"folder.fill"_s, systemGreen}},
        {u"google sheets"_s, {u"tablecells.fill"_s, systemGreen}},
        {u"slack"_s, {u"message.fill"_s, systemPurple}},
        {u"notion"_s, {u"doc.text.fill"_s, KestrinTheme::withOpacity(systemBlue, 0.8)}},
        {u"x"_s, {u"bird.fill"_s, systemBlue}},
        {u"twitter"_s, {u"bird.fill"_s, systemBlue}},
        {u"browser"_s, {u"safari"_s, systemBlue}},
        {u"file"_s, {u"doc.fill"_s, systemGray}},
    };
    return table;
}

DefaultLook defaultLook(const QString &appName)
{
    // Any name not in the table gets the generic app symbol.
    return keywordTable().value(appName.toLower(), {u"app.fill"_s, KestrinTheme::withOpacity(systemBlue, 0.8)});
}

} // namespace

SuggestionChipWithIcon::SuggestionChipWithIcon(AppState &appState, const QString &text, const QString &appName,
                                               std::function<void()> action, QWidget *parent)
    : QAbstractButton(parent)
    , m_appState(appState)
    , m_text(text)
    , m_appName(appName)
    , m_action(std::move(action))
    , m_hoverAnimation(new QVariantAnimation(this))
{
    setObjectName(u"SuggestionChipWithIcon"_s);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
    // The widget's own font is the one its text is drawn in, for whoever measures it.
    setFont(textFont());
    // Before the first show shownText returns the whole text, so the initial text, name and tool
    // tip are the whole.
    refreshShownText();
    m_hoverAnimation->setDuration(KestrinAnimations::hoverDurationMs);
    m_hoverAnimation->setEasingCurve(KestrinAnimations::easeInOut());
    // The animation moves m_hoverAmount between 0 and 1; paintEvent turns it into the fill.
    connect(m_hoverAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_hoverAmount = value.toReal();
        update();
    });
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_action)
            m_action();
    });
    // The list arriving (its size changing) is the moment to look again.
    m_seenAppCount = m_appState.availableApps().size();
    connect(&m_appState, &AppState::availableAppsChanged, this, [this] {
        const qsizetype count = m_appState.availableApps().size();
        if (count == m_seenAppCount)
            return;
        m_seenAppCount = count;
        loadIcon();
    });
    loadIcon();
}

void SuggestionChipWithIcon::setSuggestion(const QString &text, const QString &appName)
{
    m_text = text;
    refreshShownText();
    // Only a new app name clears the icon and bumps the generation, so a pending load for the old
    // app is dropped; the same app keeps its icon.
    if (appName != m_appName) {
        m_appName = appName;
        m_iconImage.reset();
        ++m_iconGeneration;
        loadIcon();
        Q_EMIT iconChanged();
    }
    // The size hint depends on the text.
    updateGeometry();
    update();
}

void SuggestionChipWithIcon::setAction(std::function<void()> action)
{
    m_action = std::move(action);
}

QString SuggestionChipWithIcon::defaultIcon(const QString &appName)
{
    return defaultLook(appName).symbol;
}

QColor SuggestionChipWithIcon::defaultIconColor(const QString &appName)
{
    return defaultLook(appName).color;
}

std::optional<AppItem> SuggestionChipWithIcon::matchingApp() const
{
    const QString wanted = m_appName.toLower();
    // The first app that matches wins.
    for (const AppItem &app : m_appState.availableApps()) {
        if (app.display_name().toLower() == wanted || app.app_name().toLower() == wanted)
            return app;
    }
    return std::nullopt;
}

std::optional<QImage> SuggestionChipWithIcon::cachedIconForApp() const
{
    const std::optional<AppItem> app = matchingApp();
    if (!app)
        return std::nullopt;
    return m_appState.getCachedIcon(app->app_id());
}

std::optional<QImage> SuggestionChipWithIcon::shownIcon() const
{
    // The loaded image wins; otherwise the cache is read on each paint; a null image counts as
    // none.
    if (m_iconImage && !m_iconImage->isNull())
        return m_iconImage;
    std::optional<QImage> cached = cachedIconForApp();
    if (cached && !cached->isNull())
        return cached;
    return std::nullopt;
}

void SuggestionChipWithIcon::loadIcon()
{
    if (const std::optional<QImage> cached = cachedIconForApp()) {
        m_iconImage = cached;
        Q_EMIT iconChanged();
        update();
        return;
    }
    const std::optional<AppItem> app = matchingApp();
    if (!app)
        return;
    // The guard pointer and the generation let a reply arriving after the chip is gone, or after
    // it moved on to another app, be ignored.
    QPointer<SuggestionChipWithIcon> self(this);
    const quint64 generation = m_iconGeneration;
    m_appState.loadAppIcon(*app, [self, generation](const std::optional<QImage> &image) {
        if (!image || image->isNull())
            return;
        // With the chip as context the update runs on the chip's event loop and is skipped if the
        // chip is destroyed first.
        QTimer::singleShot(0, self, [self, generation, image] {
            // Dropped when the chip moved on to another app meanwhile.
            if (!self || self->m_iconGeneration != generation)
                return;
            self->m_iconImage = image;
            Q_EMIT self->iconChanged();
            self->update();
        });
    });
}

QFont SuggestionChipWithIcon::textFont() const
{
    QFont f = font();
    f.setPixelSize(12);
    f.setWeight(QFont::Normal);
    return f;
}

QSize SuggestionChipWithIcon::sizeHint() const
{
    const QFontMetrics metrics(textFont());
    // Example: text 80 px wide gives 20 + 12 + 6 + 80 = 118 px; the height is 10 plus the larger
    // of 12 and the font height.
    return {horizontalPadding * 2 + chipIconSize + spacing + metrics.horizontalAdvance(m_text),
            verticalPadding * 2 + qMax(chipIconSize, metrics.height())};
}

QSize SuggestionChipWithIcon::minimumSizeHint() const
{
    // The icon and a few letters: in a narrow row the chips share what there is.
    const QSize whole = sizeHint();
    const int least = horizontalPadding * 2 + chipIconSize + spacing + QFontMetrics(textFont()).horizontalAdvance(u"Ab…"_s);
    return {std::min(whole.width(), least), whole.height()};
}

int SuggestionChipWithIcon::textRoom() const
{
    // Goes negative in a very narrow chip; shownText clamps it to 0.
    return width() - horizontalPadding * 2 - chipIconSize - spacing;
}

QString SuggestionChipWithIcon::shownText() const
{
    const QFontMetrics metrics(textFont());
    // Before its first layout the chip has no width to judge by.
    if (!testAttribute(Qt::WA_WState_Visible) || metrics.horizontalAdvance(m_text) <= textRoom())
        return m_text;
    return metrics.elidedText(m_text, Qt::ElideRight, std::max(0, textRoom()));
}

void SuggestionChipWithIcon::refreshShownText()
{
    const QString shown = shownText();
    // The button's text is what it shows; a screen reader reads the whole.
    QString escaped = shown;
    // A lone '&' would be taken as a mnemonic marker; doubling it shows the character itself.
    setText(escaped.replace(u'&', u"&&"_s));
    setAccessibleName(m_text);
    setToolTip(shown == m_text ? QString() : m_text);
}

void SuggestionChipWithIcon::resizeEvent(QResizeEvent *event)
{
    QAbstractButton::resizeEvent(event);
    // A new width can change the elision.
    refreshShownText();
}

void SuggestionChipWithIcon::showEvent(QShowEvent *event)
{
    QAbstractButton::showEvent(event);
    // Once shown the width counts, so the text is cut for the first time here if needed.
    refreshShownText();
}

void SuggestionChipWithIcon::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // A radius of half the height turns the rounded rectangle into a capsule.
    const qreal radius = box.height() / 2;
    QPainterPath capsule;
    capsule.addRoundedRect(box, radius, radius);
    // The fill goes from 3 % to 8 % white as hover runs from 0 to 1; at 0.5 it is 0.055, an alpha
    // of 14.
    const qreal fill = 0.03 + (0.08 - 0.03) * m_hoverAmount;
    painter.fillPath(capsule, QColor(255, 255, 255, qRound(fill * 255)));
    painter.setPen(QPen(QColor(255, 255, 255, qRound(0.06 * 255)), 1));
    painter.drawPath(capsule);

    const QRectF iconBox(horizontalPadding, (height() - chipIconSize) / 2.0, chipIconSize, chipIconSize);
    if (const std::optional<QImage> image = shownIcon()) {
        // Example: a 32 x 16 image fits as 12 x 6, centred in the 12 px box.
        const QSizeF fitted = QSizeF(image->size()).scaled(iconBox.size(), Qt::KeepAspectRatio);
        const QRectF target(iconBox.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
        painter.drawImage(target, *image);
    } else {
        const QPixmap symbol = SymbolIcon::pixmap(defaultIcon(m_appName), defaultIconColor(m_appName), symbolSize,
                                                  devicePixelRatioF());
        // The 10 px symbol is centred in the 12 px icon box.
        painter.drawPixmap(QPointF(iconBox.center().x() - symbolSize / 2.0, iconBox.center().y() - symbolSize / 2.0),
                           symbol);
    }
    painter.setFont(textFont());
    painter.setPen(QColor(255, 255, 255, qRound(0.5 * 255)));
    const QRectF textBox(horizontalPadding + chipIconSize + spacing, 0, textRoom(), height());
    painter.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft, shownText());
}

void SuggestionChipWithIcon::enterEvent(QEnterEvent *event)
{
    QAbstractButton::enterEvent(event);
    m_isHovered = true;
    m_hoverAnimation->stop();
    // Starting from the current amount lets a fade reverse midway without a jump.
    m_hoverAnimation->setStartValue(m_hoverAmount);
    m_hoverAnimation->setEndValue(1.0);
    m_hoverAnimation->start();
}

void SuggestionChipWithIcon::leaveEvent(QEvent *event)
{
    QAbstractButton::leaveEvent(event);
    m_isHovered = false;
    m_hoverAnimation->stop();
    m_hoverAnimation->setStartValue(m_hoverAmount);
    m_hoverAnimation->setEndValue(0.0);
    m_hoverAnimation->start();
}
