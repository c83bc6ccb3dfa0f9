/*
 * Builds the settings screen: a header with Edit/Done and a hidden error line, a scrolled body
 * holding the profile section and the Manage list, then a footer. The profile values live in one
 * UserSettings object shared by the profile section and the photo-upload panel. Each
 * non-spontaneous show loads them from the service; Edit/Done flips editing, and Done sends what
 * may be sent and passes each stored answer to AppState. Panels open through setPanelShown, which
 * wraps what makePanel builds in a PopupOverlay kept in m_overlays at the Panel's index. An entry
 * there is null once its panel is closed, even while the panel still fades out.
 */
#include "Features/Settings/Views/SettingsView.h"

#include "API/Database/SupabaseService.h"
#include "API/Database/UserDetails.h"
#include "AppState/AppState.h"
#include "Features/Settings/Models/MemoryListEditor.h"
#include "Features/Settings/Models/UserSettings.h"
#include "Features/Settings/Views/ActivityTrackingSettingsView.h"
#include "Features/Settings/Views/FeedbackView.h"
#include "Features/Settings/Views/ManageMemoryView.h"
#include "Features/Settings/Views/PhotoUploadView.h"
#include "Features/Settings/Views/PreferencesView.h"
#include "Features/Settings/Views/ProfileSectionView.h"
#include "Features/Settings/Views/SettingsPanelFrame.h"
#include "Foundation/Logging/Logger.h"
#include "UI/DesignSystem/OverlayFocusScope.h"
#include "UI/DesignSystem/PopupOverlay.h"
#include "UI/DesignSystem/SymbolIcon.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Shared by the header title and the footer, each at its own pixel size.
const QString serifFamily = u"DejaVu Serif"_s;

// How a panel's overlay behaves; setPanelShown reads it through lookOf when it opens the panel.
struct PanelLook
{
    // Handed to PopupOverlay together with the panel's content.
    double backdropOpacity;
    // Whether a click on the backdrop closes the panel.
    bool backdropCloses;
};

// Feedback gets {0.4, true} and photo upload {0.3, false}, so a click beside the upload panel
// leaves it open. Memory, preferences and permissions break out of the switch and take the shared
// look below.
PanelLook lookOf(SettingsView::Panel panel)
{
    switch (panel) {
    case SettingsView::Panel::feedback: return {0.4, true};
    case SettingsView::Panel::photoUpload: return {0.3, false};
    case SettingsView::Panel::memory:
    case SettingsView::Panel::preferences:
    case SettingsView::Panel::permissions: break;
    }
    // Also reached by any value outside the enum's cases, since the switch has no default.
    return {0.3, true};
}

// The fields a save stored, in the profile's keys.
QJsonObject savedFields(const std::optional<QString> &name, const std::optional<QString> &username,
                        const std::optional<QString> &bio)
{
    // Only the fields that were sent go in, so AppState takes nothing that was not stored: a save
    // that skipped a blank name gives just {username, bio}.
    QJsonObject fields;
    if (name)
        fields.insert(u"name"_s, *name);
    if (username)
        fields.insert(u"username"_s, *username);
    if (bio)
        fields.insert(u"bio"_s, *bio);
    return fields;
}

// The entries and Sign Out are buttons drawn with labels inside them. Letting mouse events pass
// through the label means a click on the text still presses the button.
QLabel *makeLabel(const QString &text, const QString &style, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setStyleSheet(style);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

} // namespace

