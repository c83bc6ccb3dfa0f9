/*
 * Builds the card for one connectable app: a row of a clipped icon, the app's name and an action
 * button, over a rounded translucent panel painted by hand. refresh() derives the name, the
 * button's text, its enabled state and its colours from the stored AppItem. It runs from the
 * constructor and from each setApp. setIcon only swaps the icon pixmap. Hover, tracked through the
 * enter and leave events, only lightens the panel.
 */
#include "Features/Onboarding/Views/AppConnectionCard.h"

#include "Features/Onboarding/Views/OnboardingFonts.h"
#include "UI/DesignSystem/KestrinTheme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace {

// Side of the square icon in pixels; the label is fixed to the same size, so the pixmap fills it
// exactly.
constexpr int kIconSize = 40;

QString rgba(const QColor &color)
{
    // Colour channels and alpha are all 0 to 255 integers here, a form that Qt style sheets accept
    // in rgba().
    return u"rgba(%1, %2, %3, %4)"_s.arg(color.red()).arg(color.green()).arg(color.blue()).arg(color.alpha());
}

QPixmap roundedIcon(const QImage &image)
{
    QPixmap pixmap(kIconSize, kIconSize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, kIconSize, kIconSize), 8, 8);
    painter.setClipPath(clip);
    // A null image, the placeholder before setIcon, gives a white square at about 10% opacity (26
    // of 255).
    if (image.isNull()) {
        painter.fillRect(pixmap.rect(), QColor(255, 255, 255, 26));
    } else {
        // Fits the icon inside 40x40 with its aspect kept, then centres it: a 64x32 icon becomes
        // 40x20 and is drawn at (0, 10).
        const QImage fitted = image.scaled(kIconSize, kIconSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        painter.drawImage((kIconSize - fitted.width()) / 2, (kIconSize - fitted.height()) / 2, fitted);
    }
    return pixmap;
}

} // namespace

AppConnectionCard::AppConnectionCard(const AppItem &app, std::function<void()> onConnect, QWidget *parent)
    : QWidget(parent)
    , m_app(app)
    , m_onConnect(std::move(onConnect))
{
    setObjectName(u"AppConnectionCard"_s);
    setAttribute(Qt::WA_Hover);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(16);

    m_iconLabel = new QLabel(this);
    m_iconLabel->setFixedSize(kIconSize, kIconSize);
    m_iconLabel->setPixmap(roundedIcon({}));
    row->addWidget(m_iconLabel);

    m_name = new QLabel(this);
    m_name->setTextFormat(Qt::PlainText);
    m_name->setFont(OnboardingFonts::system(16, QFont::Medium));
    m_name->setStyleSheet(u"color: white; background: transparent;"_s);
    row->addWidget(m_name);
    row->addStretch(1);

    m_button = new QPushButton(this);
    m_button->setObjectName(u"appConnectButton"_s);
    m_button->setFont(OnboardingFonts::system(14, QFont::Medium));
    m_button->setCursor(Qt::PointingHandCursor);
    m_button->setFlat(true);
    // A click does nothing for a connected app or when no callback was given; refresh also
    // disables the button once the app is connected.
    connect(m_button, &QPushButton::clicked, this, [this] {
        if (!m_app.is_connected() && m_onConnect)
            m_onConnect();
    });
    row->addWidget(m_button);
    refresh();
}

void AppConnectionCard::setApp(const AppItem &app)
{
    m_app = app;
    refresh();
}

void AppConnectionCard::setIcon(const QImage &icon)
{
    m_icon = icon;
    m_iconLabel->setPixmap(roundedIcon(m_icon));
}

void AppConnectionCard::refresh()
{
    m_name->setText(m_app.display_name());
    const bool connected = m_app.is_connected();
    m_button->setText(connected ? u"Connected"_s : u"Get"_s);
    m_button->setEnabled(!connected);
    // Connected apps get dimmed white text on a faint fill; unconnected ones get the theme's rose
    // colours.
    const QColor text = connected ? QColor(255, 255, 255, 128) : KestrinTheme::kestrinRosePrimary();
    const QColor fill = connected ? QColor(255, 255, 255, 26) : KestrinTheme::kestrinRoseQuaternary();
    const QString style = u"QPushButton { color: %1; background: %2; border: none; border-radius: 15px;"
                          " padding: 8px 20px; }"_s;
    m_button->setStyleSheet(style.arg(rgba(text), rgba(fill)));
}

void AppConnectionCard::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    m_hovered = true;
    update();
}

void AppConnectionCard::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    m_hovered = false;
    update();
}

void AppConnectionCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the 1-pixel border on pixel centres, so it stays crisp and is not
    // cut off at the widget's edge.
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(area, 12, 12);
    painter.fillPath(path, QColor(40, 34, 32, 120));
    // This is a second fill over the dark base: a white wash whose alpha rises from 20 to 31 while
    // hovered.
    painter.fillPath(path, QColor(255, 255, 255, m_hovered ? 31 : 20));
    painter.setPen(QPen(KestrinTheme::withOpacity(KestrinTheme::kestrinRoseQuaternary(), 0.3), 1));
    painter.drawPath(path);
}
