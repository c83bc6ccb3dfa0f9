/*
 * Builds and runs a read of one table over the project's REST interface. select() and eq() each
 * copy the builder and change only the copy, so a builder that was kept stays as it was. url()
 * joins the column list and the filters, each percent-encoded, under /rest/v1/<table>. execute()
 * passes that URL, with the HTTP settings and the auth client, to a static coroutine. The
 * coroutine gets a bearer token, sends a GET and parses the reply as JSON.
 */
#include "Platform/Supabase/PostgrestQueryBuilder.h"

#include "Platform/Supabase/SupabaseClientError.h"

#include <QJsonParseError>
#include <QUrlQuery>

namespace {

// QUrlQuery leaves "+" and "%" as they are, which servers read as a space or
// an escape; encoding every value ourselves keeps it exactly as given.
QString encoded(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

} // namespace

PostgrestQueryBuilder::PostgrestQueryBuilder(SupabaseHttp http, SupabaseAuthClient auth, QString table)
    : m_http(std::move(http))
    , m_auth(std::move(auth))
    , m_table(std::move(table))
{
}

PostgrestQueryBuilder PostgrestQueryBuilder::select(const QString &columns) const
{
    PostgrestQueryBuilder next = *this;
    next.m_columns = columns;
    return next;
}

PostgrestQueryBuilder PostgrestQueryBuilder::eq(const QString &column, const QString &value) const
{
    PostgrestQueryBuilder next = *this;
    // Filters pile up in call order. For example, eq("id", "7") adds ("id", "eq.7"), which url()
    // sends as id=eq.7. Calling eq() twice on one column adds a second item rather than replacing
    // the first.
    next.m_filters.append({column, QStringLiteral("eq.") + value});
    return next;
}

QUrl PostgrestQueryBuilder::url() const
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("select"), encoded(m_columns));
    for (const auto &[column, condition] : m_filters)
        query.addQueryItem(encoded(column), encoded(condition));
    return m_http.endpoint(QStringLiteral("/rest/v1/") + encoded(m_table), query);
}

QCoro::Task<QJsonDocument> PostgrestQueryBuilder::execute() const
{
    // fetch() takes its arguments by value, so the coroutine frame holds its own copies and never
    // reads this builder after it starts.
    return fetch(m_http, m_auth, url());
}

QCoro::Task<QJsonDocument> PostgrestQueryBuilder::fetch(SupabaseHttp http, SupabaseAuthClient auth, QUrl url)
{
    const QString bearer = co_await auth.bearerToken();
    const QByteArray reply = co_await SupabaseHttp::send(http.request("GET", url, bearer));

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(reply, &parseError);
    // A reply that was sent but cannot be parsed becomes InvalidReply. A reply with an error
    // status has already thrown Refused inside send().
    if (parseError.error != QJsonParseError::NoError) {
        throw SupabaseClientError(SupabaseClientError::Kind::InvalidReply,
                                  QStringLiteral("The table reply is not JSON: %1").arg(parseError.errorString()));
    }
    co_return document;
}
