// A small X client for the screen tests: shows one borderless window at the given place and fills
// it with each colour read from standard input ("RRGGBB" per line), answering "drawn" once the
// server has done it.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include <xcb/xcb.h>

// Expects exactly five arguments after the program name (display, x, y, width and height) and
// exits with 2 on wrong usage or 1 when the display cannot be reached.
int main(int argc, char **argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: screen_scene DISPLAY X Y WIDTH HEIGHT\n");
        return 2;
    }
    int screenNumber = 0;
    xcb_connection_t *c = xcb_connect(argv[1], &screenNumber);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "cannot connect to %s\n", argv[1]);
        return 1;
    }
    // Takes the first root listed in the connection setup; screenNumber from xcb_connect is not
    // consulted.
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const auto width = uint16_t(std::atoi(argv[4]));
    const auto height = uint16_t(std::atoi(argv[5]));
    const xcb_window_t window = xcb_generate_id(c);
    // XCB wants the values in the order of their mask bits: background pixel, override-redirect,
    // event mask. Override-redirect keeps a window manager from moving or framing the window, and
    // STRUCTURE_NOTIFY makes the server send the MapNotify awaited below.
    const uint32_t values[] = {screen->black_pixel, 1, XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, int16_t(std::atoi(argv[2])),
                      int16_t(std::atoi(argv[3])), width, height, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    xcb_map_window(c, window);
    xcb_flush(c);
    // Drawing starts only after MapNotify; the 0x7F mask clears the bit that marks events sent
    // with SendEvent.
    while (xcb_generic_event_t *event = xcb_wait_for_event(c)) {
        const bool mapped = (event->response_type & 0x7F) == XCB_MAP_NOTIFY;
        std::free(event);
        if (mapped)
            break;
    }
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, window, 0, nullptr);
    std::string line;
    while (std::getline(std::cin, line)) {
        // A line that is not hex parses as 0, so it fills the window black.
        const uint32_t colour = uint32_t(std::strtoul(line.c_str(), nullptr, 16));
        xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &colour);
        const xcb_rectangle_t all{0, 0, width, height};
        xcb_poly_fill_rectangle(c, window, gc, 1, &all);
        // GetInputFocus is a round trip, and the server answers requests in order, so its reply
        // proves the fill was processed before "drawn" is printed.
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        std::printf("drawn\n");
        std::fflush(stdout);
    }
    xcb_disconnect(c);
    return 0;
}
