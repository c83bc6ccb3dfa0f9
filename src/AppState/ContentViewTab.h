#pragma once

// The main screen's tabs, in the order the screen lists them.
enum class ContentViewTab {
    projects,
    chatList,
    meetings,
    apps,
    profile,
    chat,
};