// m_userSettings and m_memories are made in the initializer list, before the body hands them to
// the profile section and, later, to the panels.
SettingsView::SettingsView(SupabaseService &service, AppState &appState, ContinuousRecordingSwitch &coordinator,
                           QWidget *parent)
    : QWidget(parent)
    , m_service(service)
    , m_appState(appState)
    , m_coordinator(coordinator)
    , m_userSettings(new UserSettings(this))
    , m_memories(new MemoryListEditor(service, MemoryListEditor::Place::settingsPanel, this))
{
    setObjectName(u"SettingsView"_s);
    setAccessibleName(tr("Settings"));
    // Takes the keyboard focus without a ring, so that Escape reaches it.
    setFocusPolicy(Qt::StrongFocus);
    // Without this attribute a plain QWidget does not paint the `#SettingsView` stylesheet
    // background.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(u"#SettingsView { background: rgb(30, 30, 32); }"_s);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeHeader());

    // The profile and the list scroll when the window is too short for them;
    // the panels stay laid over the whole screen.
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(u"settingsScroll"_s);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // No stop of its own for Tab: a control focused inside is scrolled into view.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setStyleSheet(u"QScrollArea { background: transparent; }"_s);
    auto *body = new QWidget(scroll);
    auto *bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    bodyColumn->setSpacing(0);
    // The section edits m_userSettings directly: what it shows is what saveUserDetails reads.
    m_profileSection = new ProfileSectionView(*m_userSettings, body);
    auto *profile = new QHBoxLayout;
    profile->setContentsMargins(24, 0, 24, 0);
    profile->addWidget(m_profileSection);
    bodyColumn->addLayout(profile);
    connect(m_profileSection, &ProfileSectionView::photoUploadRequested, this,
            [this] { setPanelShown(Panel::photoUpload, true); });
    // A picture uploaded here is the user's picture everywhere.
    connect(m_userSettings, &UserSettings::avatarUrlChanged, this, [this, uploads = 0]() mutable {
        // `uploads` remembers the last avatar revision passed on. At revision 0 at start nothing
        // happens. After an upload, revision 1 with a URL goes to AppState and is remembered, so
        // another change signal at revision 1 is skipped. A missing URL is never sent.
        if (m_userSettings->avatarRevision() == uploads || !m_userSettings->avatarUrl())
            return;
        uploads = m_userSettings->avatarRevision();
        m_appState.takeSavedProfile({{u"avatar_url"_s, *m_userSettings->avatarUrl()}});
    });
    bodyColumn->addWidget(makeManageList(body));
    bodyColumn->addStretch(1);
    scroll->setWidget(body);
    // After setWidget, which turns the fill on: the screen's own background shows.
    body->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    // The stretch of 1 gives the scroll area all spare height; the header and footer keep their
    // natural size.
    column->addWidget(scroll, 1);

    QFont footerFont(serifFamily);
    footerFont.setPixelSize(12);
    auto *footer = new QLabel(tr("developed by Kestrin"), this);
    footer->setObjectName(u"settingsFooter"_s);
    footer->setFont(footerFont);
    footer->setStyleSheet(u"color: rgba(128, 128, 128, 0.6);"_s);
    footer->setAlignment(Qt::AlignHCenter);
    // The bottom margin keeps the footer text off the window's edge.
    footer->setContentsMargins(0, 0, 0, 20);
    column->addWidget(footer);
}

SettingsView::~SettingsView()
{
    // The panels and the profile section lean on the values object and the
    // memory editor: they go first.
    qDeleteAll(findChildren<QWidget *>(Qt::FindDirectChildrenOnly));
}

QWidget *SettingsView::makeHeader()
{
    auto *header = new QWidget(this);
    auto *layout = new QVBoxLayout(header);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(6);
    auto *row = new QHBoxLayout;
    row->setSpacing(16);
    QFont titleFont(serifFamily);
    titleFont.setPixelSize(24);
    auto *title = new QLabel(tr("kestrin settings"), header);
    title->setObjectName(u"settingsTitle"_s);
    title->setFont(titleFont);
    title->setStyleSheet(u"color: white;"_s);
    row->addWidget(title);
    row->addStretch(1);
    m_editButton = new QPushButton(tr("Edit"), header);
    m_editButton->setObjectName(u"editButton"_s);
    m_editButton->setAccessibleName(tr("Edit profile"));
    m_editButton->setFlat(true);
    m_editButton->setCursor(Qt::PointingHandCursor);
    m_editButton->setStyleSheet(u"QPushButton { color: grey; font-size: 13px; border: none; background: transparent; }"_s);
    // One button serves both as Edit and as Done; editButtonPressed decides which from
    // m_isEditing.
    connect(m_editButton, &QPushButton::clicked, this, &SettingsView::editButtonPressed);
    row->addWidget(m_editButton);
    layout->addLayout(row);

    m_saveError = new QLabel(header);
    m_saveError->setObjectName(u"saveErrorLabel"_s);
    // Plain text, so the message is never read as rich text.
    m_saveError->setTextFormat(Qt::PlainText);
    m_saveError->setStyleSheet(u"color: rgb(255, 105, 97); font-size: 12px;"_s);
    m_saveError->hide();
    layout->addWidget(m_saveError);
    return header;
}

