/*
 * Reads window and screen pixels from the X server over this capture's own xcb connection and
 * turns them into QImages. A window capture climbs the tree from the window to the root's child,
 * then reads that frame's rectangle from the root, clipped to the screen. A screen capture first
 * asks the server once whether MIT-SHM is offered. If it is, the capture attaches a segment sized
 * for the whole root and has the server write the area into it. It falls back to a plain GetImage
 * through the socket when attaching fails, and also after three shared reads fail in a row. Both
 * paths end in copyPixmap. The segment stays in m_segment until it is released, the screen size
 * changes, or the capture is destroyed.
 */
#include "Platform/ScreenCapture/XcbWindowCapture.h"

#include "Foundation/Logging/Logger.h"
#include "Platform/X11/XcbReply.h"

#include <QRect>

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstring>

using namespace Qt::StringLiterals;

namespace {

// Replies to requests that fail (a window gone meanwhile) come back null;
// their errors are dropped here rather than queued as events nobody reads.
template<typename T, typename Cookie, typename ReplyFunction>
XcbReply<T> replyOf(xcb_connection_t *connection, Cookie cookie, ReplyFunction reply)
{
    // A failed request leaves `answer` null and fills `error`. Callers learn of the failure only
    // through the null reply, never through the error's content.
    xcb_generic_error_t *error = nullptr;
    XcbReply<T> answer(reply(connection, cookie, &error));
    const XcbReply<xcb_generic_error_t> dropped(error);
    return answer;
}

const xcb_screen_t *screenOfRoot(xcb_connection_t *connection, xcb_window_t root)
{
    // Compares the root against each screen the server announced when the connection opened. Null
    // when none matches, which captureWindow treats as unreadable.
    for (xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection)); it.rem; xcb_screen_next(&it)) {
        if (it.data->root == root)
            return it.data;
    }
    return nullptr;
}

const xcb_format_t *pixmapFormat(xcb_connection_t *connection, quint8 depth)
{
    const xcb_setup_t *setup = xcb_get_setup(connection);
    const xcb_format_t *formats = xcb_setup_pixmap_formats(setup);
    // The first format listed for this depth wins. Its bits per pixel and scanline pad decide the
    // row layout. Null when the server lists no format for the depth.
    for (int i = 0; i < xcb_setup_pixmap_formats_length(setup); ++i) {
        if (formats[i].depth == depth)
            return &formats[i];
    }
    return nullptr;
}

// Bytes of one ZPixmap row `width` pixels wide, padded as the server says.
qsizetype rowBytesOf(const xcb_format_t &format, int width)
{
    const int pad = format.scanline_pad;
    // Rounds the row's bits up to the pad, then turns bits into bytes. Width 1366 at 32 bits with
    // pad 32 gives 5464 bytes. Width 3 at 16 bits with pad 32 gives (48+31)/32 = 2 units, so 8
    // bytes: 6 bytes of pixels and 2 of padding.
    return ((qsizetype(width) * format.bits_per_pixel + pad - 1) / pad) * pad / 8;
}

