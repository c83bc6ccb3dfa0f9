#pragma once

#include <QDateTime>
#include <QString>

// English relative times in the abbreviated style: "in 2 hr.", "3 days ago",
// "in 5 min.", "1 wk. ago". The largest whole unit counts; smaller ones are
// dropped, never rounded up.
class RelativeTimeFormatter
{
public:
    RelativeTimeFormatter() = delete;

    static QString abbreviated(const QDateTime &date, const QDateTime &now);
};
