/*
 * Builds the chat tab's top bar: a back button on the left, then the connection dot and the invite
 * button on the right, all in one horizontal row, with the "Chat" title laid over the whole bar
 * rather than placed in the row. The two buttons' clicks are passed straight on as the
 * backRequested and inviteRequested signals. resizeEvent keeps the title's geometry equal to the
 * bar's, so the title stays centred as the bar's width changes.
 */
#include "Features/Chat/Views/ChatNavigationBar.h"

#include "Features/Chat/Views/ConnectionStatusDot.h"
#include "UI/DesignSystem/SymbolIcon.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

using namespace Qt::StringLiterals;

ChatNavigationBar::ChatNavigationBar(QWidget *parent)
    : QWidget(parent)
    , m_back(new QToolButton(this))
    , m_dot(new ConnectionStatusDot(this))
    , m_invite(new QPushButton(u"Invite"_s, this))
{
    setObjectName(u"ChatNavigationBar"_s);
    // Read once, at construction, and passed to both icon pixmaps.
    const qreal dpr = devicePixelRatioF();

    m_back->setObjectName(u"ChatBackButton"_s);
    m_back->setAutoRaise(true);
    m_back->setCursor(Qt::PointingHandCursor);
    m_back->setIcon(QIcon(SymbolIcon::pixmap(u"chevron.left"_s, QColor(0x0a, 0x84, 0xff), 18, dpr)));
    m_back->setIconSize(QSize(18, 18));
    // The 18 px icon plus 12 px on each side gives a 42×42 click area around a small chevron.
    m_back->setFixedSize(18 + 24, 18 + 24);
    m_back->setToolTip(u"Back"_s);
    m_back->setAccessibleName(u"Close chat"_s);
    m_back->setStyleSheet(u"QToolButton { border: none; background: transparent; }"_s);
    connect(m_back, &QToolButton::clicked, this, &ChatNavigationBar::backRequested);

    m_invite->setObjectName(u"ChatInviteButton"_s);
    m_invite->setCursor(Qt::PointingHandCursor);
    m_invite->setIcon(QIcon(SymbolIcon::pixmap(u"person.badge.plus"_s, QColor(255, 255, 255, 217), 14, dpr)));
    m_invite->setIconSize(QSize(14, 14));
    QFont inviteFont = m_invite->font();
    inviteFont.setPixelSize(13);
    inviteFont.setWeight(QFont::Medium);
    m_invite->setFont(inviteFont);
    m_invite->setStyleSheet(
        u"QPushButton { color: rgba(255, 255, 255, 217); padding: 7px 14px; border-radius: 15px;"
        " border: 0.5px solid rgba(255, 255, 255, 13);"
        " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 rgb(33, 33, 33), stop:1 rgb(20, 20, 20)); }"
        " QPushButton:pressed { background: rgb(20, 20, 20); }"_s);
    // Parented to the button, so it is deleted with it.
    auto *shadow = new QGraphicsDropShadowEffect(m_invite);
    shadow->setColor(QColor(0, 0, 0, 38));
    shadow->setBlurRadius(4);
    shadow->setOffset(0, 1);
    m_invite->setGraphicsEffect(shadow);
    connect(m_invite, &QPushButton::clicked, this, &ChatNavigationBar::inviteRequested);

    auto *title = new QLabel(u"Chat"_s, this);
    title->setTextFormat(Qt::PlainText);
    title->setAlignment(Qt::AlignCenter);
    QFont titleFont = title->font();
    titleFont.setPixelSize(22);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    title->setStyleSheet(u"color: white; background: transparent;"_s);

    // The title is centred on the whole bar, not between the controls.
    auto *row = new QHBoxLayout(this);
    // The left margin of 20 − 12 = 8 makes up for the back button's 12 px padding, so the chevron
    // itself sits 20 px from the edge like the right-hand controls.
    row->setContentsMargins(20 - 12, 16, 20, 16);
    row->setSpacing(0);
    row->addWidget(m_back);
    row->addStretch();
    row->addWidget(m_dot);
    row->addSpacing(8);
    row->addWidget(m_invite);
    // The title stays out of the row layout; lowered under the controls and ignoring the mouse, it
    // never hides a button or takes its clicks.
    title->setParent(this);
    title->lower();
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    title->setObjectName(u"ChatTitle"_s);
    m_title = title;
}

void ChatNavigationBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The title fills the bar, so its centred text sits at the bar's true middle, whatever the
    // controls on either side take up.
    m_title->setGeometry(rect());
}
