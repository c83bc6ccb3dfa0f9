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

} // namespace

SSETopicSelection::SSETopicSelection(const QStringList &topics)
{
    m_topics.reserve(topics.size() + 1);
    for (const QString &topic : topics) {
        if (!topic.isEmpty())
            m_topics.append(topic);
    }
    m_topics.append(userTopic);
    std::sort(m_topics.begin(), m_topics.end());
    m_topics.erase(std::unique(m_topics.begin(), m_topics.end()), m_topics.end());
}

QString SSETopicSelection::queryString() const
{
    QStringList pieces;
    pieces.reserve(m_topics.size());
    for (const QString &topic : m_topics) {
        // Broken UTF-16 has no UTF-8 form to escape; such a topic cannot be asked for.
        if (!QStringView(topic).isValidUtf16())
            continue;
        pieces.append(QStringLiteral("topics=") + QString::fromLatin1(topic.toUtf8().toPercentEncoding(keptInQuery)));
    }
    if (pieces.isEmpty())
        return {};
    return u'?' + pieces.join(u'&');
}
