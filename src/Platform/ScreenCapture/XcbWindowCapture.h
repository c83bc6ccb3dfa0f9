#pragma once

#include "Platform/ScreenCapture/WindowCapture.h"

#include <QByteArray>
#include <QSize>

#include <memory>

struct xcb_connection_t;

// Window pictures over a connection of our own to the X server (the reads
// are blocking round trips, and Qt's connection is its event loop's). A
// window is taken as the desktop shows it: its window manager frame (the
// child of the root that holds it) is read from the root window, clipped to
// the screen, so the picture holds that rectangle and nothing else of the
// display. Another window lying over the frame shows in it, as on screen.
//
// The screen comes through a shared memory segment where the server offers
// it (MIT-SHM): the server writes the pixels straight into it instead of
// sending megabytes a frame through the socket. A server that refuses it
// (one on another machine, say) is read the plain way.
class XcbWindowCapture final : public WindowCapture
{
public:
    enum class SharedMemory
    {
        whenOffered,
        never,
    };

    // `displayName` as for xcb_connect; empty means $DISPLAY.
    explicit XcbWindowCapture(const QByteArray &displayName = {},
                              SharedMemory sharedMemory = SharedMemory::whenOffered);
    ~XcbWindowCapture() override;

    bool isAvailable() const override { return m_connection != nullptr; }
    QString unavailableReason() const override { return m_unavailableReason; }
    bool canReadDisplay() const override;
    // A null image for an unknown window, one not shown (unmapped, or on
    // no part of the screen), the root itself, or pixels in a layout we do
    // not convert (depths other than 16, 24 and 32 bits).
    QImage captureWindow(quint32 windowId) override;
    // The first screen's root, read in one request.
    QImage captureScreen(const QRect &area) override;
    bool captureScreenInto(QImage &frame, const QRect &area) override;
    // Detaches the shared segment; the next screen capture makes another.
    void releaseScreenBuffers() override;

    // Whether the last screen capture came through shared memory.
    bool lastCaptureWasShared() const noexcept { return m_lastCaptureShared; }

private:
    struct Disconnect
    {
        void operator()(xcb_connection_t *connection) const;
    };
    // The segment the server writes the screen into, made for one screen size.
    struct SharedSegment
    {
        quint32 id = 0;
        const uchar *pixels = nullptr;
        qsizetype bytes = 0;
        QSize screen;
    };

    bool sharedMemoryOffered();
    bool attachSegment(QSize screen, qsizetype bytes);
    bool readShared(quint32 root, const QRect &shown, QImage &frame);
    bool readPlain(quint32 root, const QRect &shown, QImage &frame);

    std::unique_ptr<xcb_connection_t, Disconnect> m_connection;
    QString m_unavailableReason;
    // Unknown until the first screen capture asks the server.
    enum class Offer
    {
        unknown,
        offered,
        refused,
    } m_sharedMemory = Offer::unknown;
    std::unique_ptr<SharedSegment> m_segment;
    static constexpr int kSharedReadFailuresToGiveUp = 3;
    int m_sharedReadFailures = 0;
    bool m_lastCaptureShared = false;
};
