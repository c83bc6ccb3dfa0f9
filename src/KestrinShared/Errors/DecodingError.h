#pragma once

#include "Foundation/Errors/KestrinError.h"

// The JSON reader's error for one failing key or value.
class DecodingError : public KestrinError
{
public:
    enum class Kind {
        KeyNotFound,   // a required key is missing
        ValueNotFound, // a required value is null
        TypeMismatch,  // a value has the wrong JSON type
        DataCorrupted, // the value has the right type but is not acceptable
    };

    DecodingError(Kind kind, QString codingPath, QString detail);

    Kind kind() const noexcept { return m_kind; }
    // Dotted path of the failing key, for example "apps.0.is_connected".
    const QString &codingPath() const noexcept { return m_codingPath; }

    // A copy whose coding path is prefixed with an outer key or index.
    DecodingError nestedIn(const QString &outerKey) const;

private:
    Kind m_kind;
    QString m_codingPath;
    QString m_detail;
};
