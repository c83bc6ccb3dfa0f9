#pragma once

#include <QJsonValue>
#include <QString>

// What "/storage/documents" says of a document it stored, as the command
// results use it: {"document_id": text, "document_url": text}; other keys
// are left unread.
class StoredDocumentReply
{
public:
    StoredDocumentReply(QString documentId, QString documentURL);

    static StoredDocumentReply fromJson(const QJsonValue &value);

    const QString &documentId() const noexcept { return m_documentId; }
    // A signed, expiring URL: its query is a credential, kept out of the log.
    const QString &documentURL() const noexcept { return m_documentURL; }

private:
    QString m_documentId;
    QString m_documentURL;
};