// Copies the pixels of a ZPixmap (its rows padded as the server says) into
// `image`, whose own pixels are written over when it has the size and format
// and holds them alone. Only true-colour layouts in the host's byte order are
// taken; false, `image` untouched, for any other.
bool copyPixmap(xcb_connection_t *connection, quint8 depth, const uint8_t *data, qsizetype length, QSize size,
                QImage &image)
{
    const xcb_setup_t *setup = xcb_get_setup(connection);
    // Pixels are copied as host-order integers, so the server's image byte order must match the
    // machine's. An MSB-first server read on a little-endian host is refused rather than swapped.
    const bool hostOrder = (setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST)
                           == (QSysInfo::ByteOrder == QSysInfo::LittleEndian);
    const xcb_format_t *format = pixmapFormat(connection, depth);
    if (!hostOrder || !format)
        return false;
    QImage::Format imageFormat = QImage::Format_Invalid;
    // Depths 24 and 32 stored in 32 bits both map to RGB32, and depth 16 in 16 bits maps to RGB16.
    // Any other pairing, such as depth 8 or 24 bits packed in 24, stays invalid and is refused.
    if ((depth == 24 || depth == 32) && format->bits_per_pixel == 32)
        imageFormat = QImage::Format_RGB32;
    else if (depth == 16 && format->bits_per_pixel == 16)
        imageFormat = QImage::Format_RGB16;
    if (imageFormat == QImage::Format_Invalid)
        return false;

    const qsizetype rowBytes = rowBytesOf(*format, size.width());
    // The source must hold every padded row. A shorter reply, or segment as readShared clamps it,
    // is refused before anything is written, so the loop never reads past the data.
    if (length < rowBytes * size.height())
        return false;
    // Reallocates only when size or format differ or the pixels are shared with another QImage.
    // Writing into shared pixels would otherwise cost a detach each frame.
    if (image.size() != size || image.format() != imageFormat || !image.isDetached()) {
        QImage fresh(size, imageFormat);
        // A null fresh image means the allocation failed, and `image` is still untouched then.
        if (fresh.isNull())
            return false;
        image = std::move(fresh);
    }
    // Pixel bytes in a row, without padding; only the 16-bit path uses it. Width 3 gives 6 bytes
    // copied out of each 8-byte source row.
    const qsizetype copied = qsizetype(size.width()) * format->bits_per_pixel / 8;
    for (int y = 0; y < size.height(); ++y) {
        uchar *row = image.scanLine(y);
        // Source rows step by the server's padded rowBytes, while destination rows come from
        // scanLine, because the QImage's own stride may differ.
        const uint8_t *source = data + y * rowBytes;
        if (imageFormat == QImage::Format_RGB32) {
            // The server leaves the fourth byte as it likes; RGB32 wants it
            // opaque. Set in the same pass as the copy.
            auto *pixel = reinterpret_cast<quint32 *>(row);
            for (int x = 0; x < size.width(); ++x) {
                quint32 value;
                // memcpy rather than a cast read, because the source bytes need not be 4-byte
                // aligned.
                std::memcpy(&value, source + 4 * qsizetype(x), sizeof value);
                pixel[x] = value | 0xff000000u;
            }
        } else {
            std::memcpy(row, source, size_t(copied));
        }
    }
    return true;
}

QImage imageFromPixmap(xcb_connection_t *connection, const xcb_get_image_reply_t &reply, QSize size)
{
    // A null image never has the requested non-empty size, so copyPixmap allocates a fresh one.
    QImage image;
    if (!copyPixmap(connection, reply.depth, xcb_get_image_data(&reply), xcb_get_image_data_length(&reply), size,
                    image))
        return {};
    return image;
}

// The root's size now: a change of resolution since we connected shows here,
// not in the connection's setup.
QSize rootSize(xcb_connection_t *connection, const xcb_screen_t &screen)
{
    // A failed geometry request falls back to the size recorded at connect time, which can be out
    // of date after a resolution change.
    const auto geometry = replyOf<xcb_get_geometry_reply_t>(connection, xcb_get_geometry(connection, screen.root),
                                                            xcb_get_geometry_reply);
    if (!geometry)
        return QSize(screen.width_in_pixels, screen.height_in_pixels);
    return QSize(geometry->width, geometry->height);
}

} // namespace

// Deleter of m_connection, so the connection is closed whenever the capture lets go of it.
void XcbWindowCapture::Disconnect::operator()(xcb_connection_t *connection) const
{
    xcb_disconnect(connection);
}

XcbWindowCapture::XcbWindowCapture(const QByteArray &displayName, SharedMemory sharedMemory)
{
    // Refusing up front makes sharedMemoryOffered answer false without ever asking the server.
    if (sharedMemory == SharedMemory::never)
        m_sharedMemory = Offer::refused;
    // A null name makes xcb fall back to $DISPLAY.
    xcb_connection_t *connection = xcb_connect(displayName.isEmpty() ? nullptr : displayName.constData(), nullptr);
    // xcb_connect always hands back a connection, in error when it failed.
    if (xcb_connection_has_error(connection)) {
        // The failed connection is still freed. m_connection stays null, which isAvailable reports
        // as unavailable.
        xcb_disconnect(connection);
        // The reason names the display that was tried: the given name, else $DISPLAY. When both
        // are empty, the message says no display is set instead.
        const QString name = displayName.isEmpty() ? qEnvironmentVariable("DISPLAY") : QString::fromLocal8Bit(displayName);
        m_unavailableReason = name.isEmpty() ? u"no X display is set (DISPLAY)"_s
                                             : u"the X display \"%1\" does not answer"_s.arg(name);
        return;
    }
    m_connection.reset(connection);
}

