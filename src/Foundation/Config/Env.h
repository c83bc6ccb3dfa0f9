#pragma once

#include "Foundation/Config/EnvFileTable.h"

#include <QString>

// Configuration lookup: the process environment first, then the env files
// shipped with the program. Never instantiated.
class Env
{
public:
    Env() = delete;

    // The value for `key`, or the empty text when it is set nowhere.
    static QString get(const QString &key);

    // The env-file table; the first access reads the files.
    static EnvFileTable::Table vars();
    static void setVars(EnvFileTable::Table table);

private:
    static QString expandTilde(const QString &value);
};
