#pragma once

#include "Platform/Supabase/SupabaseAuthClient.h"
#include "Platform/Supabase/SupabaseHttp.h"

#include <QCoro/QCoroTask>
#include <QJsonDocument>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

// A read of one table of the project's REST interface, built up step by step:
// from("profiles").select("id,name").eq("id", userId).execute().
// Each step gives a new builder, so a builder can be kept and reused.
class PostgrestQueryBuilder
{
public:
    PostgrestQueryBuilder(SupabaseHttp http, SupabaseAuthClient auth, QString table);

    const QString &table() const noexcept { return m_table; }

    // The columns to read, in the server's syntax ("*" when never called).
    PostgrestQueryBuilder select(const QString &columns = QStringLiteral("*")) const;
    // Keeps the rows whose `column` equals `value`.
    PostgrestQueryBuilder eq(const QString &column, const QString &value) const;

    // GET {project}/rest/v1/<table>?select=...&<column>=eq.<value>...
    QUrl url() const;

    // Sends the read with the signed-in user's token (the project key when
    // signed out) and gives the reply's JSON. Throws SupabaseClientError, or
    // TransportError when no reply came.
    QCoro::Task<QJsonDocument> execute() const;

private:
    static QCoro::Task<QJsonDocument> fetch(SupabaseHttp http, SupabaseAuthClient auth, QUrl url);

    SupabaseHttp m_http;
    SupabaseAuthClient m_auth;
    QString m_table;
    QString m_columns = QStringLiteral("*");
    QList<QPair<QString, QString>> m_filters;
};
