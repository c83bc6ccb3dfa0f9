#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QSettings;

// Which web addresses the screen readings never look at: the built-in list
// of adult-content sites plus the domains the user listed (comma-separated
// text, kept lower-cased). The text and the set in force are both kept in
// the settings; the built-in list never enters them. Used on the main
// thread only.
class DomainFilteringManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QSet<QString> blockedDomains READ blockedDomains NOTIFY blockedDomainsChanged)
    Q_PROPERTY(QString customBlockedDomainsText READ customBlockedDomainsText WRITE setCustomBlockedDomainsText
                   NOTIFY customBlockedDomainsTextChanged)

public:
    // Key of the stored set of the user's domains.
    static constexpr char userDefaultsKey[] = "BlockedDomainsForRecording";
    // Key of the stored text as the user typed it.
    static constexpr char customDomainsKey[] = "CustomBlockedDomainsText";

    // Lower-case words and domains of adult-content sites, always blocked
    // wherever they occur in a host.
    static const QStringList &nsfwDomains();

    // The shell's filter; without one, a filter over the application's
    // settings made on first use.
    static DomainFilteringManager &shared();

    // Over `settings`, which must outlive the filter. Loads the stored text
    // and writes both keys back at once.
    explicit DomainFilteringManager(QSettings *settings, QObject *parent = nullptr);
    // Over settings of its own, for instance the application's.
    explicit DomainFilteringManager(std::unique_ptr<QSettings> ownSettings, QObject *parent = nullptr);
    ~DomainFilteringManager() override;

    QSet<QString> blockedDomains() const { return m_blockedDomains; }
    QString customBlockedDomainsText() const { return m_customBlockedDomainsText; }
    // Takes effect (and is stored) only with updateBlockedDomainsFromText().
    void setCustomBlockedDomainsText(const QString &text);

    // Takes the stored text when there is one, then updates from it.
    void loadBlockedDomains();
    // Rebuilds the set from the custom text, and stores both.
    void updateBlockedDomainsFromText();
    void saveBlockedDomains();

    // Whether the address's host is blocked: it contains a built-in entry, or
    // one of the user's domains (letter case ignored). No address is never
    // blocked.
    bool isDomainBlocked(const std::optional<QString> &address) const;
    // The same judgement over the domains blocked now, as a copy that may be
    // used on another thread (the accessibility reader's).
    std::function<bool(const QString &address)> blockedAddressTest() const;

    // The host of an address: the schemes https, http, ftp and file removed
    // (any letter case), a leading "www." dropped, cut before the first "/",
    // ":", "?" or "#", lower-cased.
    static QString extractDomain(const QString &address);
    // Whether a built-in entry occurs in the host.
    static bool isNSFWDomain(const QString &host);

Q_SIGNALS:
    void blockedDomainsChanged();
    void customBlockedDomainsTextChanged();

private:
    std::unique_ptr<QSettings> m_ownSettings;
    QSettings *m_settings;
    QSet<QString> m_blockedDomains;
    QString m_customBlockedDomainsText;
};
