#pragma once

#include <QHash>
#include <QString>
#include <QStringView>

// The table of settings read from the env files ".env.public" and then
// ".env.secret": one "key=value" per line, the later value winning.
class EnvFileTable
{
public:
    using Table = QHash<QString, QString>;

    // Reads both env files from `resourceDir` and applies the production override.
    static Table load(const QString &resourceDir);

    // Adds the settings of one env file; a missing or unreadable file adds nothing.
    static void loadEnvFile(Table &table, const QString &path);

    // Adds the settings of one env file's text.
    static void parseInto(Table &table, QStringView text);

    // Unless the files set TESTING to "true" (any letter case), non-empty
    // PROD_SUPABASE_* values replace their SUPABASE_* counterparts.
    static void applyProductionOverride(Table &table);
};
