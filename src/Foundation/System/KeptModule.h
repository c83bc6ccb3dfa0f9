#pragma once

#include <QString>

class QLibrary;

// A module of the program's own (a shared object under its module folder)
// loaded on first use and kept for the rest of the process: what it made may
// still run on workers, and some system libraries behind a module do not
// come apart cleanly. Each path is loaded once, from any thread.
class KeptModule
{
public:
    // The loaded module, or nullptr with the loader's reason in `error`.
    static QLibrary *load(const QString &path, QString &error);
};
