#pragma once

#include <QString>
#include <QStringList>

// The topics the event stream follows: sorted, free of duplicates and always
// holding "user". Sorted so that two selections of the same topics compare
// equal whatever order they were gathered in.
class SSETopicSelection
{
public:
    explicit SSETopicSelection(const QStringList &topics = {QStringLiteral("user")});

    const QStringList &topics() const noexcept { return m_topics; }

    // "?topics=<a>&topics=<b>..." with every topic percent-encoded as a query
    // value; empty when no topic could be encoded.
    QString queryString() const;

    bool operator==(const SSETopicSelection &other) const = default;

private:
    QStringList m_topics;
};
