#include "ActivityTracking/Records/IntentType.h"

namespace IntentTypes {

std::optional<IntentType> fromRawValue(const QString &rawValue)
{
    for (const IntentType intent :
         {IntentType::Command, IntentType::Question, IntentType::Statement, IntentType::Unknown}) {
        if (rawValue == IntentTypes::rawValue(intent))
            return intent;
    }
    return std::nullopt;
}

QString rawValue(IntentType intent)
{
    switch (intent) {
    case IntentType::Command:
        return QStringLiteral("command");
    case IntentType::Question:
        return QStringLiteral("question");
    case IntentType::Statement:
        return QStringLiteral("statement");
    case IntentType::Unknown:
        break;
    }
    return QStringLiteral("unknown");
}

} // namespace IntentTypes
