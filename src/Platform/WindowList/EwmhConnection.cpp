/*
 * Opens a connection of its own to the X server, interns the EWMH atoms on it and finds the root
 * of the chosen screen. Other atoms are interned when first asked for and then cached. Instances
 * come only from open(), which rejects a connection whose screen number has no root.
 */
#include "Platform/WindowList/EwmhConnection.h"

#include "Platform/X11/XcbReply.h"

std::unique_ptr<EwmhConnection> EwmhConnection::open(QString *error)
{
    int screenNumber = 0;
    xcb_connection_t *connection = xcb_connect(nullptr, &screenNumber);
    // xcb_connect returns a connection object even when it fails, so the error is checked on it
    // and the object is still disconnected.
    if (const int failure = xcb_connection_has_error(connection); failure != 0) {
        xcb_disconnect(connection);
        *error = QStringLiteral("cannot connect to the X server at \"%1\" (xcb error %2)")
                     .arg(qEnvironmentVariable("DISPLAY"))
                     .arg(failure);
        return nullptr;
    }
    std::unique_ptr<EwmhConnection> opened(new EwmhConnection(connection, screenNumber));
    // m_root stays XCB_WINDOW_NONE when the screen number is outside the EWMH screen list;
    // dropping `opened` here wipes the atoms and disconnects.
    if (opened->m_root == XCB_WINDOW_NONE) {
        *error = QStringLiteral("the X server has no screen %1").arg(screenNumber);
        return nullptr;
    }
    return opened;
}

EwmhConnection::EwmhConnection(xcb_connection_t *connection, int screenNumber)
    : m_connection(connection)
    , m_screenNumber(screenNumber)
{
    xcb_intern_atom_cookie_t *cookies = xcb_ewmh_init_atoms(m_connection, &m_ewmh);
    xcb_ewmh_init_atoms_replies(&m_ewmh, cookies, nullptr);
    if (screenNumber >= 0 && screenNumber < m_ewmh.nb_screens)
        m_root = m_ewmh.screens[screenNumber]->root;
}

EwmhConnection::~EwmhConnection()
{
    xcb_ewmh_connection_wipe(&m_ewmh);
    xcb_disconnect(m_connection);
}

xcb_atom_t EwmhConnection::atom(const QByteArray &name) const
{
    // A cached atom saves a round trip to the server. A failed intern is not cached, so it is
    // asked for again next time.
    if (const auto known = m_atoms.constFind(name); known != m_atoms.cend())
        return *known;
    const XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        m_connection, xcb_intern_atom(m_connection, 0, quint16(name.size()), name.constData()), nullptr));
    if (!reply)
        return XCB_ATOM_NONE;
    const xcb_atom_t value = reply->atom;
    m_atoms.insert(name, value);
    return value;
}
