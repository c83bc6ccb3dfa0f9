/*
 * Each set or unset first records the variable's prior state; the destructor replays those
 * records.
 */
#include "ScopedEnv.h"

#include <QtGlobal>

ScopedEnv::~ScopedEnv()
{
    // Newest first, so a variable changed twice ends with its state from before the first change.
    for (auto it = m_saved.crbegin(); it != m_saved.crend(); ++it) {
        if (it->wasSet)
            qputenv(it->name.constData(), it->value);
        else
            qunsetenv(it->name.constData());
    }
}

void ScopedEnv::remember(const char *name)
{
    m_saved.append({name, qEnvironmentVariableIsSet(name), qgetenv(name)});
}

void ScopedEnv::set(const char *name, const QByteArray &value)
{
    remember(name);
    qputenv(name, value);
}

void ScopedEnv::unset(const char *name)
{
    remember(name);
    qunsetenv(name);
}