QWidget *SettingsView::makeManageList(QWidget *parent)
{
    auto *list = new QWidget(parent);
    auto *layout = new QVBoxLayout(list);
    layout->setContentsMargins(20, 30, 20, 0);
    layout->setSpacing(12);
    auto *heading = makeLabel(tr("Manage"), u"color: rgba(255, 255, 255, 0.6); font-size: 14px; font-weight: 600;"_s, list);
    heading->setContentsMargins(16, 0, 16, 4);
    layout->addWidget(heading);

    auto *entries = new QVBoxLayout;
    entries->setSpacing(15);
    // Each entry opens its panel through setPanelShown, which does nothing if that panel is
    // already open.
    entries->addWidget(makeEntry(list, tr("Memory"), u"memoryEntry"_s, [this] { setPanelShown(Panel::memory, true); }));
    entries->addWidget(
        makeEntry(list, tr("Preferences"), u"preferencesEntry"_s, [this] { setPanelShown(Panel::preferences, true); }));
    entries->addWidget(
        makeEntry(list, tr("Permissions"), u"permissionsEntry"_s, [this] { setPanelShown(Panel::permissions, true); }));
    entries->addWidget(makeEntry(list, tr("Feedback"), u"feedbackEntry"_s, [this] { setPanelShown(Panel::feedback, true); }));
    entries->addSpacing(12);
    auto *divider = new QFrame(list);
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(u"color: rgba(255, 255, 255, 0.1);"_s);
    entries->addWidget(divider);
    entries->addSpacing(12);

    // Made after the entries above, so that Tab reaches it after them.
    auto *signOut = new QPushButton(list);
    signOut->setObjectName(u"signOutEntry"_s);
    // The text is a label inside the button: the button carries it for screen readers.
    signOut->setAccessibleName(tr("Sign Out"));
    signOut->setCursor(Qt::PointingHandCursor);
    signOut->setStyleSheet(u"QPushButton { background: rgba(255, 59, 48, 0.1); border: none; border-radius: 8px; }"_s);
    auto *signOutRow = new QHBoxLayout(signOut);
    signOutRow->setContentsMargins(16, 12, 16, 12);
    auto *icon = new QLabel(signOut);
    icon->setPixmap(SymbolIcon::pixmap(u"arrow.right.square"_s, QColor(255, 59, 48, 204), 16, devicePixelRatioF()));
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    signOutRow->addWidget(icon);
    signOutRow->addWidget(makeLabel(tr("Sign Out"), u"color: rgba(255, 59, 48, 0.8); font-weight: 500;"_s, signOut));
    signOutRow->addStretch(1);
    // Keeps the button at least as tall as the row laid inside it.
    signOut->setMinimumHeight(signOutRow->sizeHint().height());
    connect(signOut, &QPushButton::clicked, this, &SettingsView::signOut);
    entries->addWidget(signOut);
    layout->addLayout(entries);
    return list;
}

QPushButton *SettingsView::makeEntry(QWidget *parent, const QString &title, const QString &objectName,
                                     std::function<void()> action)
{
    auto *entry = new QPushButton(parent);
    entry->setObjectName(objectName);
    entry->setAccessibleName(title);
    entry->setCursor(Qt::PointingHandCursor);
    entry->setStyleSheet(u"QPushButton { background: rgba(255, 255, 255, 0.15); border: none; border-radius: 8px; }"_s
                         u"QPushButton:pressed { background: rgba(255, 255, 255, 0.22); }"_s);
    auto *row = new QHBoxLayout(entry);
    row->setContentsMargins(16, 12, 16, 12);
    row->addWidget(makeLabel(title, u"color: white; font-weight: 500;"_s, entry));
    row->addStretch(1);
    auto *chevron = new QLabel(entry);
    chevron->setPixmap(SymbolIcon::pixmap(u"chevron.right"_s, QColor(255, 255, 255, 153), 14, devicePixelRatioF()));
    chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(chevron);
    entry->setMinimumHeight(row->sizeHint().height());
    // The action is moved into the connection and runs on every click of this entry.
    connect(entry, &QPushButton::clicked, this, std::move(action));
    return entry;
}