XcbWindowCapture::~XcbWindowCapture()
{
    releaseScreenBuffers();
}

bool XcbWindowCapture::canReadDisplay() const
{
    xcb_connection_t *connection = m_connection.get();
    if (!connection || xcb_connection_has_error(connection))
        return false;
    // Probes only the first screen's root by asking for its top-left pixel. Any error comes back
    // as a null reply and so as false.
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!screen)
        return false;
    const auto pixel = replyOf<xcb_get_image_reply_t>(
        connection, xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0, 1, 1, ~0u),
        xcb_get_image_reply);
    return pixel != nullptr;
}

QImage XcbWindowCapture::captureWindow(quint32 windowId)
{
    xcb_connection_t *connection = m_connection.get();
    // XCB_WINDOW_NONE is refused before any round trip.
    if (!connection || xcb_connection_has_error(connection) || windowId == XCB_WINDOW_NONE)
        return {};

    // Shown: mapped, and every window above it up to the root mapped too.
    const auto attributes = replyOf<xcb_get_window_attributes_reply_t>(
        connection, xcb_get_window_attributes(connection, windowId), xcb_get_window_attributes_reply);
    // A null reply means the window id is unknown or gone. A map state other than viewable means
    // the window or one of its ancestors is unmapped.
    if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
        return {};

    // Up to the child of the root: the frame the window manager put around it.
    auto tree = replyOf<xcb_query_tree_reply_t>(connection, xcb_query_tree(connection, windowId), xcb_query_tree_reply);
    if (!tree)
        return {};
    const xcb_window_t root = tree->root;
    xcb_window_t frame = windowId;
    // Each step is one blocking round trip. `frame` ends as the root's direct child: the window
    // manager's frame for a managed window, the window itself for a top-level one.
    while (tree->parent != root) {
        if (tree->parent == XCB_WINDOW_NONE)
            return {}; // the root itself: never the whole display
        frame = tree->parent;
        tree = replyOf<xcb_query_tree_reply_t>(connection, xcb_query_tree(connection, frame), xcb_query_tree_reply);
        if (!tree)
            return {};
    }

    const auto geometry =
        replyOf<xcb_get_geometry_reply_t>(connection, xcb_get_geometry(connection, frame), xcb_get_geometry_reply);
    // Gives the frame's origin in root coordinates directly, whatever its parent's origin.
    const auto origin = replyOf<xcb_translate_coordinates_reply_t>(
        connection, xcb_translate_coordinates(connection, frame, root, 0, 0), xcb_translate_coordinates_reply);
    const xcb_screen_t *screen = screenOfRoot(connection, root);
    if (!geometry || !origin || !screen)
        return {};
    const QRect frameOnRoot(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
    // Uses the screen size recorded at connect time. An 800×600 frame at (1700, 900) on 1920×1080
    // leaves 220×180 at (1700, 900). A frame wholly off screen leaves nothing and gives a null
    // image.
    const QRect shown = frameOnRoot & QRect(0, 0, screen->width_in_pixels, screen->height_in_pixels);
    if (shown.isEmpty())
        return {};

    // Reads from the root rather than the frame, so windows lying over it show as on screen. ~0u
    // asks for every plane.
    const auto pixels = replyOf<xcb_get_image_reply_t>(
        connection,
        xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, root, qint16(shown.x()), qint16(shown.y()),
                      quint16(shown.width()), quint16(shown.height()), ~0u),
        xcb_get_image_reply);
    if (!pixels)
        return {};
    // Null when the reply's depth or layout is one copyPixmap does not take.
    return imageFromPixmap(connection, *pixels, shown.size());
}

