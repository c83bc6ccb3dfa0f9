/*
 * A panel for editing the user's preferences as JSON text. The constructor builds a header with a
 * Save pill and a stack of two pages: a loading page with a spinner and an editor page with a
 * placeholder on top. It then starts the fetch. setState is the one place that chooses the page
 * and sets the spinner, whether Save is enabled and whether the editor is read-only. The load
 * callback moves the panel from loading to ready or loadFailed. Save moves it from ready to
 * saving, then either calls onDismiss or returns to ready with an error. The callbacks check a
 * QPointer, because the service may answer after the panel is deleted.
 */
#include "Features/Settings/Views/PreferencesView.h"

#include "API/Database/SupabaseService.h"
#include "API/Database/PreferencesPayload.h"
#include "Features/Settings/Views/PanelPillButton.h"
#include "Features/Settings/Views/SettingsPanelHeader.h"
#include "Foundation/Logging/Logger.h"
#include "KestrinShared/Errors/DecodingError.h"
#include "UI/DesignSystem/ProgressSpinner.h"

#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

PreferencesView::PreferencesView(SupabaseService &service, std::function<void()> onDismiss, QWidget *parent)
    : QWidget(parent)
    , m_service(service)
    , m_onDismiss(std::move(onDismiss))
    , m_save(new PanelPillButton(tr("Save"), this))
    , m_content(new QStackedWidget(this))
    , m_spinner(new ProgressSpinner(1.2))
    , m_loadingPage(new QWidget)
    , m_loadingText(new QLabel(tr("Loading preferences..."), m_loadingPage))
    , m_editorPage(new QWidget)
    , m_editor(new QPlainTextEdit(m_editorPage))
    , m_placeholder(new QLabel(tr("Start typing here to add preferences..."), m_editorPage))
{
    setObjectName(u"PreferencesView"_s);
    auto *panel = new QVBoxLayout(this);
    panel->setContentsMargins(0, 0, 0, 0);
    panel->setSpacing(0);

    // Tab moves on to Save instead of typing into the JSON.
    m_editor->setTabChangesFocus(true);
    m_save->setObjectName(u"preferencesSaveButton"_s);
    m_save->setAccessibleName(tr("Save preferences"));
    // Save only does anything in the ready state; setState also disables the button in every other
    // state.
    connect(m_save, &PanelPillButton::clicked, this, &PreferencesView::savePreferences);
    m_header = new SettingsPanelHeader(tr("Preferences"),
                                       tr("You can add preferences about how you like things to be done"), m_save, this);
    m_header->errorLabel()->setObjectName(u"preferencesErrorLabel"_s);
    panel->addWidget(m_header);

    auto *loading = new QVBoxLayout(m_loadingPage);
    loading->addStretch(1);
    m_spinner->setObjectName(u"preferencesSpinner"_s);
    loading->addWidget(m_spinner, 0, Qt::AlignHCenter);
    loading->addSpacing(8);
    m_loadingText->setObjectName(u"preferencesLoadingLabel"_s);
    m_loadingText->setStyleSheet(u"color: rgba(255, 255, 255, 0.6); font-size: 11px;"_s);
    loading->addWidget(m_loadingText, 0, Qt::AlignHCenter);
    loading->addStretch(1);

    // The placeholder lies over the editor's top-left corner and lets clicks through.
    auto *editorLayout = new QGridLayout(m_editorPage);
    editorLayout->setContentsMargins(0, 0, 0, 0);
    m_editor->setObjectName(u"preferencesEditor"_s);
    m_editor->setAccessibleName(tr("Preferences"));
    m_editor->setFrameShape(QFrame::NoFrame);
    m_editor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The placeholder's 16 px top and right margins below match this document margin, so its text
    // sits near where typed text begins.
    m_editor->document()->setDocumentMargin(16);
    m_editor->setStyleSheet(u"QPlainTextEdit { background: transparent; color: white; font-size: 14px; }"_s);
    editorLayout->addWidget(m_editor, 0, 0);
    m_placeholder->setObjectName(u"preferencesPlaceholder"_s);
    m_placeholder->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_placeholder->setContentsMargins(21, 16, 16, 16);
    m_placeholder->setStyleSheet(u"color: rgba(255, 255, 255, 0.5); font-size: 14px;"_s);
    editorLayout->addWidget(m_placeholder, 0, 0, Qt::AlignTop | Qt::AlignLeft);
    // The placeholder is shown exactly while the document is empty.
    connect(m_editor, &QPlainTextEdit::textChanged, this,
            [this] { m_placeholder->setVisible(m_editor->document()->isEmpty()); });

    m_content->addWidget(m_loadingPage);
    m_content->addWidget(m_editorPage);
    panel->addWidget(m_content, 1);

    // Every new panel fetches again and starts in the loading state.
    loadPreferences();
}

