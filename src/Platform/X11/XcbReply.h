#pragma once

#include <cstdlib>
#include <memory>

// What xcb hands back (a reply, an error, an event) is malloc'd memory the
// caller frees; an XcbReply frees it when it goes. Header-only, with no xcb
// include of its own, so each X11 facility shares it with its own connection.
struct XcbReplyDeleter
{
    void operator()(void *reply) const noexcept { std::free(reply); }
};

template<typename T>
using XcbReply = std::unique_ptr<T, XcbReplyDeleter>;
