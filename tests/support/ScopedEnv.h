/*
 * Records each variable's prior state before every set or unset, duplicates included, and the
 * destructor restores them; copying is deleted.
 */
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

// Sets process environment variables for one test and restores them after.
class ScopedEnv
{
public:
    ScopedEnv() = default;
    ScopedEnv(const char *name, const QByteArray &value) { set(name, value); }
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

    void set(const char *name, const QByteArray &value);
    void unset(const char *name);

private:
    void remember(const char *name);

    struct Saved
    {
        QByteArray name;
        // Tells an unset variable apart from one set to empty.
        bool wasSet;
        QByteArray value;
    };
    QList<Saved> m_saved;
};
