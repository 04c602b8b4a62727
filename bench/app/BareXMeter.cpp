// SPDX-License-Identifier: GPL-3.0-or-later
// The X path's own floor under the bare Qt meter: a plain xcb client, no toolkit, woken by a
// timerfd 25 times a second, sending the rows of the same moving bar that changed as one PutImage
// into its window and flushing. With --wake-only it only wakes (poll and read of the timerfd), the
// cost of 25 wake-ups a second alone. Its window is named "Bare X meter"; it runs until killed.
#include <xcb/xcb.h>

#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int kLeft = 10, kTop = 10, kWidth = 19, kHeight = 94;
constexpr std::uint32_t kDark = 0x002800, kLit = 0x00dc00;

// A timerfd firing 25 times a second, or -1.
int StartTimer()
{
    const int timer = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
    const itimerspec period{{0, 40'000'000}, {0, 40'000'000}};
    if (timer >= 0 && timerfd_settime(timer, 0, &period, nullptr) != 0) {
        close(timer);
        return -1;
    }
    return timer;
}

int WakeOnly()
{
    const int timer = StartTimer();
    if (timer < 0)
        return 1;
    pollfd fd{timer, POLLIN, 0};
    for (;;) {
        std::uint64_t n = 0;
        if (poll(&fd, 1, -1) < 0 || read(timer, &n, sizeof n) != static_cast<ssize_t>(sizeof n))
            return 1;
    }
}

}   // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--wake-only") == 0)
        return WakeOnly();
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c) != 0)
        return 1;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    const std::uint32_t values[] = {screen->black_pixel, XCB_EVENT_MASK_EXPOSURE};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 200, 120, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    static const char kName[] = "Bare X meter";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        sizeof kName - 1, kName);
    const xcb_gcontext_t gc = xcb_generate_id(c);
    const std::uint32_t noExposures = 0;
    xcb_create_gc(c, gc, window, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
    xcb_map_window(c, window);
    xcb_flush(c);

    const int timer = StartTimer();
    if (timer < 0)
        return 1;
    std::vector<std::uint32_t> pixels(kWidth * kHeight);
    // Rows [from, from + count) of the bar lit below `top`, sent in one request.
    const auto send = [&](int from, int count, int litFrom) {
        for (int y = 0; y < count; ++y)
            std::fill_n(pixels.begin() + y * kWidth, kWidth, from + y >= litFrom ? kLit : kDark);
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, gc, kWidth,
                      static_cast<std::uint16_t>(count), kLeft,
                      static_cast<std::int16_t>(kTop + from), 0, screen->root_depth, static_cast<std::uint32_t>(count * kWidth * 4),
                      reinterpret_cast<const std::uint8_t*>(pixels.data()));
        xcb_flush(c);
    };
    double phase = 0;
    int top = 90;
    pollfd fds[2] = {{timer, POLLIN, 0}, {xcb_get_file_descriptor(c), POLLIN, 0}};
    for (;;) {
        if (poll(fds, 2, -1) < 0)
            return 1;
        bool exposed = false;
        if (fds[1].revents != 0) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
                exposed = exposed || (event->response_type & 0x7f) == XCB_EXPOSE;
                std::free(event);
            }
            if (xcb_connection_has_error(c) != 0)
                return 0;
        }
        if (exposed)
            send(0, kHeight, top);
        if (fds[0].revents != 0) {
            std::uint64_t n = 0;
            if (read(timer, &n, sizeof n) != static_cast<ssize_t>(sizeof n))
                return 1;
            // The level swings as the benchmark's tone does, three times a second.
            phase += 2 * M_PI * 3 / 25;
            const int next = 20 + static_cast<int>(35 * (1 + std::sin(phase)));
            const int from = std::min(next, top);
            const int count = std::abs(next - top) + 1;
            top = next;
            send(from, count, top);
        }
    }
}
