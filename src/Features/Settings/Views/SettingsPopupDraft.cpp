/*
 * Keeps the popup's edits in a UserSettings next to their originals and judges whether anything is
 * unsaved. Loads go through SupabaseService callbacks that hold a QPointer, so a reply after
 * destruction does nothing. The apply methods set the originals and fill what the user has not
 * typed. saveChanges sends the profile and the preferences as two requests counted in
 * m_pendingSaves. Each reply moves its originals forward on success and ends in requestEnded.
 * checkForChanges compares every value and emits only when the answer flips.
 */
#include "Features/Settings/Views/SettingsPopupDraft.h"

#include "API/Database/SupabaseService.h"
#include "API/Database/UserDetails.h"
#include "AppState/AppState.h"
#include "Foundation/Logging/Logger.h"

#include <QJsonObject>
#include <QPointer>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

// The values a save sent, in the profile's keys.
QJsonObject savedFields(const std::array<std::optional<QString>, 4> &sent)
{
    // Only the fields that were sent go in: a save that changed only the bio gives an object with
    // just "bio".
    QJsonObject fields;
    const auto put = [&](UserSettings::Field field, const QString &key) {
        if (const std::optional<QString> &value = sent[std::size_t(field)])
            fields.insert(key, *value);
    };
    put(UserSettings::Field::name, u"name"_s);
    put(UserSettings::Field::username, u"username"_s);
    put(UserSettings::Field::bio, u"bio"_s);
    put(UserSettings::Field::website, u"website"_s);
    return fields;
}

} // namespace

SettingsPopupDraft::SettingsPopupDraft(SupabaseService &service, AppState *store, QObject *parent)
    : QObject(parent)
    , m_service(service)
    , m_store(store)
{
    // Each of the four profile values reruns the change check when it changes.
    for (auto changed : {&UserSettings::nameChanged, &UserSettings::usernameChanged, &UserSettings::bioChanged,
                         &UserSettings::websiteChanged})
        connect(&m_settings, changed, this, &SettingsPopupDraft::checkForChanges);
}

void SettingsPopupDraft::setPreferenceText(const QString &text)
{
    // Setting the same text does not count as an edit.
    if (text == m_preferenceText)
        return;
    // Marked as edited, so a later preferences load keeps this text.
    m_preferencesEdited = true;
    storePreferenceText(text);
}

void SettingsPopupDraft::loadUserDetails()
{
    const QPointer<SettingsPopupDraft> self(this);
    // A failed load gives nullopt, which changes nothing and leaves the originals as they were.
    m_service.getUserDetails([self](const std::optional<UserDetails> &details) {
        if (self && details)
            self->applyDetails(*details);
    });
}

void SettingsPopupDraft::applyDetails(const UserDetails &details)
{
    // A load that answers after a save went through is older than what was saved.
    if (m_profileSaved)
        return;
    // What the user typed meanwhile stays; the originals follow the backend,
    // so the typing shows as a change.
    m_originals[index(Field::name)] = details.name.value_or(QString());
    m_originals[index(Field::username)] = details.username.value_or(QString());
    m_originals[index(Field::bio)] = details.bio.value_or(QString());
    m_originals[index(Field::website)] = details.website.value_or(QString());
    // The fields fill one by one; judged halfway, the ones still to come
    // would differ and the save bar would flash up during the load.
    m_filling = true;
    m_settings.fillUntouched(details, {Field::name, Field::username, Field::bio, Field::website});
    // Cleared before the single check, which then sees every field filled.
    m_filling = false;
    checkForChanges();
}

void SettingsPopupDraft::loadPreferences()
{
    const QPointer<SettingsPopupDraft> self(this);
    m_service.fetchPreferences([self](const QString &text) {
        if (self)
            self->applyPreferences(text);
    });
}

void SettingsPopupDraft::applyPreferences(const QString &text)
{
    // A save already went through, so this load is older than what was stored.
    if (m_preferencesSaved)
        return;
    // The service answers "" only when the load failed; "{}" is "none stored".
    if (text.isEmpty()) {
        KLOG_WARNING(UI, u"Failed to load preferences; they will not be saved from this popup"_s);
        m_preferencesState = PreferencesState::failed;
        Q_EMIT preferencesStateChanged();
        checkForChanges();
        return;
    }
    // "{}" shows as an empty field and becomes an empty original, so an untouched empty field does
    // not count as a change.
    const QString shown = text == "{}"_L1 ? QString() : text;
    m_originalPreferences = shown;
    if (!m_preferencesEdited)
        storePreferenceText(shown);
    m_preferencesState = PreferencesState::loaded;
    Q_EMIT preferencesStateChanged();
    checkForChanges();
}

void SettingsPopupDraft::saveChanges()
{
    // A second Save while requests are pending is ignored.
    if (isSaving())
        return;
    KLOG_INFO(UI, u"Saving changes"_s);
    setSaveFailed(false);
    // A name and a username cannot be blank: the stored one shows again.
    for (const Field field : {Field::name, Field::username}) {
        // A name of only spaces trims to empty and is reverted; its change signal reruns the
        // check, and it is then not sent because it equals the original.
        if (m_settings.value(field).trimmed().isEmpty())
            m_settings.revert(field, original(field));
    }
    // The profile and preference requests run independently; either may be skipped when nothing in
    // it differs.
    saveUserDetails();
    savePreferences();
    checkForChanges();
}

