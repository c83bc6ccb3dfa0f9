#pragma once

#include "Features/Settings/Models/UserSettings.h"

#include <QObject>
#include <QString>

#include <array>

class AppState;
class SupabaseService;
struct UserDetails;

// The values the settings popup holds back until Save: the four profile
// values and the preference text, each with its original (the last value
// loaded or stored). A value counts as saved only once its own request
// succeeded; until then the save bar stays.
//
// Preferences count (and are sent) only after they loaded: a failed load
// leaves them out, so a save can never replace what the backend has with an
// empty object. A load that arrives after the user typed keeps the typing and
// only sets the original. Replies that arrive after the draft is gone change
// nothing. Used on the main thread.
class SettingsPopupDraft : public QObject
{
    Q_OBJECT

public:
    using Field = UserSettings::Field;
    enum class PreferencesState { loading, loaded, failed };

    // The profile values a save stored go to `store`'s current user, if given.
    explicit SettingsPopupDraft(SupabaseService &service, AppState *store = nullptr, QObject *parent = nullptr);

    UserSettings &userSettings() { return m_settings; }
    QString original(Field field) const { return m_originals[index(field)]; }

    QString preferenceText() const { return m_preferenceText; }
    // The user's edit of the preference field.
    void setPreferenceText(const QString &text);
    QString originalPreferences() const { return m_originalPreferences; }
    PreferencesState preferencesState() const { return m_preferencesState; }

    bool hasUnsavedChanges() const { return m_hasUnsavedChanges; }
    // Save's requests are under way.
    bool isSaving() const { return m_pendingSaves > 0; }
    // A request of the last Save was refused.
    bool saveFailed() const { return m_saveFailed; }

    void loadUserDetails();
    void loadPreferences();
    // Sends what differs from its original: the profile values in one
    // request, the preference text in another. A blank name or username is
    // not sent and shows its original again.
    void saveChanges();
    // Puts every original back; nothing is sent.
    void cancelChanges();

Q_SIGNALS:
    void preferenceTextChanged();
    void preferencesStateChanged();
    void hasUnsavedChangesChanged();
    void isSavingChanged();
    void saveFailedChanged();

private:
    static constexpr std::array<Field, 4> kFields{Field::name, Field::username, Field::bio, Field::website};
    static std::size_t index(Field field) { return std::size_t(field); }

    void applyDetails(const UserDetails &details);
    void applyPreferences(const QString &text);
    void saveUserDetails();
    void savePreferences();
    void requestEnded(bool success);
    void checkForChanges();
    void storePreferenceText(const QString &text);
    void setSaveFailed(bool failed);

    SupabaseService &m_service;
    AppState *m_store;
    UserSettings m_settings;
    std::array<QString, 4> m_originals;
    QString m_preferenceText;
    QString m_originalPreferences;
    bool m_preferencesEdited = false;
    // A save of that part went through: later loads answer older questions.
    bool m_profileSaved = false;
    bool m_preferencesSaved = false;
    PreferencesState m_preferencesState = PreferencesState::loading;
    bool m_hasUnsavedChanges = false;
    // While a load fills the fields: no judgement until all are in.
    bool m_filling = false;
    int m_pendingSaves = 0;
    bool m_saveFailed = false;
};
