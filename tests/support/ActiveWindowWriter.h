/*
 * An extra xcb connection to the default display stands in for another client on the desktop. The
 * constructor finds the first screen's root window and interns _NET_ACTIVE_WINDOW. activate then
 * writes a window id into that root property. isValid is false when the connection failed or no
 * atom came back.
 */
#pragma once

#include <QtGlobal>

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>

// Another X client on the desktop, rewriting the root's _NET_ACTIVE_WINDOW
// as any program in the session may.
class ActiveWindowWriter
{
public:
    ActiveWindowWriter()
    {
        m_connection = xcb_connect(nullptr, nullptr);
        // On failure the root and the atom stay NONE, so isValid reports false.
        if (xcb_connection_has_error(m_connection))
            return;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        const char name[] = "_NET_ACTIVE_WINDOW";
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, sizeof name - 1, name), nullptr);
        if (reply) {
            m_atom = reply->atom;
            // The reply is heap memory from xcb, so it is released with free.
            std::free(reply);
        }
    }
    ~ActiveWindowWriter() { xcb_disconnect(m_connection); }
    ActiveWindowWriter(const ActiveWindowWriter &) = delete;
    ActiveWindowWriter &operator=(const ActiveWindowWriter &) = delete;

    bool isValid() const { return !xcb_connection_has_error(m_connection) && m_atom != XCB_ATOM_NONE; }

    void activate(quint32 window)
    {
        const uint32_t value = window;
        // Replaces the property with a single 32-bit window value.
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_root, m_atom, XCB_ATOM_WINDOW, 32, 1, &value);
        // xcb buffers requests, so flushing sends the change now, before the caller checks for it.
        xcb_flush(m_connection);
    }

private:
    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = XCB_WINDOW_NONE;
    xcb_atom_t m_atom = XCB_ATOM_NONE;
};
