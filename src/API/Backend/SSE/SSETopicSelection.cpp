#include "API/Backend/SSE/SSETopicSelection.h"

#include <QByteArray>
#include <QStringView>

#include <algorithm>

namespace {

const QString userTopic = QStringLiteral("user");

// Characters a query may carry as they are, besides the unreserved ones that
// percent-encoding never touches. "&", "=" and "+" are left out on purpose:
// inside a value they would split it or read as a space.
const QByteArray keptInQuery = QByteArrayLiteral("!$'()*,/:;?@");

const QString chatTopicPrefix = QStringLiteral("chat:");
constexpr qsizetype maxChatIdLength = 128;

bool isIdCharacter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_'
        || u == u'-';
}

// A chat id comes from the server or a link; a bogus one would widen or break the query.
bool isAcceptedTopic(const QString &topic)
{
    if (topic.isEmpty())
        return false;
    if (!topic.startsWith(chatTopicPrefix))
        return true;
    return SSETopicSelection::isPlausibleChatId(QStringView(topic).sliced(chatTopicPrefix.size()));
}

} // namespace

bool SSETopicSelection::isPlausibleChatId(QStringView chatId)
{
    return !chatId.isEmpty() && chatId.size() <= maxChatIdLength
        && std::all_of(chatId.begin(), chatId.end(), isIdCharacter);
}

SSETopicSelection::SSETopicSelection(const QStringList &topics)
{
    m_topics.reserve(topics.size() + 1);
    for (const QString &topic : topics) {
        if (isAcceptedTopic(topic))
            m_topics.append(topic);
    }
    m_topics.append(userTopic);
    std::sort(m_topics.begin(), m_topics.end());
    m_topics.erase(std::unique(m_topics.begin(), m_topics.end()), m_topics.end());
}

QString SSETopicSelection::queryString() const
{
    QStringList queryItems;
    queryItems.reserve(m_topics.size());
    for (const QString &topic : m_topics) {
        // Broken UTF-16 has no UTF-8 form to escape; such a topic cannot be asked for.
        if (!QStringView(topic).isValidUtf16())
            continue;
        queryItems.append(QStringLiteral("topics=") + QString::fromLatin1(topic.toUtf8().toPercentEncoding(keptInQuery)));
    }
    if (queryItems.isEmpty())
        return {};
    return u'?' + queryItems.join(u'&');
}
