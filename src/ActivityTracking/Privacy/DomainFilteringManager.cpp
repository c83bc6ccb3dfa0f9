#include "ActivityTracking/Privacy/DomainFilteringManager.h"

#include "ActivityTracking/Privacy/CustomListText.h"
#include "Foundation/System/SharedInstance.h"

#include <QSettings>
#include <QVariant>

#include <utility>

namespace {

QString beforeFirst(const QString &text, QChar separator)
{
    const qsizetype at = text.indexOf(separator);
    return at < 0 ? text : text.left(at);
}

} // namespace

const QStringList &DomainFilteringManager::nsfwDomains()
{
    static const QStringList entries{
        QStringLiteral("porn"),
        QStringLiteral("xxx"),
        QStringLiteral("sex"),
        QStringLiteral("nsfw"),
        QStringLiteral("hentai"),
        QStringLiteral("xvideos"),
        QStringLiteral("xnxx"),
        QStringLiteral("xhamster"),
        QStringLiteral("pornhub"),
        QStringLiteral("redtube"),
        QStringLiteral("youporn"),
        QStringLiteral("tube8"),
        QStringLiteral("spankbang"),
        QStringLiteral("brazzers"),
        QStringLiteral("onlyfans"),
        QStringLiteral("fansly"),
        QStringLiteral("chaturbate"),
        QStringLiteral("livejasmin"),
        QStringLiteral("stripchat"),
        QStringLiteral("bongacams"),
        QStringLiteral("camsoda"),
        QStringLiteral("myfreecams"),
        QStringLiteral("cam4"),
        QStringLiteral("manyvids"),
        QStringLiteral("clips4sale"),
        QStringLiteral("playboy"),
        QStringLiteral("penthouse"),
        QStringLiteral("hustler"),
        QStringLiteral("nhentai"),
        QStringLiteral("rule34"),
        QStringLiteral("erotic"),
        QStringLiteral("nude"),
        QStringLiteral("naked"),
        QStringLiteral("milf"),
        QStringLiteral("fetish"),
        QStringLiteral("bdsm"),
        QStringLiteral("hardcore"),
        QStringLiteral("escort"),
        QStringLiteral("camgirl"),
        QStringLiteral("camboy"),
        QStringLiteral("stripper"),
        QStringLiteral("hooker"),
        QStringLiteral("swinger"),
        QStringLiteral("adultfriendfinder"),
        QStringLiteral("ashleymadison"),
        QStringLiteral("motherless"),
        QStringLiteral("eporner"),
        QStringLiteral("tnaflix"),
        QStringLiteral("drtuber"),
        QStringLiteral("hclips"),
        QStringLiteral("txxx"),
        QStringLiteral("sunporno"),
        QStringLiteral("beeg"),
        QStringLiteral("porntrex"),
        QStringLiteral("youjizz"),
        QStringLiteral("efukt"),
        QStringLiteral("heavy-r"),
        QStringLiteral("slutload"),
        QStringLiteral("fapello"),
        QStringLiteral("thothub"),
        QStringLiteral("kink"),
        QStringLiteral("realitykings"),
        QStringLiteral("bangbros"),
        QStringLiteral("naughtyamerica"),
        QStringLiteral("digitalplayground"),
        QStringLiteral("vixen"),
        QStringLiteral("blacked"),
        QStringLiteral("tushy"),
        QStringLiteral("mofos"),
        QStringLiteral("teamskeet"),
        QStringLiteral("metart"),
        QStringLiteral("hegre"),
        QStringLiteral("nubiles"),
        QStringLiteral("fakehub"),
        QStringLiteral("letsjerk"),
        QStringLiteral("literotica"),
        QStringLiteral("pornpics"),
        QStringLiteral("imagefap"),
        QStringLiteral("e621.net"),
        QStringLiteral("gelbooru.com"),
        QStringLiteral("f95zone.to"),
    };
    return entries;
}

DomainFilteringManager &DomainFilteringManager::shared()
{
    if (DomainFilteringManager *owned = SharedInstance<DomainFilteringManager>::owned())
        return *owned;
    static DomainFilteringManager unowned(std::make_unique<QSettings>(), nullptr);
    return unowned;
}

DomainFilteringManager::DomainFilteringManager(QSettings *settings, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
{
    loadBlockedDomains();
}

DomainFilteringManager::DomainFilteringManager(std::unique_ptr<QSettings> ownSettings, QObject *parent)
    : QObject(parent)
    , m_ownSettings(std::move(ownSettings))
    , m_settings(m_ownSettings.get())
{
    loadBlockedDomains();
}

DomainFilteringManager::~DomainFilteringManager() = default;

void DomainFilteringManager::setCustomBlockedDomainsText(const QString &text)
{
    if (text == m_customBlockedDomainsText)
        return;
    m_customBlockedDomainsText = text;
    Q_EMIT customBlockedDomainsTextChanged();
}

void DomainFilteringManager::loadBlockedDomains()
{
    const QVariant stored = m_settings->value(QLatin1StringView(customDomainsKey));
    if (stored.isValid() && stored.canConvert<QString>())
        setCustomBlockedDomainsText(stored.toString());
    updateBlockedDomainsFromText();
}

void DomainFilteringManager::updateBlockedDomainsFromText()
{
    QSet<QString> domains = CustomListText::parse(m_customBlockedDomainsText, CustomListText::LetterCase::Lower);
    if (domains != m_blockedDomains) {
        m_blockedDomains = std::move(domains);
        Q_EMIT blockedDomainsChanged();
    }
    saveBlockedDomains();
}

void DomainFilteringManager::saveBlockedDomains()
{
    m_settings->setValue(QLatin1StringView(customDomainsKey), m_customBlockedDomainsText);
    m_settings->setValue(QLatin1StringView(userDefaultsKey),
                         QStringList(m_blockedDomains.cbegin(), m_blockedDomains.cend()));
}

namespace {

bool isAddressBlocked(const QString &address, const QSet<QString> &domains)
{
    const QString host = DomainFilteringManager::extractDomain(address);
    if (DomainFilteringManager::isNSFWDomain(host))
        return true;
    for (const QString &domain : domains) {
        if (host.contains(domain, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

} // namespace

bool DomainFilteringManager::isDomainBlocked(const std::optional<QString> &address) const
{
    return address && isAddressBlocked(*address, m_blockedDomains);
}

std::function<bool(const QString &)> DomainFilteringManager::blockedAddressTest() const
{
    return [domains = m_blockedDomains](const QString &address) { return isAddressBlocked(address, domains); };
}

QString DomainFilteringManager::extractDomain(const QString &address)
{
    QString host = address;
    // Any letter case: "HTTPS://" must not leave "https" as the host.
    for (const QLatin1StringView scheme : {QLatin1StringView("https://"), QLatin1StringView("http://"),
                                           QLatin1StringView("ftp://"), QLatin1StringView("file://")})
        host.remove(scheme, Qt::CaseInsensitive);
    if (host.startsWith(QLatin1StringView("www.")))
        host.remove(0, 4);
    for (const QChar end : {u'/', u':', u'?', u'#'})
        host = beforeFirst(host, end);
    return host.toLower();
}

bool DomainFilteringManager::isNSFWDomain(const QString &host)
{
    const QString lowered = host.toLower();
    for (const QString &entry : nsfwDomains()) {
        if (lowered.contains(entry))
            return true;
    }
    return false;
}
