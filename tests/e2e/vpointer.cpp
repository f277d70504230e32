// A pointer for tests on a wlroots compositor: moves to points of the output and clicks there,
// through the virtual-pointer protocol. Usage: vornell_vpointer WIDTH HEIGHT STEP...
// where WIDTH HEIGHT are the output's size and a STEP is "move X Y", "press", "release" or
// "click" (left button). Each step is a round trip: the compositor has handled it on return.
#include <wayland-client.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

namespace {

constexpr uint32_t kButtonLeft = 0x110;

zwlr_virtual_pointer_manager_v1* manager = nullptr;
wl_seat* seat = nullptr;

uint32_t now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<uint32_t>(t.tv_sec * 1000 + t.tv_nsec / 1000000);
}

void global(void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
        manager = static_cast<zwlr_virtual_pointer_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
    else if (std::strcmp(interface, wl_seat_interface.name) == 0 && !seat)
        seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
}

void globalRemoved(void*, wl_registry*, uint32_t) {}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s WIDTH HEIGHT STEP...\n", argv[0]);
        return 2;
    }
    const auto width = static_cast<uint32_t>(std::atoi(argv[1]));
    const auto height = static_cast<uint32_t>(std::atoi(argv[2]));
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "no compositor\n");
        return 1;
    }
    wl_registry* registry = wl_display_get_registry(display);
    static const wl_registry_listener listener = {global, globalRemoved};
    wl_registry_add_listener(registry, &listener, nullptr);
    wl_display_roundtrip(display);
    if (!manager) {
        std::fprintf(stderr, "the compositor has no virtual pointer\n");
        return 1;
    }
    zwlr_virtual_pointer_v1* pointer =
        zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager, seat);
    for (int i = 3; i < argc; ++i) {
        const std::string step = argv[i];
        if (step == "move" && i + 2 < argc) {
            const auto x = static_cast<uint32_t>(std::atoi(argv[++i]));
            const auto y = static_cast<uint32_t>(std::atoi(argv[++i]));
            zwlr_virtual_pointer_v1_motion_absolute(pointer, now(), x, y, width, height);
        } else if (step == "press" || step == "release" || step == "click") {
            if (step != "release")
                zwlr_virtual_pointer_v1_button(pointer, now(), kButtonLeft,
                                               WL_POINTER_BUTTON_STATE_PRESSED);
            if (step == "click") {
                zwlr_virtual_pointer_v1_frame(pointer);
                wl_display_roundtrip(display);
            }
            if (step != "press")
                zwlr_virtual_pointer_v1_button(pointer, now(), kButtonLeft,
                                               WL_POINTER_BUTTON_STATE_RELEASED);
        } else {
            std::fprintf(stderr, "unknown step %s\n", step.c_str());
            return 2;
        }
        zwlr_virtual_pointer_v1_frame(pointer);
        wl_display_roundtrip(display);
    }
    zwlr_virtual_pointer_v1_destroy(pointer);
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return 0;
}
