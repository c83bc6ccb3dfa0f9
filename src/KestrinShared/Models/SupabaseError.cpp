/*
 * Reads and writes a Supabase error reply. "message" is required and becomes the error's
 * description; "code" is optional and is written back only when it holds a value.
 */
#include "KestrinShared/Models/SupabaseError.h"

#include "KestrinShared/Json/JsonReader.h"
#include "KestrinShared/Json/JsonWriter.h"

using namespace Qt::StringLiterals;

SupabaseError::SupabaseError(QString message, std::optional<QString> code)
    : KestrinError(std::move(message))
    , m_code(std::move(code))
{
}

SupabaseError SupabaseError::fromJson(const QJsonValue &value)
{
    const JsonReader reader(value);
    QString message = reader.requiredString("message"_L1);
    return SupabaseError(std::move(message), reader.optionalString("code"_L1));
}

QJsonObject SupabaseError::toJson() const
{
    return JsonWriter().set("message"_L1, message()).setIfPresent("code"_L1, m_code).object();
}
