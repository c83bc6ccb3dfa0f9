#include "ActivityTracking/Privacy/AppFilteringManager.h"

#include "ActivityTracking/Privacy/CustomListText.h"
#include "Foundation/System/SharedInstance.h"

#include <QSettings>
#include <QVariant>

#include <utility>

const QStringList &AppFilteringManager::defaultBlockedApps()
{
    static const QStringList names{
        QStringLiteral("1Password"),
        QStringLiteral("1Password 7 - Password Manager"),
        QStringLiteral("Bitwarden"),
        QStringLiteral("KeePassXC"),
        QStringLiteral("Keychain Access"),
        QStringLiteral("LastPass"),
        QStringLiteral("Dashlane"),
        QStringLiteral("Keeper"),
        QStringLiteral("Enpass"),
    };
    return names;
}

AppFilteringManager &AppFilteringManager::shared()
{
    if (AppFilteringManager *owned = SharedInstance<AppFilteringManager>::owned())
        return *owned;
    static AppFilteringManager unowned(std::make_unique<QSettings>(), nullptr);
    return unowned;
}

AppFilteringManager::AppFilteringManager(QSettings *settings, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
{
    loadBlockedApps();
}

AppFilteringManager::AppFilteringManager(std::unique_ptr<QSettings> ownSettings, QObject *parent)
    : QObject(parent)
    , m_ownSettings(std::move(ownSettings))
    , m_settings(m_ownSettings.get())
{
    loadBlockedApps();
}

AppFilteringManager::~AppFilteringManager() = default;

void AppFilteringManager::setCustomBlockedAppsText(const QString &text)
{
    if (text == m_customBlockedAppsText)
        return;
    m_customBlockedAppsText = text;
    Q_EMIT customBlockedAppsTextChanged();
}

void AppFilteringManager::loadBlockedApps()
{
    const QVariant stored = m_settings->value(QLatin1StringView(customAppsKey));
    if (stored.isValid() && stored.canConvert<QString>())
        setCustomBlockedAppsText(stored.toString());
    updateBlockedAppsFromText();
}

void AppFilteringManager::updateBlockedAppsFromText()
{
    QSet<QString> names = CustomListText::parse(m_customBlockedAppsText, CustomListText::LetterCase::Keep);
    for (const QString &name : defaultBlockedApps())
        names.insert(name);
    if (names != m_blockedApps) {
        m_blockedApps = std::move(names);
        Q_EMIT blockedAppsChanged();
    }
    saveBlockedApps();
}

void AppFilteringManager::saveBlockedApps()
{
    m_settings->setValue(QLatin1StringView(customAppsKey), m_customBlockedAppsText);
    m_settings->setValue(QLatin1StringView(userDefaultsKey), QStringList(m_blockedApps.cbegin(), m_blockedApps.cend()));
}

bool AppFilteringManager::isAppBlocked(const std::optional<QString> &appName) const
{
    // QString::contains finds the empty text in everything.
    if (!appName || appName->isEmpty())
        return false;
    for (const QString &blocked : m_blockedApps) {
        if (appName->contains(blocked, Qt::CaseInsensitive) || blocked.contains(*appName, Qt::CaseInsensitive))
            return true;
    }
    return false;
}
