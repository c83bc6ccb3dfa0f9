#include "Foundation/System/KeptModule.h"

#include <QLibrary>

#include <map>
#include <memory>
#include <mutex>

// The static map and mutex make each path load once per process. A failed load leaves an empty
// slot, so the next call for that path tries again. Paths are compared exactly as written.
QLibrary *KeptModule::load(const QString &path, QString &error)
{
    static std::mutex mutex;
    static std::map<QString, std::unique_ptr<QLibrary>> modules;
    const std::scoped_lock lock(mutex);
    std::unique_ptr<QLibrary> &module = modules[path];
    if (module)
        return module.get();
    auto library = std::make_unique<QLibrary>(path);
    if (!library->load()) {
        error = library->errorString();
        return nullptr;
    }
    module = std::move(library);
    return module.get();
}
