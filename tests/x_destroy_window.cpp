// Destroys an X window from outside, as a window manager or another client may: the window's own
// program keeps its display connection and finds its window gone.

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s WINDOW-ID\n", argv[0]);
        return 2;
    }
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    const auto window = static_cast<xcb_window_t>(std::strtoul(argv[1], nullptr, 0));
    xcb_generic_error_t* error =
        xcb_request_check(connection, xcb_destroy_window_checked(connection, window));
    const int result = error == nullptr ? 0 : 1;
    if (error != nullptr)
        std::fprintf(stderr, "X error %d destroying window %s\n", error->error_code, argv[1]);
    std::free(error);
    xcb_disconnect(connection);
    return result;
}
