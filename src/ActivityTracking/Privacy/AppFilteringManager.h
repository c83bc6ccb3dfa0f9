#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QSettings;

// Which apps the screen readings never look at: the built-in password
// managers plus the names the user listed (comma-separated text). The text
// and the set in force are both kept in the settings. Used on the main
// thread only.
class AppFilteringManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QSet<QString> blockedApps READ blockedApps NOTIFY blockedAppsChanged)
    Q_PROPERTY(QString customBlockedAppsText READ customBlockedAppsText WRITE setCustomBlockedAppsText NOTIFY
                   customBlockedAppsTextChanged)

public:
    // Key of the stored set (defaults included).
    static constexpr char userDefaultsKey[] = "BlockedAppsForRecording";
    // Key of the stored text as the user typed it.
    static constexpr char customAppsKey[] = "CustomBlockedAppsText";

    // The password managers that are always blocked.
    static const QStringList &defaultBlockedApps();

    // The shell's filter; without one, a filter over the application's
    // settings made on first use.
    static AppFilteringManager &shared();

    // Over `settings`, which must outlive the filter. Loads the stored text
    // and writes both keys back at once.
    explicit AppFilteringManager(QSettings *settings, QObject *parent = nullptr);
    // Over settings of its own, for instance the application's.
    explicit AppFilteringManager(std::unique_ptr<QSettings> ownSettings, QObject *parent = nullptr);
    ~AppFilteringManager() override;

    QSet<QString> blockedApps() const { return m_blockedApps; }
    QString customBlockedAppsText() const { return m_customBlockedAppsText; }
    // Takes effect (and is stored) only with updateBlockedAppsFromText().
    void setCustomBlockedAppsText(const QString &text);

    // Takes the stored text when there is one, then updates from it.
    void loadBlockedApps();
    // Rebuilds the set from the defaults and the custom text, and stores both.
    void updateBlockedAppsFromText();
    void saveBlockedApps();

    // Whether the app with this display name is blocked: its name contains a
    // blocked name or lies inside one, letter case ignored. No name, or an
    // empty one, is never blocked.
    bool isAppBlocked(const std::optional<QString> &appName) const;

Q_SIGNALS:
    void blockedAppsChanged();
    void customBlockedAppsTextChanged();

private:
    std::unique_ptr<QSettings> m_ownSettings;
    QSettings *m_settings;
    QSet<QString> m_blockedApps;
    QString m_customBlockedAppsText;
};
