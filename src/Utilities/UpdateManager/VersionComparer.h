#pragma once

#include <QString>

#include <compare>

// Orders version texts the way people read them: runs of digits compare by
// their numeric value ("1.9" < "1.10"), every other character by its
// character value, and a text that is a prefix of the other comes first
// ("1.2" < "1.2.0"). Never instantiated.
class VersionComparer
{
public:
    VersionComparer() = delete;

    static std::strong_ordering compare(const QString &lhs, const QString &rhs);

    // Whether `version` orders before `reference`.
    static bool isBelow(const QString &version, const QString &reference);
};
