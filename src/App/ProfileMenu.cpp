/*
 * Builds the sidebar's profile button and its drop-down menu, which sits on an invisible dismiss
 * layer covering the overlay host, or this widget when no host is given. The button toggles the
 * menu through setDropdownShown, the one place that changes the open state and emits
 * dropdownShownChanged. A click beside the panel, or Escape, goes back through that same setter.
 * The layer is resized to the host whenever the host resizes, and the panel is anchored near the
 * host's bottom-left corner. Settings emits a request, Log Out confirms in a window-modal box
 * before signing out, and the email label follows the account's current user.
 */
#include "App/ProfileMenu.h"

#include "API/Database/SupabaseService.h"
#include "Foundation/Logging/Logger.h"
#include "UI/DesignSystem/ElidingLabel.h"
#include "UI/DesignSystem/KestrinTheme.h"
#include "UI/DesignSystem/OverlayFocusScope.h"

#include "Platform/SystemSymbols.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr int kPanelWidth = 216;
constexpr int kPanelLeft = 12;
// The panel sits kPanelLeft pixels from the host's left edge, with its bottom kPanelBottom pixels
// above the host's bottom.
constexpr int kPanelBottom = 70;

QString boolText(bool value)
{
    return value ? u"true"_s : u"false"_s;
}

// An invisible layer over the host that closes the menu on a click beside
// it, or on Escape (which also reaches it from the menu's buttons).
class DismissLayer : public QWidget
{
public:
    // A click on the layer itself and Escape both call the same callback; presses on the panel, a
    // child, are accepted there and never reach the layer.
    DismissLayer(std::function<void()> onOutsideClick, QWidget *parent)
        : QWidget(parent)
        , m_onOutsideClick(std::move(onOutsideClick))
    {
        // No system background is painted, so the interface beneath stays visible through the
        // layer.
        setAttribute(Qt::WA_NoSystemBackground);
        // ClickFocus lets setFocus hand it the keys when the menu opens, while Tab alone never
        // moves onto it.
        setFocusPolicy(Qt::ClickFocus);
    }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        event->accept();
        m_onOutsideClick();
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        // Other keys go to the base handler, which ignores them so they travel on to the parent.
        if (event->key() != Qt::Key_Escape) {
            QWidget::keyPressEvent(event);
            return;
        }
        event->accept();
        m_onOutsideClick();
    }

private:
    std::function<void()> m_onOutsideClick;
};

// The menu panel; a click on it, beside its buttons, keeps it open.
class DropdownPanel : public QFrame
{
public:
    using QFrame::QFrame;

protected:
    // Accepting the press stops it here, so it never propagates to the dismiss layer underneath.
    void mousePressEvent(QMouseEvent *event) override
    {
        event->accept();
        KLOG_INFO(UI, u"📱 Click on profile dropdown content - preventing dismissal"_s);
    }
};

QPushButton *menuItem(const QString &icon, const QString &title, const QString &colour, QWidget *parent)
{
    // Icon and title share one button text with two spaces between them, e.g. "⚙  Settings".
    auto *item = new QPushButton(icon + u"  "_s + title, parent);
    item->setFlat(true);
    item->setCursor(Qt::PointingHandCursor);
    item->setStyleSheet(u"QPushButton { color: %1; font-size: 13px; text-align: left; border: none;"
                        " padding: 8px 12px; background: transparent; }"
                        " QPushButton:hover { background: rgba(255, 255, 255, 0.08); }"_s.arg(colour));
    return item;
}

} // namespace