void SettingsView::editButtonPressed()
{
    // The values are read and sent while the section is still editing. Entering Edit only clears
    // an error left by an earlier save.
    if (m_isEditing)
        saveUserDetails();
    else
        showSaveError(QString());
    m_isEditing = !m_isEditing;
    m_editButton->setText(m_isEditing ? tr("Done") : tr("Edit"));
    m_editButton->setAccessibleName(m_isEditing ? tr("Save profile") : tr("Edit profile"));
    m_profileSection->setEditing(m_isEditing);
}

void SettingsView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Shows coming from the window system, such as restoring a minimized window, do not reload the
    // profile.
    if (event->spontaneous())
        return;
    loadUserDetails();
    // Arriving by keyboard (Ctrl+,), the next key must land here, not on
    // the screen that was left or the sidebar after it.
    QTimer::singleShot(0, this, [this] {
        const QWidget *focused = QApplication::focusWidget();
        // Focus is taken only if it is outside this screen, so a control focused inside keeps it.
        if (isVisible() && !(focused && (focused == this || isAncestorOf(focused))))
            setFocus(Qt::OtherFocusReason);
    });
}

void SettingsView::loadUserDetails()
{
    // The reply can come after this view is deleted; the guard then turns it into a no-op.
    const QPointer<SettingsView> self(this);
    m_service.getUserDetails([self](const std::optional<UserDetails> &details) {
        // A failed load changes nothing and m_profileLoaded stays false, so saves keep sending
        // only typed fields.
        if (!self || !details)
            return;
        // A value typed meanwhile stays; the rest take the loaded ones.
        self->m_userSettings->fillUntouched(*details, {UserSettings::Field::name, UserSettings::Field::username,
                                                       UserSettings::Field::bio});
        self->m_storedName = details->name.value_or(QString());
        self->m_storedUsername = details->username.value_or(QString());
        // From here on, every save sends all three fields.
        self->m_profileLoaded = true;
    });
}

void SettingsView::saveUserDetails()
{
    using Field = UserSettings::Field;
    // Name and username cannot be blank: a blank one is not sent and the
    // stored one comes back. Before any load only typed values are known.
    const auto present = [this](Field field, const QString &stored) -> std::optional<QString> {
        const QString value = m_userSettings->value(field);
        if (value.trimmed().isEmpty()) {
            m_userSettings->revert(field, stored);
            return std::nullopt;
        }
        if (!m_profileLoaded && !m_userSettings->isEdited(field))
            return std::nullopt;
        return value;
    };
    const std::optional<QString> name = present(Field::name, m_storedName);
    const std::optional<QString> username = present(Field::username, m_storedUsername);
    // An emptied bio is sent as the empty text: that clears it.
    std::optional<QString> bio;
    // Before a load the bio goes only if it was edited; after one it always goes, empty included.
    if (m_profileLoaded || m_userSettings->isEdited(Field::bio))
        bio = m_userSettings->bio();

    const QPointer<SettingsView> self(this);
    const QPointer<AppState> store(&m_appState);
    // Each Done gets a higher number; the reply compares it with m_lastSave to know whether it is
    // still the newest.
    const int save = ++m_lastSave;
    m_service.updateUserDetails(name, username, bio, std::nullopt, std::nullopt,
                                [self, store, save, name, username, bio](bool success) {
                                    if (success)
                                        KLOG_INFO(UI, u"User details updated successfully"_s);
                                    else
                                        KLOG_ERROR(UI, u"Failed to update user details"_s);
                                    // What was stored is the user's, whichever screen shows it.
                                    if (success && store)
                                        store->takeSavedProfile(savedFields(name, username, bio));
                                    // Only the newest Done speaks for what is on screen.
                                    if (!self || save != self->m_lastSave)
                                        return;
                                    if (!success) {
                                        self->showSaveError(tr("Failed to save. Please try again."));
                                        return;
                                    }
                                    // The fallbacks for blank fields follow only the newest
                                    // successful save. A skipped field keeps its previous
                                    // fallback.
                                    if (name)
                                        self->m_storedName = *name;
                                    if (username)
                                        self->m_storedUsername = *username;
                                });
}

// An empty message hides the line; any other text shows it.
void SettingsView::showSaveError(const QString &message)
{
    m_saveError->setText(message);
    m_saveError->setVisible(!message.isEmpty());
}

