/*
 * Builds the General tab: three line fields and a bio box, each bound both ways to the draft's
 * UserSettings, then a divider and the audio-recording permissions block. User edits go out
 * through textEdited or textChanged into the settings setters. Any of the four changed signals
 * comes back into showSettings, which writes a field only when its text differs, so the round trip
 * settles. The permissions block is redrawn by showSwitchState from the switch model's loading, on
 * and busy flags. The constructor builds every widget before it connects or shows anything,
 * because the slots dereference those pointers.
 */
#include "Features/Settings/Views/SettingsPopupGeneralTab.h"

#include "Features/Settings/Models/AudioRecordingPermissionSwitch.h"
#include "Features/Settings/Views/SettingsPopupDraft.h"
#include "Features/Settings/Views/SettingsPopupStyle.h"
#include "UI/DesignSystem/ProgressSpinner.h"
#include "UI/DesignSystem/ToggleSwitch.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using Field = UserSettings::Field;

namespace {

// Gives one rule for the given type selector, e.g. "QLineEdit { background: transparent; ...
// border: <controlBorder>; border-radius: 4px; }". Callers append a second rule for the same
// selector that adds padding, and both rules apply.
QString fieldStyle(const QString &type)
{
    return type + u" { background: transparent; color: white; font-size: 16px; border: "_s
           + SettingsPopupStyle::controlBorder() + u"; border-radius: 4px; }"_s;
}

} // namespace

SettingsPopupGeneralTab::SettingsPopupGeneralTab(SettingsPopupDraft &draft, AudioRecordingPermissionSwitch &audioSwitch,
                                                 QWidget *parent)
    : QWidget(parent)
    , m_draft(draft)
    , m_audioSwitch(audioSwitch)
{
    setObjectName(u"generalTab"_s);
    // This column is the tab's own layout. addLineField appends to it through layout(), so it must
    // exist before the first field is added.
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(24);

    // Each call appends a labelled field to the column, so the order of these calls and of the bio
    // block below is the order on screen.
    m_name = addLineField(tr("Name"), u"nameField"_s);
    m_username = addLineField(tr("Username"), u"usernameField"_s);

    auto *bioItem = new QWidget(this);
    auto *bioColumn = new QVBoxLayout(bioItem);
    bioColumn->setContentsMargins(0, 0, 0, 0);
    bioColumn->setSpacing(8);
    bioColumn->addWidget(SettingsPopupStyle::sectionLabel(tr("Bio"), bioItem));
    m_bio = new QPlainTextEdit(bioItem);
    m_bio->setObjectName(u"bioField"_s);
    m_bio->setAccessibleName(tr("Bio"));
    // Tab moves on to Website, as in every field of the form.
    m_bio->setTabChangesFocus(true);
    // The height is fixed and both scroll bars are off, so text longer than the box scrolls only
    // by the caret.
    m_bio->setFixedHeight(80);
    m_bio->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_bio->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_bio->setStyleSheet(fieldStyle(u"QPlainTextEdit"_s) + u" QPlainTextEdit { padding: 8px 12px; }"_s);
    // With a zero document margin, only the style sheet's padding sets the inset of the text.
    m_bio->document()->setDocumentMargin(0);
    bioColumn->addWidget(m_bio);
    column->addWidget(bioItem);

    m_website = addLineField(tr("Website"), u"websiteField"_s);

    // The divider sits in a box of its own so that it gets 8 px above and below, on top of the
    // column's 24 px spacing.
    auto *dividerBox = new QWidget(this);
    auto *dividerLayout = new QVBoxLayout(dividerBox);
    dividerLayout->setContentsMargins(0, 8, 0, 8);
    dividerLayout->addWidget(SettingsPopupStyle::divider(dividerBox));
    column->addWidget(dividerBox);
    column->addWidget(makePermissionsBlock());

    // The lambdas below capture this reference, so the UserSettings object must outlive the tab's
    // fields.
    UserSettings &settings = m_draft.userSettings();
    // textEdited fires for user edits only, not for setText. So when showSettings writes a line
    // field, the setter is not called back.
    connect(m_name, &QLineEdit::textEdited, this, [&settings](const QString &text) { settings.setName(text); });
    connect(m_username, &QLineEdit::textEdited, this,
            [&settings](const QString &text) { settings.setUsername(text); });
    connect(m_website, &QLineEdit::textEdited, this, [&settings](const QString &text) { settings.setWebsite(text); });
    // Setting the shown text from the draft also lands here, with the same value: no edit then.
    connect(m_bio, &QPlainTextEdit::textChanged, this, [this, &settings] { settings.setBio(m_bio->toPlainText()); });
    // Any of the four signals redraws all four fields. showSettings skips the fields that already
    // match, so the one being typed into keeps its cursor.
    for (auto changed : {&UserSettings::nameChanged, &UserSettings::usernameChanged, &UserSettings::bioChanged,
                         &UserSettings::websiteChanged})
        connect(&settings, changed, this, &SettingsPopupGeneralTab::showSettings);
    // Fills the fields with the values the draft holds now, before any change signal arrives.
    showSettings();

    // All three model signals share one redraw, because showSwitchState reads the three flags
    // together.
    connect(&m_audioSwitch, &AudioRecordingPermissionSwitch::isOnChanged, this,
            &SettingsPopupGeneralTab::showSwitchState);
    connect(&m_audioSwitch, &AudioRecordingPermissionSwitch::isLoadingChanged, this,
            &SettingsPopupGeneralTab::showSwitchState);
    connect(&m_audioSwitch, &AudioRecordingPermissionSwitch::isBusyChanged, this,
            &SettingsPopupGeneralTab::showSwitchState);
    // Only a click of the user's runs the switch's steps; setChecked never does.
    connect(m_switch, &ToggleSwitch::clicked, this, [this](bool checked) {
        // The redraw right after this resets the switch to the model's isOn. If the model does not
        // take the new value at once, e.g. it stays off, then setChecked(false) puts the switch
        // back.
        m_audioSwitch.userToggled(checked);
        showSwitchState();
    });
    // Sets the first state: the loading or loaded pane, the checked state and the enabled state.
    showSwitchState();
}

