#pragma once

#include "sessions/SessionLedger.h"

#include <QEvent>
#include <QObject>
#include <QPointF>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

class QComboBox;
class QTimer;
class QWidget;

// The ends of a 32-bit reading: calibrations and packets at the limits.
constexpr std::int32_t Int32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t Int32Max = std::numeric_limits<std::int32_t>::max();

// Seeded, and the same on every platform (no library distributions).
class TRandom {
public:
    explicit TRandom(std::uint64_t seed) : FEngine(seed) {}
    int Below(int n) { return static_cast<int>(FEngine() % static_cast<std::uint64_t>(n)); }
    bool Chance(int percent) { return Below(100) < percent; }
    int Between(int low, int high) { return low + Below(high - low + 1); }
    double Unit() { return static_cast<double>(FEngine() >> 11) * 0x1.0p-53; }
    std::int32_t Any32() {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(FEngine()));
    }
    template <typename T, std::size_t N> const T& Pick(const T (&items)[N]) {
        return items[Below(static_cast<int>(N))];
    }

private:
    std::mt19937_64 FEngine;
};

// Posted to run a TNestedAction.
inline const auto NestedEvent = static_cast<QEvent::Type>(QEvent::User + 41);

// Runs an action when its event comes: posted before a device is closed, it runs inside the
// close's event processing, as a queued mouse move, packet or tick does on the desktop.
class TNestedAction : public QObject {
public:
    std::function<void()> Action;

    bool event(QEvent* event) override {
        if (event->type() != NestedEvent)
            return QObject::event(event);
        if (Action)
            Action();
        return true;
    }
};

// Holds back the centering timer's own ticks, which would come at times of the clock's choosing;
// the session ticks the spring itself. Open lets a tick of the session's through.
class TTimerMute : public QObject {
public:
    bool Open = false;

    bool eventFilter(QObject*, QEvent* event) override {
        return event->type() == QEvent::Timer && !Open;
    }
};

// One run of the app with its watched fakes, from start-up to the closed window, driven at
// random: mouse and keys, touchpad packets, spring ticks, panel changes, failing devices and
// MIDI switched off and on. The same seed gives the same steps. Its life and the devices in
// RandomSession.cpp, the pad's input in SessionPad.cpp, keys and the panel in SessionPanel.cpp.
class TRandomSession {
public:
    TRandomSession(std::uint64_t seed, TTally& tally) : FRandom(seed), FTally(tally) {}
    // The window goes first: its fakes report into the ledger and the nester as they go.
    ~TRandomSession();
    TRandomSession(const TRandomSession&) = delete;
    TRandomSession& operator=(const TRandomSession&) = delete;

    TSessionApp App;
    QString Conditions;
    QStringList Trail; // the steps so far, numbered, with what ran inside them
    int Steps = 0;

    // How many steps this session takes; draw it before Start.
    int Length();
    // Brings the window up on fakes set up at random.
    void Start();
    // One user action or device event.
    void Step();
    // The user closes the window; whether an error box came up as it closed (a source that
    // fails to let go ends the shut-down early).
    bool CloseWindow();
    // The window goes, and its fakes with it.
    void DropWindow();

private:
    // ---- Start-up ----
    void ChooseCalibration();

    // ---- Mouse on the pad image ----
    QPointF PadPoint(bool grabbed);
    void SendMouse(QEvent::Type type, QPointF p, Qt::MouseButton button);
    static const char* ButtonName(Qt::MouseButton button);
    static QString At(QPointF p);
    QString PadMouse();
    QString ReleaseButton(Qt::MouseButton button);
    QString ReleaseHeld();

    // ---- Touchpad ----
    std::int32_t Reading(std::int32_t low, std::int32_t high);
    std::int32_t Delta();
    QString Packet();

    // ---- Spring ----
    QString Tick();
    void TimerTick(QTimer* timer);

    // ---- Keyboard ----
    QWidget* Focused();
    void FocusOn(QWidget* w, Qt::FocusReason reason);
    QString SendKey(int key, Qt::KeyboardModifiers modifiers, const char* text, const char* name);
    QString Keys();

    // ---- Panel ----
    QString Name(const QWidget* w) const;
    QString ClickOn(QWidget* w);
    QString KeyOn(QWidget* w, int key, const char* text, const char* name);
    QString Operate(QWidget* w);
    QString ToggleBox();
    QString PickFrom(QComboBox* list);
    QString PickFromList();
    QString PushButton();
    QString SwitchMidi();
    QString NestedPadEvent();

    // ---- Devices ----
    QString Failure();
    QString Recover();

    TRandom FRandom;
    TTally& FTally;
    TNestedAction FNester;
    TTimerMute FMute;
    std::vector<std::string> FDevices;                       // as plugged in at start
    std::vector<std::pair<QWidget*, const char*>> FControls; // every control that takes focus
    bool FNesting = false;
    Qt::MouseButtons FHeld;
    bool FFinger = false;
    bool FPrimary = false;
    std::int32_t FLeft = 0, FTop = 0, FRight = 0, FBottom = 0, FZLow = 0, FZHigh = 0;
};
