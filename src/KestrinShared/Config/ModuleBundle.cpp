#include "KestrinShared/Config/ModuleBundle.h"

#include <QDir>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr auto kModuleBundleName = "KestrinShared_KestrinShared.bundle";

} // namespace

std::optional<Bundle> ModuleBundle::find(const QStringList &candidateFolders)
{
    for (const QString &folder : candidateFolders) {
        if (!QDir(folder).exists())
            continue;
        if (auto bundle = Bundle::open(folder + u'/' + QLatin1StringView(kModuleBundleName)))
            return bundle;
    }
    return std::nullopt;
}

const Bundle &ModuleBundle::module()
{
    static const Bundle bundle = [] {
        const Bundle &main = Bundle::main();
        // The module is linked into the program, so the bundle holding its
        // code is the main bundle; its resource folder is tried once more.
        const auto found = find({main.resourcePath(), main.resourcePath(), main.bundlePath()});
        if (!found) {
            std::fputs("unable to find bundle named KestrinShared_KestrinShared\n", stderr);
            std::exit(EXIT_FAILURE);
        }
        return *found;
    }();
    return bundle;
}