QString PreferencesView::preferenceText() const
{
    return m_editor->toPlainText();
}

void PreferencesView::loadPreferences()
{
    KLOG_DEBUG(Preferences, u"Starting to load preferences in UI"_s);
    setState(State::loading);
    const QPointer<PreferencesView> self(this);
    m_service.fetchPreferences([self](const QString &text) {
        if (!self)
            return;
        KLOG_DEBUG(Preferences, u"Received preferences in UI (length: "_s + QString::number(text.size()) + u" chars)"_s);
        // "" is a failed fetch; "{}" is a user without preferences.
        if (text.isEmpty()) {
            self->setState(State::loadFailed);
            self->showError(tr("Failed to load preferences"));
            return;
        }
        // An empty object is shown as an empty editor, so the placeholder appears instead of "{}".
        self->m_editor->setPlainText(text == u"{}"_s ? QString() : text);
        self->setState(State::ready);
        KLOG_DEBUG(Preferences, u"Preferences loading complete in UI"_s);
    });
}

void PreferencesView::savePreferences()
{
    // Nothing loaded yet, or the load failed: sending would replace the stored preferences.
    if (m_state != State::ready)
        return;
    const QString text = m_editor->toPlainText();
    KLOG_INFO(Preferences, u"Saving preferences (length: "_s + QString::number(text.size()) + u" chars)"_s);
    // The service's own rule: text it would refuse never leaves the panel.
    try {
        // The parsed result is discarded; only whether parsing throws matters here.
        PreferencesPayload::parse(text);
    } catch (const DecodingError &) {
        KLOG_ERROR(Preferences, u"Failed to save preferences"_s);
        showError(tr("Preferences must be valid JSON."));
        return;
    }
    // Clears the error from a previous attempt before sending.
    showError(QString());
    // Saving disables Save and makes the editor read-only, so nothing can be sent twice or edited
    // during the request.
    setState(State::saving);
    const QPointer<PreferencesView> self(this);
    m_service.updatePreferences(text, [self](bool success) {
        // The outcome is logged even when the panel has been deleted.
        if (success)
            KLOG_INFO(Preferences, u"Preferences saved successfully"_s);
        else
            KLOG_ERROR(Preferences, u"Failed to save preferences"_s);
        if (!self)
            return;
        if (success) {
            // On success the state stays saving, and closing is left to onDismiss.
            if (self->m_onDismiss)
                self->m_onDismiss();
            return;
        }
        // Back to ready with the text kept, so the user can try again.
        self->setState(State::ready);
        self->showError(tr("Failed to save. Please try again."));
    });
}

void PreferencesView::setState(State state)
{
    m_state = state;
    // A failed load keeps the loading page with the spinner and its text hidden, leaving only the
    // header's error line.
    m_content->setCurrentWidget(state == State::loading || state == State::loadFailed ? m_loadingPage : m_editorPage);
    m_spinner->setVisible(state == State::loading);
    m_loadingText->setVisible(state == State::loading);
    m_save->setEnabled(state == State::ready);
    m_editor->setReadOnly(state == State::saving);
    // Brings the placeholder in line with the current text after each state change.
    m_placeholder->setVisible(m_editor->document()->isEmpty());
}

void PreferencesView::showError(const QString &message)
{
    m_header->setErrorText(message);
}
