/*
 * Resolves a setting from the process environment first and falls back to a table built from the
 * bundle's env files. The table is read once, on first use, and a read-write lock lets get() and
 * vars() read it together while setVars() swaps in a whole new one. Values from either source go
 * through expandTilde before they are returned.
 */
#include "Foundation/Config/Env.h"

#include "Foundation/System/Bundle.h"

#include <QDir>
#include <QReadWriteLock>

namespace {

struct TableHolder
{
    QReadWriteLock lock;
    // Loaded the first time holder() runs, so the first Env call pays for reading the files.
    EnvFileTable::Table table = EnvFileTable::load(Bundle::main().resourcePath());
};

TableHolder &holder()
{
    // Built once, under the guard of a function-local static.
    static TableHolder instance;
    return instance;
}

} // namespace

QString Env::get(const QString &key)
{
    const QString fromProcess = qEnvironmentVariable(key.toLocal8Bit().constData());
    // An empty process variable counts as unset and falls through to the table.
    if (!fromProcess.isEmpty())
        return expandTilde(fromProcess);

    TableHolder &h = holder();
    QReadLocker locker(&h.lock);
    const auto it = h.table.constFind(key);
    if (it == h.table.constEnd())
        return QString();
    return expandTilde(it.value());
}

EnvFileTable::Table Env::vars()
{
    TableHolder &h = holder();
    QReadLocker locker(&h.lock);
    return h.table;
}

void Env::setVars(EnvFileTable::Table table)
{
    TableHolder &h = holder();
    QWriteLocker locker(&h.lock);
    h.table = std::move(table);
}

QString Env::expandTilde(const QString &value)
{
    const auto homeFollowedBy = [](QStringView rest) { return QDir::homePath() + rest.toString(); };
    if (value.startsWith(QLatin1StringView("~/")))
        return homeFollowedBy(QStringView(value).sliced(1));
    // Example: "\"~/a\"" becomes the home path plus "/a"; the size of at least 4 guarantees text
    // after the tilde.
    if (value.size() >= 4 && value.startsWith(QLatin1StringView("\"~/")) && value.endsWith(u'"'))
        return homeFollowedBy(QStringView(value).sliced(2, value.size() - 3));

    // Other values lose all leading and trailing double quotes, e.g. "\"\"x\"" becomes x.
    qsizetype begin = 0;
    qsizetype end = value.size();
    while (begin < end && value[begin] == u'"')
        ++begin;
    while (end > begin && value[end - 1] == u'"')
        --end;
    return value.sliced(begin, end - begin);
}