void SettingsPopupDraft::saveUserDetails()
{
    // One slot per field; nullopt means unchanged and not sent.
    std::array<std::optional<QString>, 4> sent;
    bool any = false;
    for (const Field field : kFields) {
        if (m_settings.value(field) != original(field)) {
            sent[index(field)] = m_settings.value(field);
            any = true;
        }
    }
    if (!any)
        return;
    // Counted before the request starts, so isSaving is already true when the signal fires.
    ++m_pendingSaves;
    Q_EMIT isSavingChanged();
    const QPointer<SettingsPopupDraft> self(this);
    // The store is captured on its own, so the saved profile reaches it even if the draft is gone,
    // but not if the store is.
    const QPointer<AppState> store(m_store);
    m_service.updateUserDetails(sent[index(Field::name)], sent[index(Field::username)], sent[index(Field::bio)],
                                std::nullopt, sent[index(Field::website)], [self, store, sent](bool success) {
                                    if (success)
                                        KLOG_INFO(UI, u"User details updated successfully"_s);
                                    else
                                        KLOG_ERROR(UI, u"Failed to update user details"_s);
                                    // The user's values everywhere, even with the popup closed meanwhile.
                                    if (success && store)
                                        store->takeSavedProfile(savedFields(sent));
                                    if (!self)
                                        return;
                                    if (success) {
                                        // Only the sent fields take new originals, so anything
                                        // typed during the save still shows as a change.
                                        self->m_profileSaved = true;
                                        for (const Field field : kFields) {
                                            if (sent[index(field)])
                                                self->m_originals[index(field)] = *sent[index(field)];
                                        }
                                    }
                                    self->requestEnded(success);
                                });
}

void SettingsPopupDraft::savePreferences()
{
    if (m_preferencesState != PreferencesState::loaded || m_preferenceText == m_originalPreferences)
        return;
    KLOG_DEBUG(UI, u"Saving preferences (length: %1 chars)"_s.arg(m_preferenceText.size()));
    ++m_pendingSaves;
    Q_EMIT isSavingChanged();
    const QPointer<SettingsPopupDraft> self(this);
    // Captured, so later typing does not change what becomes the original on success.
    const QString text = m_preferenceText;
    m_service.updatePreferences(text, [self, text](bool success) {
        if (success)
            KLOG_DEBUG(UI, u"Preferences saved"_s);
        else
            KLOG_ERROR(UI, u"Failed to save preferences"_s);
        if (!self)
            return;
        if (success) {
            self->m_originalPreferences = text;
            self->m_preferencesSaved = true;
        }
        self->requestEnded(success);
    });
}

void SettingsPopupDraft::requestEnded(bool success)
{
    // One reply fewer; a single failed request marks the whole save failed.
    --m_pendingSaves;
    if (!success)
        setSaveFailed(true);
    checkForChanges();
    // Emitted after the check, so listeners see the final unsaved state once saving stops.
    Q_EMIT isSavingChanged();
}

void SettingsPopupDraft::cancelChanges()
{
    // The originals are about to become what is being sent.
    if (isSaving())
        return;
    KLOG_INFO(UI, u"Canceling changes"_s);
    // Each revert fires a change signal, and every one of them reruns the check.
    for (const Field field : kFields)
        m_settings.revert(field, original(field));
    // Cleared, so the next preferences load may replace the text again.
    m_preferencesEdited = false;
    storePreferenceText(m_originalPreferences);
    setSaveFailed(false);
    checkForChanges();
}

void SettingsPopupDraft::checkForChanges()
{
    // Skipped while a load fills fields; applyDetails checks once afterwards.
    if (m_filling)
        return;
    bool differs = false;
    for (const Field field : kFields)
        differs = differs || m_settings.value(field) != original(field);
    differs = differs
              || (m_preferencesState == PreferencesState::loaded && m_preferenceText != m_originalPreferences);
    // With nothing left to save, an earlier failure no longer applies; typing the original back
    // after a failed save clears it.
    if (!differs)
        setSaveFailed(false);
    // Emits only when the answer changes.
    if (differs == m_hasUnsavedChanges)
        return;
    m_hasUnsavedChanges = differs;
    Q_EMIT hasUnsavedChangesChanged();
}

void SettingsPopupDraft::storePreferenceText(const QString &text)
{
    // Nothing is emitted when the text is unchanged.
    if (text == m_preferenceText)
        return;
    m_preferenceText = text;
    Q_EMIT preferenceTextChanged();
    checkForChanges();
}

void SettingsPopupDraft::setSaveFailed(bool failed)
{
    // Emits only when the flag actually changes.
    if (failed == m_saveFailed)
        return;
    m_saveFailed = failed;
    Q_EMIT saveFailedChanged();
}