void SettingsView::signOut()
{
    KLOG_INFO(Auth, u"User initiated sign out from Settings"_s);
    // The service ends the session here even when the server cannot be
    // told; the shell then leaves this screen.
    m_service.signOut();
}

// True only while the overlay pointer is set: a panel that is fading out already counts as closed.
bool SettingsView::isPanelShown(Panel panel) const
{
    return !m_overlays[std::size_t(panel)].isNull();
}

QWidget *SettingsView::panelWidget(Panel panel) const
{
    const QPointer<PopupOverlay> &overlay = m_overlays[std::size_t(panel)];
    return overlay ? overlay->content() : nullptr;
}

void SettingsView::setPanelShown(Panel panel, bool shown)
{
    QPointer<PopupOverlay> &overlay = m_overlays[std::size_t(panel)];
    // Nothing happens when the panel is already in the requested state, so a second open never
    // stacks a second overlay.
    if (shown == !overlay.isNull())
        return;
    if (!shown) {
        // The slot is cleared before the fade starts. The panel can then be reopened at once with
        // a new overlay, and the old one's close callbacks no longer match the slot.
        PopupOverlay *closing = overlay;
        overlay.clear();
        closing->dismissAnimated();
        return;
    }
    // A panel's own dismiss closes that panel only: one still fading out (a
    // late reply, its timer) must not close the one opened after it.
    auto owner = std::make_shared<QPointer<PopupOverlay>>();
    QWidget *content = makePanel(panel, [this, panel, owner] {
        if (*owner && m_overlays[std::size_t(panel)] == *owner)
            setPanelShown(panel, false);
    });
    // No content means no overlay and no entry in m_overlays.
    if (!content)
        return;
    const PanelLook look = lookOf(panel);
    std::function<void()> onBackdrop;
    if (look.backdropCloses)
        onBackdrop = [this, panel] { setPanelShown(panel, false); };
    // The overlay is a child of this view; the QPointer in m_overlays goes null when it is
    // destroyed.
    overlay = new PopupOverlay(content, std::move(onBackdrop), look.backdropOpacity, this);
    *owner = overlay;
    // Escape closes every panel, those a click beside them leaves open too.
    overlay->focusScope()->setEscapeAction([this, panel, owner] {
        if (*owner && m_overlays[std::size_t(panel)] == *owner)
            setPanelShown(panel, false);
    });
    overlay->setObjectName(u"settingsPanelOverlay"_s);
    overlay->present();
    // Panels lie in a fixed order, whichever opened last.
    for (const QPointer<PopupOverlay> &each : m_overlays) {
        if (each)
            each->raise();
    }
}

// Each call builds a new view, so a reopened panel starts fresh. `close` is copied into the view
// as its own way to shut the panel.
QWidget *SettingsView::makePanel(Panel panel, const std::function<void()> &close)
{
    switch (panel) {
    case Panel::memory:
        // The frame centres the view at the given size; only feedback is returned without it.
        return new SettingsPanelFrame(new ManageMemoryView(*m_memories, close), QSize(600, 500));
    case Panel::preferences:
        return new SettingsPanelFrame(new PreferencesView(m_service, close), QSize(500, 400));
    case Panel::permissions:
        return new SettingsPanelFrame(
            new ActivityTrackingSettingsView(m_coordinator, m_service, m_appState, close), QSize(600, 400));
    case Panel::feedback:
        // The sheet brings its own card and size.
        return new FeedbackView(m_service, close);
    case Panel::photoUpload:
        return new SettingsPanelFrame(new PhotoUploadView(*m_userSettings, m_service, close), PhotoUploadView::kSize);
    }
    // Only for a value outside the enum; setPanelShown then opens nothing.
    return nullptr;
}

void SettingsView::keyPressEvent(QKeyEvent *event)
{
    // Escape closes the top panel.
    if (event->key() == Qt::Key_Escape) {
        // Searched from the top of the stacking order down, so one Escape closes only the highest
        // open panel. With none open the key goes on to QWidget.
        for (const Panel panel : {Panel::photoUpload, Panel::feedback, Panel::permissions, Panel::preferences,
                                  Panel::memory}) {
            if (isPanelShown(panel)) {
                setPanelShown(panel, false);
                event->accept();
                return;
            }
        }
    }
    QWidget::keyPressEvent(event);
}