QImage XcbWindowCapture::captureScreen(const QRect &area)
{
    // Starts from a null image, so captureScreenInto allocates a picture of the clipped area's
    // size.
    QImage picture;
    if (!captureScreenInto(picture, area))
        return {};
    return picture;
}

bool XcbWindowCapture::captureScreenInto(QImage &frame, const QRect &area)
{
    xcb_connection_t *connection = m_connection.get();
    if (!connection || xcb_connection_has_error(connection))
        return false;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!screen)
        return false;
    // The root's current size is asked on every capture, so a resolution change bounds the next
    // frame at once.
    const QSize size = rootSize(connection, *screen);
    const QRect whole(QPoint(0, 0), size);
    // An area of (1800, 1000, 400, 200) on 1920×1080 clips to (1800, 1000, 120, 80). An area
    // wholly outside the screen clips to empty and fails.
    const QRect shown = area.isEmpty() ? whole : (area & whole);
    if (shown.isEmpty())
        return false;

    if (sharedMemoryOffered()) {
        // The segment is sized from the root depth's format and the current size. 1920×1080 at 32
        // bits with pad 32 takes 7680 × 1080 = 8,294,400 bytes. attachSegment keeps the present
        // segment while the size is unchanged.
        const xcb_format_t *format = pixmapFormat(connection, screen->root_depth);
        // Made for the whole screen, so any part of it fits.
        if (!format || !attachSegment(size, rowBytesOf(*format, size.width()) * size.height())) {
            // Refused (a server on another machine cannot reach our memory):
            // read the plain way from now on.
            m_sharedMemory = Offer::refused;
            // A missing format or a refused attach marks shared memory refused for the rest of
            // this capture's life. Later frames then go straight to readPlain.
            KLOG_INFO(Screenshot, u"The X server takes no shared memory segment: the screen is read through its socket"_s);
        } else if (readShared(screen->root, shown, frame)) {
            // Success resets the count, so only consecutive failures, kSharedReadFailuresToGiveUp
            // of them, give shared memory up.
            m_sharedReadFailures = 0;
            m_lastCaptureShared = true;
            return true;
        } else if (++m_sharedReadFailures >= kSharedReadFailuresToGiveUp) {
            // A screen resized between two requests fails once; a server
            // that never fills the segment is read the plain way.
            releaseScreenBuffers();
            m_sharedMemory = Offer::refused;
            KLOG_INFO(Screenshot, u"The X server fills no shared memory segment: the screen is read through its socket"_s);
        } else {
            // Below the limit, the segment is dropped so the next capture attaches a fresh one,
            // and this frame falls through to a plain read.
            releaseScreenBuffers();
        }
    }
    // Every branch above that does not return reaches here. A failed shared read still yields a
    // frame when the plain read works.
    m_lastCaptureShared = false;
    return readPlain(screen->root, shown, frame);
}

bool XcbWindowCapture::readPlain(quint32 root, const QRect &shown, QImage &frame)
{
    xcb_connection_t *connection = m_connection.get();
    // The whole clipped area comes in one reply, and copyPixmap checks its length before copying.
    const auto pixels = replyOf<xcb_get_image_reply_t>(
        connection,
        xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, root, qint16(shown.x()), qint16(shown.y()),
                      quint16(shown.width()), quint16(shown.height()), ~0u),
        xcb_get_image_reply);
    if (!pixels)
        return false;
    // Writes into `frame` in place when its size, format and sharing allow, as copyPixmap decides.
    return copyPixmap(connection, pixels->depth, xcb_get_image_data(pixels.get()),
                      xcb_get_image_data_length(pixels.get()), shown.size(), frame);
}

