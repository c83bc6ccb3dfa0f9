// An X client that does to the desktop what a hostile or careless program
// may: many windows, huge titles. It prints "ready <first window id>" once
// the X server has everything and stays until its standard input closes or
// it is killed.
//
//   --windows <n>       n mapped windows, WM_CLASS "swarm,Swarm", titled "Swarm <i>"
//   --popups <n>        n mapped override-redirect windows (no window manager
//                       lists them, as menus and tooltips), WM_CLASS "swarm,Swarm"
//   --title-bytes <n>   the first window's _NET_WM_NAME and WM_NAME hold n
//                       bytes ("€" repeated, so no 4 KiB cut falls between
//                       characters)
//   --title-prefix <t>  windows are titled "<t> <i>" (default "Swarm")

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

xcb_atom_t intern(xcb_connection_t *c, const char *name)
{
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

// Sets a property of any size: in pieces the server takes (BIG-REQUESTS
// allows a few MiB a request).
void setLongProperty(xcb_connection_t *c, xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                     const std::string &value)
{
    const size_t piece = std::min<size_t>(size_t(xcb_get_maximum_request_length(c)) * 4 - 64, 4u << 20);
    size_t offset = 0;
    uint8_t mode = XCB_PROP_MODE_REPLACE;
    do {
        const size_t length = std::min(piece, value.size() - offset);
        xcb_change_property(c, mode, window, property, type, 8, uint32_t(length), value.data() + offset);
        offset += length;
        mode = XCB_PROP_MODE_APPEND;
    } while (offset < value.size());
}

} // namespace

int main(int argc, char **argv)
{
    long windows = 1;
    long popups = 0;
    long titleBytes = 0;
    std::string titlePrefix = "Swarm";
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--windows") == 0)
            windows = std::strtol(argv[i + 1], nullptr, 10);
        else if (std::strcmp(argv[i], "--popups") == 0)
            popups = std::strtol(argv[i + 1], nullptr, 10);
        else if (std::strcmp(argv[i], "--title-bytes") == 0)
            titleBytes = std::strtol(argv[i + 1], nullptr, 10);
        else if (std::strcmp(argv[i], "--title-prefix") == 0)
            titlePrefix = argv[i + 1];
    }
    int screenNumber = 0;
    xcb_connection_t *c = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "no X server\n");
        return 1;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&screens);
    const xcb_screen_t *screen = screens.data;
    const xcb_atom_t netWmName = intern(c, "_NET_WM_NAME");
    const xcb_atom_t utf8 = intern(c, "UTF8_STRING");

    std::vector<xcb_window_t> created;
    for (long i = 0; i < windows + popups; ++i) {
        const xcb_window_t window = xcb_generate_id(c);
        const uint32_t values[] = {screen->white_pixel, i >= windows ? 1u : 0u};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, int16_t(10 + i % 50), int16_t(10 + i % 40), 120,
                          80, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        const char wmClass[] = "swarm\0Swarm";
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof wmClass,
                            wmClass);
        std::string title = titlePrefix + " " + std::to_string(i);
        if (i == 0 && titleBytes > 0) {
            title.clear();
            while (title.size() + 3 <= size_t(titleBytes))
                title += "\xe2\x82\xac";
            title.append(size_t(titleBytes) - title.size(), 'x');
        }
        setLongProperty(c, window, netWmName, utf8, title);
        setLongProperty(c, window, XCB_ATOM_WM_NAME, utf8, title);
        xcb_map_window(c, window);
        created.push_back(window);
        // Keep the server's queue short.
        if (i % 200 == 199)
            std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    std::printf("ready %u\n", created.empty() ? 0u : unsigned(created.front()));
    std::fflush(stdout);
    char buffer[256];
    while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
    xcb_disconnect(c);
    return 0;
}
