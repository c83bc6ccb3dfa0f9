#include "Utilities/UpdateManager/VersionComparer.h"

namespace {

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// Compares the digit runs starting at `i` and `j` by value and moves both
// indexes past their runs. Comparing without conversion keeps runs longer
// than any integer type exact.
std::strong_ordering compareDigitRuns(const QString &lhs, qsizetype &i, const QString &rhs, qsizetype &j)
{
    const auto skipZeros = [](const QString &text, qsizetype &at) {
        while (at < text.size() && text.at(at) == u'0')
            ++at;
    };
    const auto runEnd = [](const QString &text, qsizetype at) {
        while (at < text.size() && isAsciiDigit(text.at(at)))
            ++at;
        return at;
    };

    skipZeros(lhs, i);
    skipZeros(rhs, j);
    const qsizetype lhsEnd = runEnd(lhs, i);
    const qsizetype rhsEnd = runEnd(rhs, j);

    // Without leading zeros the longer run holds the larger number.
    if (const auto byLength = (lhsEnd - i) <=> (rhsEnd - j); byLength != 0) {
        i = lhsEnd;
        j = rhsEnd;
        return byLength;
    }
    std::strong_ordering result = std::strong_ordering::equal;
    for (; i < lhsEnd; ++i, ++j) {
        if (result == 0)
            result = lhs.at(i).unicode() <=> rhs.at(j).unicode();
    }
    return result;
}

} // namespace

std::strong_ordering VersionComparer::compare(const QString &lhs, const QString &rhs)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < lhs.size() && j < rhs.size()) {
        if (isAsciiDigit(lhs.at(i)) && isAsciiDigit(rhs.at(j))) {
            if (const auto order = compareDigitRuns(lhs, i, rhs, j); order != 0)
                return order;
            continue;
        }
        if (const auto order = lhs.at(i).unicode() <=> rhs.at(j).unicode(); order != 0)
            return order;
        ++i;
        ++j;
    }
    // One text ran out: the one with characters left orders after.
    return (lhs.size() - i) <=> (rhs.size() - j);
}

bool VersionComparer::isBelow(const QString &version, const QString &reference)
{
    return compare(version, reference) < 0;
}
