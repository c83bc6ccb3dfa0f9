#include "Platform/ScreenCapture/XcbWindowCapture.h"

#include <QRect>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

using namespace Qt::StringLiterals;

namespace {

struct FreeReply
{
    void operator()(void *reply) const { std::free(reply); }
};

template<typename T>
using Reply = std::unique_ptr<T, FreeReply>;

// Replies to requests that fail (a window gone meanwhile) come back null;
// their errors are dropped here rather than queued as events nobody reads.
template<typename T, typename Cookie, typename ReplyFunction>
Reply<T> replyOf(xcb_connection_t *connection, Cookie cookie, ReplyFunction reply)
{
    xcb_generic_error_t *error = nullptr;
    Reply<T> answer(reply(connection, cookie, &error));
    std::free(error);
    return answer;
}

const xcb_screen_t *screenOfRoot(xcb_connection_t *connection, xcb_window_t root)
{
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
    for (int i = 0; i < xcb_setup_pixmap_formats_length(setup); ++i) {
        if (formats[i].depth == depth)
            return &formats[i];
    }
    return nullptr;
}

// The pixels of a ZPixmap reply as a QImage, copied row by row (the reply's
// rows are padded as the server says). Only true-colour layouts in the
// host's byte order are taken.
QImage imageFromPixmap(xcb_connection_t *connection, const xcb_get_image_reply_t &reply, QSize size)
{
    const xcb_setup_t *setup = xcb_get_setup(connection);
    const bool hostOrder = (setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST)
                           == (QSysInfo::ByteOrder == QSysInfo::LittleEndian);
    const xcb_format_t *format = pixmapFormat(connection, reply.depth);
    if (!hostOrder || !format)
        return {};
    QImage::Format imageFormat = QImage::Format_Invalid;
    if ((reply.depth == 24 || reply.depth == 32) && format->bits_per_pixel == 32)
        imageFormat = QImage::Format_RGB32;
    else if (reply.depth == 16 && format->bits_per_pixel == 16)
        imageFormat = QImage::Format_RGB16;
    if (imageFormat == QImage::Format_Invalid)
        return {};

    const int pad = format->scanline_pad;
    const qsizetype rowBytes = ((qsizetype(size.width()) * format->bits_per_pixel + pad - 1) / pad) * pad / 8;
    const int length = xcb_get_image_data_length(&reply);
    if (length < rowBytes * size.height())
        return {};
    const uint8_t *data = xcb_get_image_data(&reply);
    QImage image(size, imageFormat);
    if (image.isNull())
        return {};
    const qsizetype copied = qsizetype(size.width()) * format->bits_per_pixel / 8;
    for (int y = 0; y < size.height(); ++y) {
        uchar *row = image.scanLine(y);
        std::memcpy(row, data + y * rowBytes, size_t(copied));
        // The server leaves the fourth byte as it likes; RGB32 wants it opaque.
        if (imageFormat == QImage::Format_RGB32) {
            auto *pixel = reinterpret_cast<quint32 *>(row);
            for (int x = 0; x < size.width(); ++x)
                pixel[x] |= 0xff000000u;
        }
    }
    return image;
}

} // namespace

void XcbWindowCapture::Disconnect::operator()(xcb_connection_t *connection) const
{
    xcb_disconnect(connection);
}

XcbWindowCapture::XcbWindowCapture(const QByteArray &displayName)
{
    xcb_connection_t *connection = xcb_connect(displayName.isEmpty() ? nullptr : displayName.constData(), nullptr);
    // xcb_connect always hands back a connection, in error when it failed.
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        const QString name = displayName.isEmpty() ? qEnvironmentVariable("DISPLAY") : QString::fromLocal8Bit(displayName);
        m_unavailableReason = name.isEmpty() ? u"no X display is set (DISPLAY)"_s
                                             : u"the X display \"%1\" does not answer"_s.arg(name);
        return;
    }
    m_connection.reset(connection);
}

XcbWindowCapture::~XcbWindowCapture() = default;

bool XcbWindowCapture::canReadDisplay() const
{
    xcb_connection_t *connection = m_connection.get();
    if (!connection || xcb_connection_has_error(connection))
        return false;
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
    if (!connection || xcb_connection_has_error(connection) || windowId == XCB_WINDOW_NONE)
        return {};

    // Shown: mapped, and every window above it up to the root mapped too.
    const auto attributes = replyOf<xcb_get_window_attributes_reply_t>(
        connection, xcb_get_window_attributes(connection, windowId), xcb_get_window_attributes_reply);
    if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
        return {};

    // Up to the child of the root: the frame the window manager put around it.
    auto tree = replyOf<xcb_query_tree_reply_t>(connection, xcb_query_tree(connection, windowId), xcb_query_tree_reply);
    if (!tree)
        return {};
    const xcb_window_t root = tree->root;
    xcb_window_t frame = windowId;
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
    const auto origin = replyOf<xcb_translate_coordinates_reply_t>(
        connection, xcb_translate_coordinates(connection, frame, root, 0, 0), xcb_translate_coordinates_reply);
    const xcb_screen_t *screen = screenOfRoot(connection, root);
    if (!geometry || !origin || !screen)
        return {};
    const QRect frameOnRoot(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
    const QRect shown = frameOnRoot & QRect(0, 0, screen->width_in_pixels, screen->height_in_pixels);
    if (shown.isEmpty())
        return {};

    const auto pixels = replyOf<xcb_get_image_reply_t>(
        connection,
        xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, root, qint16(shown.x()), qint16(shown.y()),
                      quint16(shown.width()), quint16(shown.height()), ~0u),
        xcb_get_image_reply);
    if (!pixels)
        return {};
    return imageFromPixmap(connection, *pixels, shown.size());
}

QImage XcbWindowCapture::captureScreen(const QRect &area)
{
    xcb_connection_t *connection = m_connection.get();
    if (!connection || xcb_connection_has_error(connection))
        return {};
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!screen)
        return {};
    const QRect whole(0, 0, screen->width_in_pixels, screen->height_in_pixels);
    const QRect shown = area.isEmpty() ? whole : (area & whole);
    if (shown.isEmpty())
        return {};
    const auto pixels = replyOf<xcb_get_image_reply_t>(
        connection,
        xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, qint16(shown.x()), qint16(shown.y()),
                      quint16(shown.width()), quint16(shown.height()), ~0u),
        xcb_get_image_reply);
    if (!pixels)
        return {};
    return imageFromPixmap(connection, *pixels, shown.size());
}
