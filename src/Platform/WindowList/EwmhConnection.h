#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <memory>

// A connection of the window list's own to the X server of $DISPLAY, with
// the EWMH atoms interned. Its own so that it works whatever Qt shows its
// windows on, and so that the root's property events come to it alone.
class EwmhConnection
{
public:
    // Connects to the X server; none, with `error` set, when that fails.
    static std::unique_ptr<EwmhConnection> open(QString *error);

    ~EwmhConnection();
    EwmhConnection(const EwmhConnection &) = delete;
    EwmhConnection &operator=(const EwmhConnection &) = delete;

    xcb_connection_t *get() const { return m_connection; }
    // Not const in the library's signatures, though it only reads it.
    xcb_ewmh_connection_t *ewmh() const { return &m_ewmh; }
    int screenNumber() const { return m_screenNumber; }
    xcb_window_t root() const { return m_root; }
    bool hasError() const { return xcb_connection_has_error(m_connection) != 0; }
    // An atom that is not among the EWMH ones, asked of the server once.
    xcb_atom_t atom(const QByteArray &name) const;

private:
    EwmhConnection(xcb_connection_t *connection, int screenNumber);

    xcb_connection_t *m_connection;
    mutable xcb_ewmh_connection_t m_ewmh{};
    int m_screenNumber;
    xcb_window_t m_root = XCB_WINDOW_NONE;
    mutable QHash<QByteArray, xcb_atom_t> m_atoms;
};
