/*
 * Builds the permission panel: a header with Done, and a stack that shows a spinner page while the
 * switch model loads and the toggle card afterwards. The model holds the state. followSwitch
 * copies its isOn, isLoading and isBusy into the widgets whenever any of them changes, with the
 * toggle's signals blocked during those writes. A user click goes to userToggled, and the widget
 * is then set back from the model, which undoes a click the model ignored. Every show that is not
 * spontaneous reloads the stored consent.
 */
#include "Features/Settings/Views/ActivityTrackingSettingsView.h"

#include "Features/Settings/Models/AudioRecordingPermissionSwitch.h"
#include "UI/DesignSystem/ToggleSwitch.h"
#include "Features/Settings/Views/PanelPillButton.h"
#include "Features/Settings/Views/SettingsPanelHeader.h"
#include "UI/DesignSystem/ProgressSpinner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Plain text, so the label never reads its text as markup; the colour goes into a stylesheet with
// a transparent background.
QLabel *textLabel(const QString &text, int pixelSize, QFont::Weight weight, const QString &color, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    label->setFont(font);
    label->setStyleSheet(u"color: %1; background: transparent;"_s.arg(color));
    return label;
}

const QString white = u"white"_s;
const QString secondary = u"rgba(255, 255, 255, 140)"_s;

} // namespace

ActivityTrackingSettingsView::ActivityTrackingSettingsView(ContinuousRecordingSwitch &coordinator,
                                                           SupabaseService &service, AppState &appState,
                                                           std::function<void()> onDismiss, QWidget *parent)
    : QWidget(parent)
    , m_onDismiss(std::move(onDismiss))
    , m_switch(new AudioRecordingPermissionSwitch(service, coordinator, appState,
                                                  AudioRecordingPermissionSwitch::Place::settingsPanel, this))
{
    setObjectName(u"activityTrackingSettingsView"_s);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());

    m_pages = new QStackedWidget(this);
    m_loadingPage = buildLoadingPage();
    // buildSwitchPage sets m_toggle, which the click connection and followSwitch below both use,
    // so it must run before them.
    m_switchPage = buildSwitchPage();
    m_pages->addWidget(m_loadingPage);
    m_pages->addWidget(m_switchPage);
    column->addWidget(m_pages, 1);

    // All three model signals redraw everything, since followSwitch rewrites the page, the checked
    // state and the enabled state together.
    connect(m_switch, &AudioRecordingPermissionSwitch::isOnChanged, this, &ActivityTrackingSettingsView::followSwitch);
    connect(m_switch, &AudioRecordingPermissionSwitch::isLoadingChanged, this,
            &ActivityTrackingSettingsView::followSwitch);
    connect(m_switch, &AudioRecordingPermissionSwitch::isBusyChanged, this, &ActivityTrackingSettingsView::followSwitch);
    // Only a click of the user's runs the flip; the switch's own moves are
    // shown with the click signal blocked.
    connect(m_toggle, &ToggleSwitch::clicked, this, [this](bool checked) {
        // When the model ignores the click (busy or loading), the next line puts the toggle back
        // to the model's value.
        m_switch->userToggled(checked);
        followSwitch();
    });
    // First draw: the model starts out loading, so the spinner page shows until loadPermissions
    // answers.
    followSwitch();
}

QWidget *ActivityTrackingSettingsView::buildHeader()
{
    auto *done = new PanelPillButton(u"Done"_s, this);
    done->setObjectName(u"permissionsDoneButton"_s);
    done->setAccessibleName(tr("Close Permissions"));
    connect(done, &PanelPillButton::clicked, this, [this] {
        // The owner may delete the panel inside the call.
        const auto onDismiss = m_onDismiss;
        if (onDismiss)
            onDismiss();
    });
    return new SettingsPanelHeader(u"Permissions"_s, u"Control recording permissions"_s, done, this);
}

QWidget *ActivityTrackingSettingsView::buildLoadingPage()
{
    auto *page = new QWidget;
    page->setObjectName(u"permissionsLoadingPage"_s);
    auto *column = new QVBoxLayout(page);
    column->setSpacing(8);
    column->addStretch();
    column->addWidget(new ProgressSpinner(1.2, page), 0, Qt::AlignHCenter);
    column->addWidget(textLabel(u"Loading permissions..."_s, 10, QFont::Normal, secondary, page), 0, Qt::AlignHCenter);
    column->addStretch();
    return page;
}

QWidget *ActivityTrackingSettingsView::buildSwitchPage()
{
    auto *page = new QWidget;
    page->setObjectName(u"permissionsSwitchPage"_s);
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(20);

    auto *card = new QWidget(page);
    card->setObjectName(u"audioRecordingCard"_s);
    // Without this the stylesheet would not paint the plain QWidget's rounded background.
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet(u"#audioRecordingCard { background: rgba(255, 255, 255, 13); border-radius: 8px; }"_s);
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(16, 12, 16, 12);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(textLabel(u"Audio Recording"_s, 13, QFont::Bold, white, card));
    texts->addWidget(textLabel(u"Allow audio recording"_s, 10, QFont::Normal, secondary, card));
    row->addLayout(texts);
    row->addStretch();
    m_toggle = new ToggleSwitch(card);
    m_toggle->setObjectName(u"audioRecordingSwitch"_s);
    m_toggle->setAccessibleName(u"Allow audio recording"_s);
    row->addWidget(m_toggle, 0, Qt::AlignVCenter);

    column->addWidget(card);
    column->addStretch();
    return page;
}

void ActivityTrackingSettingsView::showEvent(QShowEvent *event)
{
    // The base handler runs first; the reload below follows only opens driven by the program.
    QWidget::showEvent(event);
    // Each opening reads the stored consent again; a window coming back
    // from minimised is no opening.
    if (!event->spontaneous())
        m_switch->loadPermissions();
}

void ActivityTrackingSettingsView::followSwitch()
{
    // Loading alone picks the page; busy only affects whether the toggle is enabled.
    m_pages->setCurrentWidget(m_switch->isLoading() ? m_loadingPage : m_switchPage);
    // The blocker lasts to the end of the function, covering both writes to the toggle.
    const QSignalBlocker blocker(m_toggle);
    m_toggle->setChecked(m_switch->isOn());
    // Disabled while a flip runs, which matches userToggled's own refusal while busy.
    m_toggle->setEnabled(!m_switch->isBusy());
}
