#pragma once

#include <QUrl>

// Which addresses a chat row may act on. Message text comes from other chat
// members and from the agent, so links and images are limited to schemes
// that cannot run anything or read the user's disk.
class ChatUrlPolicy
{
public:
    ChatUrlPolicy() = delete;

    // http and https (with a host) and mailto.
    static bool isOpenableLink(const QUrl &url);
    // https with a host; a local file only when `allowLocalFile` (the user's
    // own, not yet sent row shows the picture it is about to upload).
    static bool isLoadableImage(const QUrl &url, bool allowLocalFile);
};