bool XcbWindowCapture::readShared(quint32 root, const QRect &shown, QImage &frame)
{
    xcb_connection_t *connection = m_connection.get();
    // The server writes the area into the segment at offset 0, with rows padded as for a plain
    // read. The reply carries the size written, not the pixels.
    const auto pixels = replyOf<xcb_shm_get_image_reply_t>(
        connection,
        xcb_shm_get_image(connection, root, qint16(shown.x()), qint16(shown.y()), quint16(shown.width()),
                          quint16(shown.height()), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, m_segment->id, 0),
        xcb_shm_get_image_reply);
    if (!pixels)
        return false;
    // Clamped to the segment's size, so copyPixmap cannot read past the mapping even if the reply
    // states more.
    const qsizetype length = std::min<qsizetype>(pixels->size, m_segment->bytes);
    return copyPixmap(connection, pixels->depth, m_segment->pixels, length, shown.size(), frame);
}

bool XcbWindowCapture::sharedMemoryOffered()
{
    // The answer is cached, so the server is asked at most once per capture.
    if (m_sharedMemory != Offer::unknown)
        return m_sharedMemory == Offer::offered;
    xcb_connection_t *connection = m_connection.get();
    const xcb_query_extension_reply_t *extension = xcb_get_extension_data(connection, &xcb_shm_id);
    // The extension must be present and must also answer a version query before it counts as
    // offered.
    bool offered = extension && extension->present;
    if (offered) {
        const auto version = replyOf<xcb_shm_query_version_reply_t>(connection, xcb_shm_query_version(connection),
                                                                    xcb_shm_query_version_reply);
        offered = version != nullptr;
    }
    m_sharedMemory = offered ? Offer::offered : Offer::refused;
    if (!offered)
        KLOG_INFO(Screenshot, u"The X server offers no shared memory: the screen is read through its socket"_s);
    return offered;
}

bool XcbWindowCapture::attachSegment(QSize screen, qsizetype bytes)
{
    // An existing segment made for the same screen size is kept whatever `bytes` is. A segment for
    // any other size is released first.
    if (m_segment && m_segment->screen == screen)
        return true;
    releaseScreenBuffers();
    // A zero or negative size is refused before shmget.
    if (bytes <= 0)
        return false;
    // A private segment readable and writable only by this user. The server writes into it, while
    // this process maps it read-only.
    const int id = ::shmget(IPC_PRIVATE, size_t(bytes), IPC_CREAT | 0600);
    if (id < 0)
        return false;
    void *address = ::shmat(id, nullptr, SHM_RDONLY);
    // shmat signals failure with (void *)-1. The segment is then marked for removal so it does not
    // outlive the process.
    if (address == reinterpret_cast<void *>(-1)) {
        ::shmctl(id, IPC_RMID, nullptr);
        return false;
    }
    xcb_connection_t *connection = m_connection.get();
    const xcb_shm_seg_t segment = xcb_generate_id(connection);
    // A checked attach waits for the server's answer, so a refusal is known now rather than at the
    // first read.
    const XcbReply<xcb_generic_error_t> error(
        xcb_request_check(connection, xcb_shm_attach_checked(connection, segment, id, 0)));
    // Once the server has attached it (or refused), nobody else needs its id:
    // the segment goes with the last detach, even when we end abruptly.
    ::shmctl(id, IPC_RMID, nullptr);
    // On refusal only this process's mapping is left; since the id was already removed, detaching
    // it frees the segment.
    if (error) {
        ::shmdt(address);
        return false;
    }
    // Records the server-side id for reads and detach, and the local mapping and its size for
    // copying. The screen size decides reuse.
    m_segment = std::make_unique<SharedSegment>();
    m_segment->id = segment;
    m_segment->pixels = static_cast<const uchar *>(address);
    m_segment->bytes = bytes;
    m_segment->screen = screen;
    return true;
}

void XcbWindowCapture::releaseScreenBuffers()
{
    if (!m_segment)
        return;
    // The server is told to detach only over a working connection. The flush sends that request at
    // once, since no reply follows to push it out.
    if (xcb_connection_t *connection = m_connection.get(); connection && !xcb_connection_has_error(connection)) {
        xcb_shm_detach(connection, m_segment->id);
        xcb_flush(connection);
    }
    ::shmdt(m_segment->pixels);
    // The local mapping is detached in every case before the record goes, so a dead connection
    // does not leak it.
    m_segment.reset();
}
