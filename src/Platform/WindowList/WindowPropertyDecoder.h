#pragma once

#include "Platform/WindowList/PropertyReply.h"
#include "Platform/WindowList/WindowInfo.h"

#include <QList>
#include <QString>

#include <utility>

// Turns the properties another client put on its window into what the
// window list reports, whatever they hold: every length is bounded, every
// format checked. No connection: the window list asks, this reads.
class WindowPropertyDecoder
{
public:
    // A title is asked for and kept to this many bytes (a client may set
    // megabytes, and they were read for every window at every pass).
    static constexpr qsizetype longestTitle = 4096;
    // WM_CLASS, application and desktop-file ids.
    static constexpr qsizetype longestName = 1024;
    // The longest window list taken from the server (_NET_CLIENT_LIST, the
    // root's children): front-most kept.
    static constexpr qsizetype mostWindows = 4096;
    // _NET_WM_STATE holds a handful of atoms.
    static constexpr qsizetype mostAtoms = 64;

    // The atoms the replies are judged by, interned on the reader's connection.
    struct Atoms
    {
        quint32 string = 31; // XCB_ATOM_STRING: Latin-1
        quint32 hidden = 0;  // _NET_WM_STATE_HIDDEN
    };

    // What one window's properties say of it.
    struct Replies
    {
        PropertyReply netName;      // _NET_WM_NAME
        PropertyReply wmName;       // WM_NAME
        PropertyReply wmClass;      // WM_CLASS
        PropertyReply pid;          // _NET_WM_PID
        PropertyReply state;        // _NET_WM_STATE
        PropertyReply transientFor; // WM_TRANSIENT_FOR
        PropertyReply gtkApplicationId;
        PropertyReply kdeDesktopFile;
    };

    // The window's title, class, pid and state; the rest (frame, process,
    // app) is not in its properties. `hidden` is _NET_WM_STATE_HIDDEN.
    static WindowInfo windowInfo(quint32 windowId, const Replies &replies, const Atoms &atoms, bool *hidden = nullptr);

    // _NET_WM_NAME, else WM_NAME, at most longestTitle bytes.
    static QString title(const PropertyReply &netName, const PropertyReply &wmName, const Atoms &atoms);
    // Text of 8-bit items, Latin-1 when `type` is STRING, else UTF-8; at
    // most `longest` bytes, cut where a character begins.
    static QString text(const PropertyReply &reply, const Atoms &atoms, qsizetype longest = longestTitle);
    // The instance and the class.
    static std::pair<QString, QString> wmClass(const PropertyReply &reply);
    // A positive pid, else 0.
    static qint64 pid(const PropertyReply &reply);
    // The first 32-bit item (WM_TRANSIENT_FOR, _NET_ACTIVE_WINDOW); 0 when none.
    static quint32 firstId(const PropertyReply &reply);
    // 32-bit items, at most `most` of them (the last ones: a stacking
    // list's front-most).
    static QList<quint32> ids(const PropertyReply &reply, qsizetype most = mostWindows);
    // Whether the first mostAtoms 32-bit items hold `atom`.
    static bool holdsAtom(const PropertyReply &reply, quint32 atom);
    // The longest start of `bytes` of at most `longest` bytes that does not
    // end inside a UTF-8 sequence; `more`: `bytes` itself was cut from
    // something longer.
    static QByteArray utf8Prefix(const QByteArray &bytes, qsizetype longest, bool more = false);
};
