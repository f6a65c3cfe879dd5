// Moves the pointer through the given points as fast as the X server takes them: every motion
// is sent before any is waited for, so they queue up at the receiving program as a fast mouse's
// would. Usage: xtest_burst X Y [X Y ...] (root coordinates, on $DISPLAY).

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[]) {
    if (argc < 3 || argc % 2 != 1) {
        std::fprintf(stderr, "usage: xtest_burst X Y [X Y ...]\n");
        return 2;
    }
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "xtest_burst: no X display\n");
        return 1;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    for (int i = 1; i + 1 < argc; i += 2)
        xcb_test_fake_input(connection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root,
                            static_cast<std::int16_t>(std::atoi(argv[i])),
                            static_cast<std::int16_t>(std::atoi(argv[i + 1])), 0);
    // Waits until the server has handled them all.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    const bool failed = xcb_connection_has_error(connection) != 0;
    xcb_disconnect(connection);
    return failed ? 1 : 0;
}
