/*
 * Decodes raw property replies with every read bounded. 32-bit lists count only whole items of
 * format 32, and text is cut to a byte limit without splitting a UTF-8 sequence. windowInfo
 * combines title, WM_CLASS, pid and hidden state from one window's replies.
 */
#include "Platform/WindowList/WindowPropertyDecoder.h"

#include <cstring>

namespace {

// Callers keep `index` below itemCount, so the four bytes lie inside `value`; memcpy avoids an
// unaligned read.
quint32 itemAt(const QByteArray &value, qsizetype index)
{
    quint32 item = 0;
    std::memcpy(&item, value.constData() + index * 4, sizeof item);
    return item;
}

// Other formats give no items, and a trailing partial item is dropped: 10 bytes count as 2.
qsizetype itemCount(const PropertyReply &reply)
{
    return reply.format == 32 ? reply.value.size() / 4 : 0;
}

} // namespace

QByteArray WindowPropertyDecoder::utf8Prefix(const QByteArray &bytes, qsizetype longest, bool more)
{
    if (longest <= 0)
        return {};
    // Input within the limit that was not cut from something longer is returned whole, without
    // checking its end.
    if (bytes.size() <= longest && !more)
        return bytes;
    QByteArray prefix = bytes.left(longest);
    // The last character may have lost its end: back to where it begins
    // (at most three bytes back), and drop it when its bytes do not all fit.
    for (qsizetype start = prefix.size() - 1; start >= 0 && start >= prefix.size() - 4; --start) {
        const auto lead = quint8(prefix.at(start));
        if ((lead & 0xC0) == 0x80)
            continue;
        const qsizetype length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        if (start + length > prefix.size())
            prefix.truncate(start);
        break;
    }
    return prefix;
}

QString WindowPropertyDecoder::text(const PropertyReply &reply, const Atoms &atoms, qsizetype longest)
{
    if (reply.format != 8 || reply.type == 0)
        return {};
    // STRING is Latin-1, so it is cut by bytes with no sequence to respect.
    if (reply.type == atoms.string)
        return QString::fromLatin1(reply.value.left(longest));
    return QString::fromUtf8(utf8Prefix(reply.value, longest, reply.cut));
}

QString WindowPropertyDecoder::title(const PropertyReply &netName, const PropertyReply &wmName, const Atoms &atoms)
{
    // _NET_WM_NAME is UTF-8 whatever type it claims.
    QString title;
    if (netName.format == 8 && netName.type != 0)
        title = QString::fromUtf8(utf8Prefix(netName.value, longestTitle, netName.cut));
    // An empty _NET_WM_NAME, or one of the wrong format, falls back to WM_NAME.
    if (title.isEmpty())
        title = text(wmName, atoms);
    return title;
}

std::pair<QString, QString> WindowPropertyDecoder::wmClass(const PropertyReply &reply)
{
    if (reply.format != 8)
        return {};
    const QByteArray value = reply.value.left(longestName);
    // "instance\0class\0"; a client may leave out either NUL.
    const qsizetype split = value.indexOf('\0');
    // Without a NUL, the whole value is the instance and the class is empty.
    if (split < 0)
        return {QString::fromLocal8Bit(value), QString()};
    QByteArray wmClass = value.mid(split + 1);
    if (const qsizetype end = wmClass.indexOf('\0'); end >= 0)
        wmClass.truncate(end);
    return {QString::fromLocal8Bit(value.left(split)), QString::fromLocal8Bit(wmClass)};
}

qint64 WindowPropertyDecoder::pid(const PropertyReply &reply)
{
    if (itemCount(reply) < 1)
        return 0;
    // A pid is a positive int; anything else a client wrote names no process.
    const quint32 value = itemAt(reply.value, 0);
    // For example, 0x80000000 would be negative as an int, so it gives 0.
    return value > 0 && value <= 0x7fffffffu ? qint64(value) : 0;
}

quint32 WindowPropertyDecoder::firstId(const PropertyReply &reply)
{
    return itemCount(reply) >= 1 ? itemAt(reply.value, 0) : 0;
}

QList<quint32> WindowPropertyDecoder::ids(const PropertyReply &reply, qsizetype most)
{
    const qsizetype count = itemCount(reply);
    // A `most` of 0 or less gives an empty list; with 5 items and `most` 3, items 2 to 4 are kept.
    const qsizetype first = std::max<qsizetype>(0, count - std::max<qsizetype>(0, most));
    QList<quint32> list;
    list.reserve(count - first);
    for (qsizetype i = first; i < count; ++i)
        list.append(itemAt(reply.value, i));
    return list;
}

bool WindowPropertyDecoder::holdsAtom(const PropertyReply &reply, quint32 atom)
{
    const qsizetype count = std::min(itemCount(reply), mostAtoms);
    for (qsizetype i = 0; i < count; ++i) {
        if (itemAt(reply.value, i) == atom)
            return true;
    }
    return false;
}

WindowInfo WindowPropertyDecoder::windowInfo(quint32 windowId, const Replies &replies, const Atoms &atoms, bool *hidden)
{
    WindowInfo info;
    info.windowId = windowId;
    info.title = title(replies.netName, replies.wmName, atoms);
    std::tie(info.wmInstance, info.wmClass) = wmClass(replies.wmClass);
    info.pid = pid(replies.pid);
    // When the hidden atom was not interned, no window counts as hidden.
    if (hidden)
        *hidden = atoms.hidden != 0 && holdsAtom(replies.state, atoms.hidden);
    return info;
}