// Builds a label over a line edit in a nested column with 8 px spacing and appends it to the tab's
// column. The label text doubles as the field's accessible name, and the field is returned for the
// caller to keep.
QLineEdit *SettingsPopupGeneralTab::addLineField(const QString &label, const QString &objectName)
{
    auto *item = new QWidget(this);
    auto *column = new QVBoxLayout(item);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(SettingsPopupStyle::sectionLabel(label, item));
    auto *field = new QLineEdit(item);
    field->setObjectName(objectName);
    field->setAccessibleName(label);
    field->setStyleSheet(fieldStyle(u"QLineEdit"_s) + u" QLineEdit { padding: 12px 16px; }"_s);
    column->addWidget(field);
    // The static_cast holds only because the constructor set a QVBoxLayout on this before the
    // first call.
    static_cast<QVBoxLayout *>(layout())->addWidget(item);
    return field;
}

// Builds two stacked panes: a loading pane with a spinner and text, and a loaded pane with the
// section label and a card holding the titles and the switch. showSwitchState shows exactly one of
// them. The method sets m_permissionsLoading, m_permissionsLoaded and m_switch, which the
// constructor connects to afterwards.
QWidget *SettingsPopupGeneralTab::makePermissionsBlock()
{
    auto *block = new QWidget(this);
    auto *stack = new QVBoxLayout(block);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    m_permissionsLoading = new QWidget(block);
    m_permissionsLoading->setObjectName(u"permissionsLoading"_s);
    auto *loading = new QVBoxLayout(m_permissionsLoading);
    loading->setContentsMargins(0, 12, 0, 12);
    loading->setSpacing(4);
    loading->addWidget(new ProgressSpinner(1.0, m_permissionsLoading), 0, Qt::AlignHCenter);
    auto *loadingText = new QLabel(tr("Loading permissions..."), m_permissionsLoading);
    loadingText->setStyleSheet(u"color: rgba(255, 255, 255, 0.55); font-size: 11px;"_s);
    loading->addWidget(loadingText, 0, Qt::AlignHCenter);
    stack->addWidget(m_permissionsLoading);

    m_permissionsLoaded = new QWidget(block);
    m_permissionsLoaded->setObjectName(u"permissionsLoaded"_s);
    auto *loaded = new QVBoxLayout(m_permissionsLoaded);
    loaded->setContentsMargins(0, 0, 0, 0);
    loaded->setSpacing(8);
    loaded->addWidget(SettingsPopupStyle::sectionLabel(tr("Permissions"), m_permissionsLoaded));
    auto *card = new QWidget(m_permissionsLoaded);
    card->setObjectName(u"audioRecordingCard"_s);
    // WA_StyledBackground makes a plain QWidget paint the style sheet's background and radius.
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet(u"#audioRecordingCard { background: rgba(255, 255, 255, 0.05); border-radius: 8px; }"_s);
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(16, 12, 16, 12);
    // This layout has no parent at first; addLayout below puts it in the row.
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto *title = new QLabel(tr("Audio Recording"), card);
    title->setStyleSheet(u"color: white; font-size: 16px;"_s);
    auto *subtitle = new QLabel(tr("Allow audio recording"), card);
    subtitle->setStyleSheet(u"color: rgba(255, 255, 255, 0.5); font-size: 13px;"_s);
    texts->addWidget(title);
    texts->addWidget(subtitle);
    row->addLayout(texts);
    // The stretch pushes the switch to the right edge of the card.
    row->addStretch(1);
    m_switch = new ToggleSwitch(card);
    m_switch->setObjectName(u"audioRecordingSwitch"_s);
    m_switch->setAccessibleName(tr("Audio Recording"));
    row->addWidget(m_switch, 0, Qt::AlignVCenter);
    loaded->addWidget(card);
    stack->addWidget(m_permissionsLoaded);
    return block;
}

// Writes a field only when it differs from the draft, because setText moves a line edit's cursor.
// For the bio, setPlainText also fires textChanged, which hands the bio the same value back.
void SettingsPopupGeneralTab::showSettings()
{
    const UserSettings &settings = m_draft.userSettings();
    // Each pair is a line edit and its current value, unpacked by the structured binding.
    for (const auto &[field, value] : {std::pair{m_name, settings.name()}, std::pair{m_username, settings.username()},
                                       std::pair{m_website, settings.website()}}) {
        if (field->text() != value)
            field->setText(value);
    }
    if (m_bio->toPlainText() != settings.bio())
        m_bio->setPlainText(settings.bio());
}

// While loading, the spinner pane shows and the card hides; otherwise the reverse. The switch
// mirrors isOn and is disabled while the model is busy, so no click can land during a pending
// step.
void SettingsPopupGeneralTab::showSwitchState()
{
    m_permissionsLoading->setVisible(m_audioSwitch.isLoading());
    m_permissionsLoaded->setVisible(!m_audioSwitch.isLoading());
    m_switch->setChecked(m_audioSwitch.isOn());
    m_switch->setEnabled(!m_audioSwitch.isBusy());
}
