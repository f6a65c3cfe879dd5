#pragma once

#include <QPointer>

#include <memory>

class QWidget;
struct wl_compositor;
struct wl_display;
struct wl_pointer;
struct wl_registry;
struct zwp_confined_pointer_v1;
struct zwp_pointer_constraints_v1;

// Holds the pointer inside a widget's area on a Wayland desktop, through the compositor's pointer
// constraints (a persistent confinement to the area's rectangle of its window's surface). Built
// on Qt's own connection: its events arrive on Qt's queue, on the UI thread.
class TWaylandPointerHold {
public:
    // Null when the application is not a Wayland client.
    static std::unique_ptr<TWaylandPointerHold> Connect();
    ~TWaylandPointerHold();
    TWaylandPointerHold(const TWaylandPointerHold&) = delete;
    TWaylandPointerHold& operator=(const TWaylandPointerHold&) = delete;

    // Whether the compositor offers pointer constraints at all.
    bool Offered() const { return FConstraints != nullptr; }
    // Asks the compositor to keep the pointer in area; false when it cannot be asked (no
    // constraints offered, the window not yet shown). The hold takes effect once the pointer is
    // over the area, and holds again each time it comes back after the compositor let it go.
    bool Confine(QWidget& area);
    // Lets the pointer go; nothing when it is not held.
    void Release();
    // Whether the compositor holds the pointer right now.
    bool Holding() const { return FHolding; }

private:
    TWaylandPointerHold() = default;
    static void Global(void* data, wl_registry* registry, unsigned name, const char* interface,
                       unsigned version);
    static void GlobalRemove(void* data, wl_registry* registry, unsigned name);
    static void Confined(void* data, zwp_confined_pointer_v1* confined);
    static void Unconfined(void* data, zwp_confined_pointer_v1* confined);

    wl_display* FDisplay = nullptr;
    wl_registry* FRegistry = nullptr;
    wl_compositor* FCompositor = nullptr;
    zwp_pointer_constraints_v1* FConstraints = nullptr;
    wl_pointer* FOwnPointer = nullptr; // made from the seat where Qt does not lend its own
    zwp_confined_pointer_v1* FConfined = nullptr;
    bool FHolding = false;
};
