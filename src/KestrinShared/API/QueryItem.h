#pragma once

#include <QString>

#include <optional>

// One name/value pair of a URL query; a missing value gives a bare name.
struct QueryItem
{
    QString name;
    std::optional<QString> value;
};
