#include "Platform/Accessibility/AccessibilityWorker.h"

#include "Foundation/Logging/Logger.h"
#include "Platform/Accessibility/AccessibilityServiceFactory.h"

#include <QLibrary>
#include <QMutexLocker>

#include <exception>
#include <mutex>

using namespace Qt::StringLiterals;

namespace {

// The module stays loaded for good: libatspi registers GLib types, which
// cannot be unregistered, so it must never be unmapped.
std::unique_ptr<DesktopTreeReader> makeTreeReader(const QString &modulePath, QString &error)
{
    QLibrary module(modulePath);
    module.setLoadHints(QLibrary::PreventUnloadHint);
    if (!module.load()) {
        error = module.errorString();
        return nullptr;
    }
    const auto make = reinterpret_cast<MakeDesktopTreeReader>(module.resolve(kMakeDesktopTreeReaderSymbol));
    if (!make) {
        error = module.errorString();
        return nullptr;
    }
    std::unique_ptr<DesktopTreeReader> made(make());
    if (!made)
        error = u"the accessibility module made no reader"_s;
    return made;
}

} // namespace

AccessibilityWorker::AccessibilityWorker(QString modulePath)
    : m_modulePath(std::move(modulePath))
{
}

AccessibilityWorker::~AccessibilityWorker() = default;

AccessibilityReading AccessibilityWorker::read(qint64 pid, const DesktopTreeReader::WindowReader &reader)
{
    // A thread that is ending may still be in a read while the next one
    // starts: libatspi is one for the process, so one reads at a time.
    static std::mutex libatspi;
    const std::scoped_lock lock(libatspi);
    if (m_stopping)
        return {};
    // Nothing thrown may leave the thread: what another app hands over (or
    // the reader made of it) failing a reading fails that reading alone.
    try {
        DesktopTreeReader *tree = treeReader();
        if (!tree)
            return {};
        return tree->readFocusedWindow(pid, reader, m_stopping);
    } catch (const std::exception &error) {
        KLOG_WARNING(Activity, u"A reading of another app's accessibility tree failed: "_s
                                   + QString::fromLocal8Bit(error.what()));
    } catch (...) {
        KLOG_WARNING(Activity, u"A reading of another app's accessibility tree failed"_s);
    }
    return {};
}

// Loaded and connected on the first read; libatspi does not try its bus a
// second time, so a failure stays.
DesktopTreeReader *AccessibilityWorker::treeReader()
{
    if (m_treeReader || m_failed)
        return m_treeReader.get();
    QString error;
    std::unique_ptr<DesktopTreeReader> made = makeTreeReader(m_modulePath, error);
    if (made && made->connect(error)) {
        m_treeReader = std::move(made);
        return m_treeReader.get();
    }
    m_failed = true;
    setUnavailableReason(error);
    return nullptr;
}

void AccessibilityWorker::setUnavailableReason(const QString &reason)
{
    AccessibilityServiceFactory::reportUnavailable(reason);
    const QMutexLocker locker(&m_reasonMutex);
    m_unavailableReason = reason;
}

QString AccessibilityWorker::unavailableReason() const
{
    const QMutexLocker locker(&m_reasonMutex);
    return m_unavailableReason;
}
