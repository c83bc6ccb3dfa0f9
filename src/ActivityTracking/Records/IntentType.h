#pragma once

#include <QString>

#include <optional>

// What kind of thing an utterance is.
enum class IntentType {
    Command,
    Question,
    Statement,
    // Never given by the classifier: what an utterance without an intent is
    // written as.
    Unknown,
};

namespace IntentTypes {

// Exactly "command", "question", "statement" or "unknown" (letter case
// counts); none for any other text.
std::optional<IntentType> fromRawValue(const QString &rawValue);
QString rawValue(IntentType intent);

} // namespace IntentTypes
