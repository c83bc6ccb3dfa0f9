#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

// The topics the event stream follows: sorted, free of duplicates, always
// holding "user", and never a chat topic whose id is implausible. Sorted so that two selections of the same topics compare
// equal whatever order they were gathered in.
class SSETopicSelection
{
public:
    explicit SSETopicSelection(const QStringList &topics = {QStringLiteral("user")});

    const QStringList &topics() const noexcept { return m_topics; }

    // Whether `chatId` looks like an id the backend hands out: 1 to 128 of
    // A-Z, a-z, 0-9, "_" and "-". A "chat:" topic with any other id is left out.
    static bool isPlausibleChatId(QStringView chatId);

    // "?topics=<a>&topics=<b>..." with every topic percent-encoded as a query
    // value; empty when no topic could be encoded.
    QString queryString() const;

    bool operator==(const SSETopicSelection &other) const = default;

private:
    QStringList m_topics;
};
