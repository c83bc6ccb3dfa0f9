#pragma once

#include <QList>

#include <glib.h>

#include <dlfcn.h>

#include <mutex>
#include <set>
#include <vector>

// What the desktop tests see of libatspi's accessibility bus from outside
// the reader: its socket, and whether the GUI thread's GLib loop (the
// default context) polls it.

// The socket of libatspi's accessibility bus, taken from the libraries the
// module loaded (linked here, they would be mapped from the start); -1
// when there is none.
inline int accessibilityBusDescriptor()
{
    void *atspi = dlopen("libatspi.so.0", RTLD_LAZY | RTLD_NOLOAD);
    void *dbus = dlopen("libdbus-1.so.3", RTLD_LAZY | RTLD_NOLOAD);
    int descriptor = -1;
    if (atspi && dbus) {
        using GetBus = void *(*)();
        using GetDescriptor = unsigned (*)(void *, int *);
        const auto getBus = reinterpret_cast<GetBus>(dlsym(atspi, "atspi_get_a11y_bus"));
        const auto getDescriptor = reinterpret_cast<GetDescriptor>(dlsym(dbus, "dbus_connection_get_unix_fd"));
        void *bus = getBus ? getBus() : nullptr;
        if (!bus || !getDescriptor || !getDescriptor(bus, &descriptor))
            descriptor = -1;
    }
    if (dbus)
        dlclose(dbus);
    if (atspi)
        dlclose(atspi);
    return descriptor;
}

// The descriptors the default context polls now.
inline QList<int> descriptorsPolledByTheDefaultContext()
{
    GMainContext *context = g_main_context_default();
    if (!g_main_context_acquire(context))
        return {};
    gint priority = 0;
    g_main_context_prepare(context, &priority);
    std::vector<GPollFD> polled(16);
    gint timeout = 0;
    gint count = g_main_context_query(context, G_MAXINT, &timeout, polled.data(), gint(polled.size()));
    if (count > gint(polled.size())) {
        polled.resize(size_t(count));
        count = g_main_context_query(context, G_MAXINT, &timeout, polled.data(), gint(polled.size()));
    }
    g_main_context_check(context, G_MAXINT, polled.data(), count);
    g_main_context_release(context);
    QList<int> descriptors;
    for (gint i = 0; i < count; ++i)
        descriptors.append(polled[size_t(i)].fd);
    return descriptors;
}

// Every descriptor the default context polls while this lives, at each
// turn of its loop: a glimpse afterwards misses one polled for a moment.
class DefaultContextPolls
{
public:
    DefaultContextPolls()
        : m_previous(g_main_context_get_poll_func(g_main_context_default()))
    {
        previous() = m_previous;
        g_main_context_set_poll_func(g_main_context_default(), &DefaultContextPolls::poll);
    }
    ~DefaultContextPolls() { g_main_context_set_poll_func(g_main_context_default(), m_previous); }
    DefaultContextPolls(const DefaultContextPolls &) = delete;
    DefaultContextPolls &operator=(const DefaultContextPolls &) = delete;

    bool contains(int descriptor) const
    {
        const std::scoped_lock lock(mutex());
        return polled().count(descriptor) > 0;
    }

private:
    static gint poll(GPollFD *descriptors, guint count, gint timeout)
    {
        {
            const std::scoped_lock lock(mutex());
            for (guint i = 0; i < count; ++i)
                polled().insert(descriptors[i].fd);
        }
        return previous()(descriptors, count, timeout);
    }

    static std::mutex &mutex()
    {
        static std::mutex mutex;
        return mutex;
    }
    static std::set<int> &polled()
    {
        static std::set<int> polled;
        return polled;
    }
    static GPollFunc &previous()
    {
        static GPollFunc previous = nullptr;
        return previous;
    }

    const GPollFunc m_previous;
};