ProfileMenu::ProfileMenu(SupabaseService &account, QWidget *overlayHost, QWidget *parent)
    : QWidget(parent)
    , m_account(account)
    , m_overlayHost(overlayHost)
{
    setObjectName(u"ProfileMenu"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    m_profileButton = new QPushButton(this);
    m_profileButton->setObjectName(u"profileButton"_s);
    m_profileButton->setFlat(true);
    m_profileButton->setCursor(Qt::PointingHandCursor);
    m_profileButton->setFixedWidth(240);
    // Its name and gear are pictures and labels inside it: a screen reader
    // hears what it opens.
    m_profileButton->setAccessibleName(tr("Profile menu"));
    m_profileButton->setStyleSheet(u"QPushButton { border: none; background: transparent; }"_s);
    auto *row = new QHBoxLayout(m_profileButton);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(8);
    auto *person = new QLabel(m_profileButton);
    // Drawn rather than an emoji: desktop fonts often lack the person glyph.
    person->setPixmap(QPixmap::fromImage(SystemSymbols::image(u"person.circle.fill"_s, 20)));
    person->setStyleSheet(u"margin-left: 8px;"_s);
    m_nameLabel = new ElidingLabel(tr("Profile"), m_profileButton);
    m_nameLabel->setObjectName(u"profileNameLabel"_s);
    m_nameLabel->setStyleSheet(u"color: white; font-size: 14px; font-weight: 500;"_s);
    auto *gear = new QLabel(u"⚙"_s, m_profileButton);
    gear->setStyleSheet(u"color: rgba(255, 255, 255, 0.5); font-size: 14px;"_s);
    // Presses pass through the labels to the button underneath, so a click anywhere on the row
    // toggles the menu.
    for (QLabel *label : {person, static_cast<QLabel *>(m_nameLabel), gear})
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(person);
    row->addWidget(m_nameLabel);
    row->addStretch(1);
    row->addWidget(gear);
    m_profileButton->setMinimumHeight(row->sizeHint().height());
    layout->addWidget(m_profileButton);
    connect(m_profileButton, &QPushButton::clicked, this, &ProfileMenu::toggleDropdown);

    // The menu lives over the host so that it can cover the whole interface.
    QWidget *host = overlayHost ? overlayHost : this;
    // The layer is a child of the host rather than of this menu, so it can span the whole host;
    // the destructor deletes it explicitly.
    m_dismissLayer = new DismissLayer(
        [this] {
            KLOG_INFO(UI, u"🔽 Profile dropdown onDismiss called - setting showProfileDropdown to false"_s);
            dismissDropdown();
        },
        host);
    // Hidden until the menu opens; setDropdownShown shows and raises it.
    m_dismissLayer->hide();
    // Tab stays in the open menu; the profile button has the focus back after it.
    new OverlayFocusScope(m_dismissLayer);
    // The host's resizes then reach eventFilter, which keeps the layer matched to the host's size.
    host->installEventFilter(this);

    auto *panel = new DropdownPanel(m_dismissLayer);
    m_panel = panel;
    m_panel->setObjectName(u"profileDropdownPanel"_s);
    m_panel->setFixedWidth(kPanelWidth);
    // Opaque, as menus are: nothing of the sidebar may show through its items.
    QColor fill = KestrinTheme::materialThick();
    fill.setAlpha(255);
    m_panel->setStyleSheet(u"#profileDropdownPanel { background: %1; border-radius: 8px; }"_s.arg(fill.name()));
    auto *panelLayout = new QVBoxLayout(m_panel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->setSpacing(0);

    // HexArgb keeps the colour's alpha in the #AARRGGBB form the style sheet reads.
    const QString tertiary = KestrinTheme::kestrinRoseTertiary().name(QColor::HexArgb);
    m_emailLabel = new ElidingLabel(QString(), m_panel);
    m_emailLabel->setObjectName(u"profileEmailLabel"_s);
    m_emailLabel->setStyleSheet(u"color: %1; font-size: 12px; padding: 8px 12px;"_s.arg(tertiary));
    panelLayout->addWidget(m_emailLabel);
    auto *divider = new QFrame(m_panel);
    divider->setFixedHeight(1);
    divider->setStyleSheet(u"background: rgba(255, 255, 255, 0.2);"_s);
    // Presses pass through the divider to the panel, which keeps the menu open.
    divider->setAttribute(Qt::WA_TransparentForMouseEvents);
    panelLayout->addWidget(divider);
    m_settingsItem = menuItem(u"⚙"_s, tr("Settings"), u"white"_s, m_panel);
    m_settingsItem->setObjectName(u"settingsMenuItem"_s);
    connect(m_settingsItem, &QPushButton::clicked, this, &ProfileMenu::openSettings);
    panelLayout->addWidget(m_settingsItem);
    m_logoutItem = menuItem(u"⎋"_s, tr("Log Out"), u"#ff453a"_s, m_panel);
    m_logoutItem->setObjectName(u"logoutMenuItem"_s);
    connect(m_logoutItem, &QPushButton::clicked, this, &ProfileMenu::requestLogout);
    panelLayout->addWidget(m_logoutItem);

    connect(&m_account, &SupabaseService::currentUserChanged, this, &ProfileMenu::refreshEmail);
    // Fills in the email at once; the signal covers later changes of user.
    refreshEmail();
}

ProfileMenu::~ProfileMenu()
{
    if (m_overlayHost)
        m_overlayHost->removeEventFilter(this);
    delete m_dismissLayer; // owned by the host, but belongs to this menu
}

void ProfileMenu::setUserName(const QString &name)
{
    m_nameLabel->setFullText(name);
}

QString ProfileMenu::userName() const
{
    return m_nameLabel->fullText();
}

void ProfileMenu::toggleDropdown()
{
    KLOG_CRITICAL(UI, u"🚨 PROFILE BUTTON CLICKED - Dropdown is: "_s + boolText(m_showProfileDropdown));
    setDropdownShown(!m_showProfileDropdown);
    KLOG_CRITICAL(UI, u"🚨 After toggle, dropdown is: "_s + boolText(m_showProfileDropdown));
}

void ProfileMenu::dismissDropdown()
{
    setDropdownShown(false);
}

void ProfileMenu::openSettings()
{
    // Closes the menu first, then emits, so it is already hidden when settingsRequested is
    // handled.
    setDropdownShown(false);
    emit settingsRequested();
}

void ProfileMenu::requestLogout()
{
    setDropdownShown(false);
    // Only one confirmation box is made while m_confirmation still holds one; a further request
    // just closes the menu.
    if (m_confirmation)
        return;
    // Parented to the top-level window and shown with open(), so it is window-modal and this call
    // returns at once.
    m_confirmation = new QMessageBox(QMessageBox::Question, tr("Log Out"), tr("Are you sure you want to log out?"),
                                     QMessageBox::NoButton, window());
    m_confirmation->setObjectName(u"logoutConfirmation"_s);
    // Deleted when it closes, whichever button closes it.
    m_confirmation->setAttribute(Qt::WA_DeleteOnClose);
    // Cancel is connected to nothing; it only closes the box.
    m_confirmation->addButton(tr("Cancel"), QMessageBox::RejectRole);
    QPushButton *confirm = m_confirmation->addButton(tr("Log Out"), QMessageBox::DestructiveRole);
    connect(confirm, &QPushButton::clicked, this, &ProfileMenu::handleLogout);
    // Return answers with the action asked for, as the button's default look says.
    m_confirmation->setDefaultButton(confirm);
    m_confirmation->open();
}

void ProfileMenu::handleLogout()
{
    setDropdownShown(false);
    // The sign-out finishes in the service's own task; the root view follows
    // the sign-in state from there.
    m_account.signOut();
}

bool ProfileMenu::eventFilter(QObject *watched, QEvent *event)
{
    // Only the host's resizes are acted on; every event still goes on to the base filter, which
    // lets it through.
    if (watched == m_overlayHost && event->type() == QEvent::Resize)
        placeOverlay();
    return QWidget::eventFilter(watched, event);
}

void ProfileMenu::setDropdownShown(bool shown)
{
    // A call with the state already in effect does nothing, so dropdownShownChanged fires only on
    // real changes.
    if (m_showProfileDropdown == shown)
        return;
    const bool previous = m_showProfileDropdown;
    m_showProfileDropdown = shown;
    KLOG_INFO(UI, u"🔄 showProfileDropdown changed: "_s + boolText(previous) + u" -> "_s + boolText(shown));
    if (shown) {
        // Placed before showing, so the layer and panel match the host's current size.
        placeOverlay();
        m_dismissLayer->show();
        // Raised above the host's other children so that the layer is on top and receives clicks
        // beside the panel.
        m_dismissLayer->raise();
        // Keys go to the menu, so that Escape closes it.
        m_dismissLayer->setFocus();
    } else {
        m_dismissLayer->hide();
    }
    emit dropdownShownChanged();
}

void ProfileMenu::placeOverlay()
{
    if (!m_dismissLayer)
        return;
    QWidget *host = m_dismissLayer->parentWidget();
    // Fills the host, so any click outside the panel lands on the layer.
    m_dismissLayer->setGeometry(host->rect());
    // Sized to its contents first, so the height used below is up to date.
    m_panel->adjustSize();
    // Bottom-anchored: on a 700-pixel-tall host, a 120-pixel panel goes to y = 700 - 70 - 120 =
    // 510.
    m_panel->move(kPanelLeft, host->height() - kPanelBottom - m_panel->height());
}

void ProfileMenu::refreshEmail()
{
    const std::optional<AuthUser> user = m_account.currentUser();
    // A missing user, or a user without an email, leaves the label empty.
    const QString email = user && user->email() ? *user->email() : QString();
    m_emailLabel->setFullText(email);
}
