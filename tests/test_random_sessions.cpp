// Long random sessions of the main window on fake services: mouse and keys, touchpad packets,
// spring ticks, panel changes, failing devices and MIDI switched off and on, in a seeded mix.
// After every step the wire, the port's note memory, the devices and the cursor must be in a
// state that the user can rely on.
//
// HALUMO_SEED=<n> picks the seed (printed at the start), HALUMO_STEPS=<n> the number of steps,
// HALUMO_SESSION=<k> replays session k of that seed alone, HALUMO_TRACE=1 prints every step.

#include "app/ErrorBox.h"
#include "app/MainForm.h"
#include "fakes/FakeCursor.h"
#include "fakes/FakeMidiOutService.h"
#include "fakes/FakeTouchpad.h"
#include "midi/MidiOutput.h"
#include "view/PadImage.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr long DefaultSteps = 100000;
constexpr std::uint64_t DefaultSeed = 20261215;
constexpr int ShortestSession = 300;
constexpr int LongestSession = 8000;
constexpr int TrailShown = 60;
constexpr int PadRight = 400; // last pixel column of the pad image
constexpr int PadBottom = 300;
constexpr int DamperPedal = 64;
constexpr std::int32_t Int32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t Int32Max = std::numeric_limits<std::int32_t>::max();
const auto NestedEvent = static_cast<QEvent::Type>(QEvent::User + 41);

const char* const TouchpadOperations[] = {"DeviceStart", "DeviceAcquire",     "DeviceRelease",
                                          "DeviceStop",  "DeviceFetchPacket", "PacketValue"};
const char* const LossMessages[] = {"The touchpad was disconnected", "Device lost.", ""};

std::uint64_t EnvNumber(const char* name, std::uint64_t fallback) {
    const QByteArray value = qgetenv(name);
    bool ok = false;
    const qulonglong number = value.toULongLong(&ok, 0);
    return ok ? number : fallback;
}

QString Hex(std::uint32_t message) {
    return QString::fromStdString(HexMessage(message));
}

// A broken rule of the wire, or an empty text.
QString MessageFault(std::uint32_t message) {
    const unsigned status = message & 0xFF;
    const unsigned data1 = (message >> 8) & 0xFF;
    const unsigned data2 = (message >> 16) & 0xFF;
    if ((message >> 24) != 0)
        return QStringLiteral("word %1 has a top byte").arg(message, 8, 16, QLatin1Char('0'));
    switch (status & 0xF0) {
    case 0x80:
    case 0x90:
    case 0xB0:
    case 0xE0:
        break;
    default:
        return QStringLiteral("%1: a status of no kind that the app sends").arg(Hex(message));
    }
    if (data1 > 127 || data2 > 127)
        return QStringLiteral("%1: a data byte above 127").arg(Hex(message));
    if ((status & 0xF0) == 0xB0 && data1 >= 120)
        return QStringLiteral("%1: a channel-mode message").arg(Hex(message));
    return {};
}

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

// What the fakes report while the app runs, kept apart from them: they go with the window, the
// ledger stays for the checks after it has gone.
struct TLedger {
    // One open device as a synthesizer would hold it.
    struct TDevice {
        std::array<int, MidiChannels * MidiNotes> Sounding{}; // note ons not yet matched
        std::array<int, MidiChannels * MidiControllers> Controllers{};
    };
    const TMidiOutputPort* Port = nullptr;     // the window's port, once the window is up
    std::map<TMidiOutHandle, TDevice> Devices; // by open handle
    QStringList Faults;
    int NestedRuns = 0;          // actions run from inside a device close, this step
    bool ReleaseRefused = false; // the touchpad refused a release since it was last acquired
    bool LastOpenFailed = false;
    // As the fakes were when they went with the window.
    std::size_t OpenAtEnd = 0;
    int DisplayCountAtEnd = 0;
    bool ConfinedAtEnd = false;
    bool AcquiredAtEnd = false;
};

// For the summary: how much of each thing the run saw.
struct TTally {
    long Messages = 0, NoteOns = 0, ToClosedDevice = 0, Packets = 0, Ticks = 0, Errors = 0;
    long NotesSilenced = 0, ControllersReset = 0, MouseOn = 0, TouchpadOn = 0, Nested = 0;
    long Sessions = 0, OutputOn = 0;
    std::map<QString, long> ErrorKinds;
};

// The MIDI service fake that checks every message as it arrives and keeps what the devices hold.
class TWatchedMidi : public TFakeMidiOutService {
public:
    TWatchedMidi(TLedger& ledger, TTally& tally) : FLedger(ledger), FTally(tally) {}
    ~TWatchedMidi() override { FLedger.OpenAtEnd = OpenHandles.size(); }

    int Open(TMidiOutHandle& handle, int deviceId, TMidiOutCallback callback,
             std::uint32_t instance) override {
        const int result = TFakeMidiOutService::Open(handle, deviceId, callback, instance);
        FLedger.LastOpenFailed = result != MidiOutNoError;
        if (result == MidiOutNoError) {
            TLedger::TDevice& device = FLedger.Devices[handle];
            for (int channel = 0; channel < MidiChannels; ++channel)
                std::copy(std::begin(DefaultControllerValues), std::end(DefaultControllerValues),
                          device.Controllers.begin() + channel * MidiControllers);
        }
        return result;
    }

    int SendShortMessage(TMidiOutHandle handle, std::uint32_t message) override {
        if (const QString fault = MessageFault(message); !fault.isEmpty())
            FLedger.Faults << fault;
        const TMidiOutputPort* port = FLedger.Port;
        if (port == nullptr || !port->Active())
            FLedger.Faults << QStringLiteral("%1 sent while the output is off").arg(Hex(message));
        else if (handle != port->DeviceHandle())
            FLedger.Faults << QStringLiteral("%1 sent to handle %2, the port's is %3")
                                  .arg(Hex(message))
                                  .arg(handle)
                                  .arg(port->DeviceHandle());
        ++FTally.Messages;
        const auto device = FLedger.Devices.find(handle);
        if (device == FLedger.Devices.end())
            ++FTally.ToClosedDevice;
        else
            Track(device->second, message);
        return TFakeMidiOutService::SendShortMessage(handle, message);
    }

    int Close(TMidiOutHandle handle) override {
        const auto device = FLedger.Devices.find(handle);
        if (device != FLedger.Devices.end()) {
            // A pad event run by the close's own event processing may still play into it.
            if (FLedger.NestedRuns == 0)
                CheckSilent(handle, device->second, "closed");
            FLedger.Devices.erase(device);
        }
        return TFakeMidiOutService::Close(handle);
    }

    // Every note that reached the device is off again and its pedals are up.
    void CheckSilent(TMidiOutHandle handle, const TLedger::TDevice& device, const char* when) {
        for (int i = 0; i < MidiChannels * MidiNotes; ++i)
            if (device.Sounding[i] > 0)
                FLedger.Faults << QStringLiteral("device %1 %2 with note %3 of channel %4 sounding")
                                      .arg(handle)
                                      .arg(when)
                                      .arg(i % MidiNotes)
                                      .arg(i / MidiNotes + 1);
        for (int channel = 0; channel < MidiChannels; ++channel)
            if (device.Controllers[channel * MidiControllers + DamperPedal] != 0)
                FLedger.Faults << QStringLiteral("device %1 %2 with the pedal of channel %3 down")
                                      .arg(handle)
                                      .arg(when)
                                      .arg(channel + 1);
    }

private:
    void Track(TLedger::TDevice& device, std::uint32_t message) {
        const unsigned status = message & 0xFF;
        const unsigned data1 = (message >> 8) & 0x7F;
        const unsigned data2 = (message >> 16) & 0x7F;
        const unsigned index = (status & 0x0F) * MidiNotes + data1; // notes and controllers alike
        switch (status & 0xF0) {
        case 0x90:
            if (data2 > 0) {
                ++device.Sounding[index];
                ++FTally.NoteOns;
                break;
            }
            [[fallthrough]];
        case 0x80:
            if (device.Sounding[index] > 0)
                --device.Sounding[index];
            break;
        case 0xB0:
            device.Controllers[index] = static_cast<int>(data2);
            break;
        default:
            break;
        }
    }

    TLedger& FLedger;
    TTally& FTally;
};

// The touchpad fake that remembers a refused release and whether it was left acquired.
class TWatchedTouchpad : public TFakeTouchpad {
public:
    explicit TWatchedTouchpad(TLedger& ledger) : FLedger(ledger) {}
    ~TWatchedTouchpad() override { FLedger.AcquiredAtEnd = Acquired; }

    void DeviceAcquire() override {
        TFakeTouchpad::DeviceAcquire();
        FLedger.ReleaseRefused = false;
    }
    void DeviceRelease() override {
        try {
            TFakeTouchpad::DeviceRelease();
        } catch (const ETouchpad&) {
            FLedger.ReleaseRefused = Acquired;
            throw;
        }
    }

private:
    TLedger& FLedger;
};

// The cursor fake that tells how it was left.
class TWatchedCursor : public TFakeCursor {
public:
    explicit TWatchedCursor(TLedger& ledger) : FLedger(ledger) {}
    ~TWatchedCursor() override {
        FLedger.DisplayCountAtEnd = DisplayCount;
        FLedger.ConfinedAtEnd = Confined;
    }

private:
    TLedger& FLedger;
};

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

// One run of the app with its fakes, from start-up to the closed window, driven at random.
class TSession {
public:
    TSession(std::uint64_t seed, TTally& tally) : FRandom(seed), FTally(tally) {}
    // The window goes first: its fakes report into the ledger and the nester as they go.
    ~TSession() {
        Form.reset();
        QCoreApplication::removePostedEvents(&FNester, NestedEvent);
    }

    QString Conditions;
    QStringList Trail; // the steps so far, numbered, with what ran inside them
    int Steps = 0;

    int Length() { return FRandom.Between(ShortestSession, LongestSession); }

    void Start() {
        ++FTally.Sessions;
        FNesting = FRandom.Chance(50);
        auto midi = std::make_unique<TWatchedMidi>(FLedger, FTally);
        auto touchpad = std::make_unique<TWatchedTouchpad>(FLedger);
        auto cursor = std::make_unique<TWatchedCursor>(FLedger);
        Midi = midi.get();
        Touchpad = touchpad.get();
        Cursor = cursor.get();

        const int devices = FRandom.Chance(5) ? 0 : FRandom.Between(1, 4);
        Midi->Devices.clear();
        for (int i = 0; i < devices; ++i)
            Midi->Devices.push_back("Synth " + std::to_string(i + 1));
        const bool openFails = FRandom.Chance(8);
        if (openFails)
            Midi->FailingOpens = {0};
        const bool noTouchpad = FRandom.Chance(10);
        if (noTouchpad)
            Touchpad->Failing = {FRandom.Chance(50) ? "ApiOpen" : "DeviceSelect"};
        ChooseCalibration();
        Touchpad->SetRanges(FLeft, FTop, FRight, FBottom, FZLow, FZHigh);

        TPlatform platform;
        platform.MidiOut = std::move(midi);
        platform.Touchpad = std::move(touchpad);
        platform.Cursor = std::move(cursor);
        platform.ErrorBox = [this](const QString& message) { FErrors << ErrorBoxText(message); };
        Form = std::make_unique<TMainForm>(std::move(platform));
        Form->MidiOutput().SetSysexLatency(0);
        Form->MidiOutput().Pause = {};
        FLedger.Port = &Form->MidiOutput();
        Form->PadCenteringTimer->installEventFilter(&FMute);
        QObject::connect(Form->MidiAllNotesOffButton, &QPushButton::clicked, Form.get(),
                         [this] { CheckAfterAllNotesOff(); });
        QObject::connect(Form->MidiResetControllersButton, &QPushButton::clicked, Form.get(),
                         [this] { CheckAfterResetControllers(); });
        Touchpad->Failing.clear();
        Midi->FailingOpens.clear();
        FDevices = Midi->Devices;
        TMainForm& f = *Form;
        FControls = {{f.PadEnabledCheck, "PadEnabledCheck"},
                     {f.PadSynCheck, "PadSynCheck"},
                     {f.PadRelativeCheck, "PadRelativeCheck"},
                     {f.MidiEnabledCheck, "MidiEnabledCheck"},
                     {f.MidiDeviceCombo, "MidiDeviceCombo"},
                     {f.MidiAllNotesOffButton, "MidiAllNotesOffButton"},
                     {f.MidiResetControllersButton, "MidiResetControllersButton"},
                     {f.XChannelCombo, "XChannelCombo"},
                     {f.YChannelCombo, "YChannelCombo"},
                     {f.ZChannelCombo, "ZChannelCombo"},
                     {f.XControlCombo, "XControlCombo"},
                     {f.YControlCombo, "YControlCombo"},
                     {f.ZControlCombo, "ZControlCombo"},
                     {f.XNoteCheck, "XNoteCheck"},
                     {f.YNoteCheck, "YNoteCheck"},
                     {f.ZVelocityCheck, "ZVelocityCheck"},
                     {f.XPitchCheck, "XPitchCheck"},
                     {f.YPitchCheck, "YPitchCheck"},
                     {f.ZPitchCheck, "ZPitchCheck"},
                     {f.XControlCheck, "XControlCheck"},
                     {f.YControlCheck, "YControlCheck"},
                     {f.ZControlCheck, "ZControlCheck"},
                     {f.XCenterCheck, "XCenterCheck"},
                     {f.YCenterCheck, "YCenterCheck"}};

        Conditions = QStringLiteral("%1 MIDI device(s)%2%3, calibration x %4..%5, y %6..%7, "
                                    "z %8..%9%10")
                         .arg(devices)
                         .arg(openFails ? ", device 0 does not open" : "")
                         .arg(noTouchpad ? ", no touchpad" : "")
                         .arg(FLeft)
                         .arg(FRight)
                         .arg(FTop)
                         .arg(FBottom)
                         .arg(FZLow)
                         .arg(FZHigh)
                         .arg(FNesting ? ", events nested in device closes" : "");
        Trail.clear();
    }

    // One user action or device event.
    void Step() {
        FLedger.NestedRuns = 0;
        ++Steps;
        const qsizetype at = Trail.size(); // before what runs inside the step
        const int kind = FRandom.Below(100);
        QString done;
        if (kind < 27)
            done = PadMouse();
        else if (kind < 51)
            done = Packet();
        else if (kind < 60)
            done = Tick();
        else if (kind < 71)
            done = Keys();
        else if (kind < 80)
            done = ToggleBox();
        else if (kind < 86)
            done = PickFromList();
        else if (kind < 90)
            done = PushButton();
        else if (kind < 96)
            done = SwitchMidi();
        else if (kind < 99)
            done = Failure();
        else
            done = Recover();
        Trail.insert(at, QStringLiteral("%1: %2").arg(Steps).arg(done));
    }

    // What no step may leave behind; empty when all holds.
    QString Check() {
        if (!FLedger.Faults.isEmpty())
            return FLedger.Faults.mid(0, 3).join(QStringLiteral("; "));
        for (const QString& error : std::as_const(FErrors)) {
            ++FTally.Errors;
            ++FTally.ErrorKinds[error];
            if (!ExpectedError(error))
                return QStringLiteral("unexpected error box \"%1\"").arg(error);
        }
        FErrors.clear();
        TMainForm& f = *Form;
        const TMidiOutputPort& port = f.MidiOutput();

        for (int channel = 0; channel < MidiChannels; ++channel)
            for (int note = 0; note < MidiNotes; ++note)
                if (const int count = port.NoteCount(channel, note);
                    count < 0 || (count > 0 && !port.Active() && !FNestedEver))
                    return QStringLiteral("note count of note %1, channel %2 is %3 with the "
                                          "output %4")
                        .arg(note)
                        .arg(channel + 1)
                        .arg(count)
                        .arg(port.Active() ? "on" : "off");

        const bool active = port.Active();
        FTally.OutputOn += active;
        if (active && !f.MidiEnabledCheck->isChecked())
            return QStringLiteral("output active with \"Enable MIDI output:\" unchecked");
        // Checked and silent only while the device that the user asked for does not open.
        if (!active && f.MidiEnabledCheck->isChecked() && !FLedger.LastOpenFailed)
            return QStringLiteral("output off with \"Enable MIDI output:\" checked, and no "
                                  "open failed");
        if (!active && !Midi->OpenHandles.empty())
            return QStringLiteral("output off, but %1 device(s) left open")
                .arg(Midi->OpenHandles.size());
        if (active &&
            (Midi->OpenHandles.size() != 1 || Midi->OpenHandles.count(port.DeviceHandle()) != 1))
            return QStringLiteral("output on, but %1 device(s) open, its own %2")
                .arg(Midi->OpenHandles.size())
                .arg(Midi->OpenHandles.count(port.DeviceHandle()) ? "among them" : "not");
        const auto physical = std::count_if(PhysicalPorts().begin(), PhysicalPorts().end(),
                                            [](const TPhysicalOutputPort* p) { return p; });
        if (physical != (active ? 1 : 0))
            return QStringLiteral("%1 physical port(s) with the output %2")
                .arg(physical)
                .arg(active ? "on" : "off");

        if (const QString fault = PadFault(); !fault.isEmpty())
            return fault;

        const TPadPosition& p = f.PadPosition;
        for (double v : {p.X, p.Y, p.Z})
            if (!(v >= 0 && v <= 1))
                return QStringLiteral("pad position (%1, %2, %3) out of range")
                    .arg(p.X)
                    .arg(p.Y)
                    .arg(p.Z);
        for (int held : {f.XHeldNote, f.YHeldNote})
            if (held != NoHeldNote && (held < 42 || held > 90))
                return QStringLiteral("held note %1").arg(held);

        const bool touchpad = f.PadSynCheck->isChecked();
        if (f.PadCenteringTimer->isActive() != touchpad ||
            f.PadRelativeCheck->isEnabled() != touchpad ||
            f.XCenterCheck->isEnabled() != touchpad || f.YCenterCheck->isEnabled() != touchpad)
            return QStringLiteral("with the %1 chosen the spring is %2, \"Relative\" %3, "
                                  "\"Center\" %4 and %5")
                .arg(touchpad ? "touchpad" : "mouse")
                .arg(f.PadCenteringTimer->isActive() ? "running" : "stopped")
                .arg(f.PadRelativeCheck->isEnabled() ? "usable" : "greyed")
                .arg(f.XCenterCheck->isEnabled() ? "usable" : "greyed")
                .arg(f.YCenterCheck->isEnabled() ? "usable" : "greyed");
        return {};
    }

    // The user closes the window; everything must be given back.
    QString Close() {
        FLedger.NestedRuns = 0;
        const QPointer<QTimer> timer = Form->PadCenteringTimer;
        if (FNesting && FRandom.Chance(50)) {
            // A spring tick due while the port closes, during close or as the window goes.
            FNester.Action = [this, timer] {
                ++FLedger.NestedRuns;
                TimerTick(timer);
            };
            QCoreApplication::postEvent(&FNester, new QEvent(NestedEvent));
        }
        Trail << QStringLiteral("%1: close the window").arg(++Steps);
        Form->close();
        // A source that fails to let go ends the shut-down early; the port closes as it goes.
        const bool closeFailed = !FErrors.isEmpty();
        if (QString fault = Check(); !fault.isEmpty())
            return QStringLiteral("after close: ") + fault;
        TMainForm& f = *Form;
        if (f.PadEnabledCheck->isChecked())
            return QStringLiteral("pad still on after close");
        if (!closeFailed && (f.MidiEnabledCheck->isChecked() || f.MidiOutput().Active()))
            return QStringLiteral("MIDI output still on after close");

        Form.reset();
        QCoreApplication::removePostedEvents(&FNester, NestedEvent);
        FLedger.Port = nullptr;
        if (!FLedger.Faults.isEmpty())
            return QStringLiteral("as the window went: ") + FLedger.Faults.join("; ");
        if (FLedger.OpenAtEnd != 0)
            return QStringLiteral("%1 device(s) open after the window went").arg(FLedger.OpenAtEnd);
        if (!PhysicalPorts().empty())
            return QStringLiteral("physical ports left after the window went");
        if (FLedger.DisplayCountAtEnd != 0 || FLedger.ConfinedAtEnd)
            return QStringLiteral("cursor left with display count %1%2")
                .arg(FLedger.DisplayCountAtEnd)
                .arg(FLedger.ConfinedAtEnd ? ", confined" : "");
        if (FLedger.AcquiredAtEnd && !FLedger.ReleaseRefused)
            return QStringLiteral("touchpad left acquired after the window went");
        return {};
    }

    std::unique_ptr<TMainForm> Form;
    TWatchedMidi* Midi = nullptr;
    TWatchedTouchpad* Touchpad = nullptr;
    TWatchedCursor* Cursor = nullptr;

private:
    // ---- Start-up ----

    void ChooseCalibration() {
        const int kind = FRandom.Below(100);
        if (kind < 50) {
            FLeft = 1000, FTop = 2000, FRight = 5000, FBottom = 4000, FZLow = 0, FZHigh = 200;
        } else if (kind < 75) {
            FLeft = FRandom.Between(-5000, 5000);
            FRight = FLeft + FRandom.Between(1, 8000);
            FTop = FRandom.Between(-5000, 5000);
            FBottom = FTop + FRandom.Between(1, 8000);
            FZLow = FRandom.Between(-100, 100);
            FZHigh = FZLow + FRandom.Between(1, 300);
        } else if (kind < 85) { // inverted axes
            FLeft = 5000, FTop = 4000, FRight = 1000, FBottom = 2000, FZLow = 200, FZHigh = 0;
        } else if (kind < 95) { // an empty range
            FLeft = FRight = 3000, FTop = 2000, FBottom = FRandom.Chance(50) ? 2000 : 4000;
            FZLow = FZHigh = 50;
        } else {
            FLeft = FTop = FZLow = Int32Min;
            FRight = FBottom = FZHigh = Int32Max;
        }
    }

    // ---- Mouse on the pad image ----

    // A point for a mouse event on the pad image: beyond its edges only while a button is held
    // (the image keeps the mouse then) and the cursor is not confined to it.
    QPointF PadPoint(bool grabbed) {
        const bool mayLeave = grabbed && !Cursor->Confined;
        const int kind = FRandom.Below(100);
        double x = FRandom.Between(0, PadRight);
        double y = FRandom.Between(0, PadBottom);
        if (kind < 70)
            return {x, y};
        if (kind < 85) { // on an edge
            if (FRandom.Chance(50))
                x = FRandom.Chance(50) ? 0 : PadRight;
            else
                y = FRandom.Chance(50) ? 0 : PadBottom;
            return {x, y};
        }
        if (kind < 92) // between pixels, as a scaled screen reports
            return {std::min(x + 0.25 * FRandom.Between(1, 3), PadRight + 0.5),
                    std::min(y + 0.25 * FRandom.Between(1, 3), PadBottom + 0.5)};
        if (!mayLeave)
            return {FRandom.Chance(50) ? 0.0 : PadRight, y};
        static constexpr double Beyond[] = {-1, PadRight + 1, -37, PadRight + 50, -100000, 100000};
        if (FRandom.Chance(50))
            x = FRandom.Pick(Beyond);
        else
            y = FRandom.Pick(Beyond);
        return {x, y};
    }

    void SendMouse(QEvent::Type type, QPointF p, Qt::MouseButton button) {
        TPadImage* image = Form->PadImage;
        QMouseEvent event(type, p, image->mapToGlobal(p), button, FHeld, Qt::NoModifier);
        QApplication::sendEvent(image, &event);
    }

    static const char* ButtonName(Qt::MouseButton button) {
        return button == Qt::LeftButton ? "left" : button == Qt::RightButton ? "right" : "middle";
    }

    static QString At(QPointF p) { return QStringLiteral(" at (%1, %2)").arg(p.x()).arg(p.y()); }

    QString PadMouse() {
        const int kind = FRandom.Below(100);
        const QPointF p = PadPoint(kind < 50 ? FHeld != Qt::NoButton : false);
        const QString at = At(p);
        if (kind < 50) {
            SendMouse(QEvent::MouseMove, p, Qt::NoButton);
            return QStringLiteral("move%1, held 0x%2").arg(at).arg(int(FHeld), 0, 16);
        }
        static constexpr Qt::MouseButton Buttons[] = {
            Qt::LeftButton, Qt::LeftButton, Qt::LeftButton, Qt::RightButton, Qt::MiddleButton};
        if (kind < 75) {
            const Qt::MouseButton button = FRandom.Pick(Buttons);
            if (FHeld.testFlag(button))
                return ReleaseButton(button);
            FHeld |= button;
            SendMouse(QEvent::MouseButtonPress, p, button);
            return QStringLiteral("press %1%2").arg(ButtonName(button), at);
        }
        if (kind < 95) {
            for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton})
                if (FHeld.testFlag(button))
                    return ReleaseButton(button);
            FHeld |= Qt::LeftButton;
            SendMouse(QEvent::MouseButtonPress, p, Qt::LeftButton);
            return QStringLiteral("press left%1").arg(at);
        }
        QString done;
        if (FHeld.testFlag(Qt::LeftButton))
            done = ReleaseButton(Qt::LeftButton) + QStringLiteral(", then ");
        FHeld |= Qt::LeftButton;
        SendMouse(QEvent::MouseButtonPress, p, Qt::LeftButton);
        FHeld &= ~Qt::MouseButtons(Qt::LeftButton);
        SendMouse(QEvent::MouseButtonRelease, p, Qt::LeftButton);
        FHeld |= Qt::LeftButton;
        SendMouse(QEvent::MouseButtonDblClick, p, Qt::LeftButton);
        FHeld &= ~Qt::MouseButtons(Qt::LeftButton);
        SendMouse(QEvent::MouseButtonRelease, p, Qt::LeftButton);
        return done + QStringLiteral("double click%1").arg(at);
    }

    QString ReleaseButton(Qt::MouseButton button) {
        const QPointF p = PadPoint(true);
        FHeld &= ~Qt::MouseButtons(button);
        SendMouse(QEvent::MouseButtonRelease, p, button);
        return QStringLiteral("release %1%2").arg(ButtonName(button), At(p));
    }

    // Lets go of the pad image before the mouse goes to another control.
    QString ReleaseHeld() {
        QString done;
        for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton})
            if (FHeld.testFlag(button))
                done += ReleaseButton(button) + QStringLiteral(", ");
        return done;
    }

    // ---- Touchpad ----

    std::int32_t Reading(std::int32_t low, std::int32_t high) {
        const int kind = FRandom.Below(100);
        const double span = static_cast<double>(high) - low;
        double value;
        if (kind < 75)
            value = low + span * FRandom.Unit();
        else if (kind < 90)
            value = low + span * (FRandom.Unit() * 3 - 1); // up to a range beyond either end
        else if (kind < 96)
            return FRandom.Pick({Int32Min, Int32Max, 0, -1, 1, Int32Min + 1, Int32Max - 1});
        else
            return FRandom.Any32();
        return static_cast<std::int32_t>(
            std::clamp(std::round(value), double(Int32Min), double(Int32Max)));
    }

    std::int32_t Delta() {
        const int kind = FRandom.Below(100);
        if (kind < 80)
            return FRandom.Between(-300, 300);
        if (kind < 92)
            return FRandom.Between(-20000, 20000);
        if (kind < 97)
            return FRandom.Pick({Int32Min, Int32Max, Int32Min + 1});
        return FRandom.Any32();
    }

    QString Packet() {
        // The device reports while it runs; a packet now and then also comes when it should not.
        if (!Touchpad->Started && !FRandom.Chance(10))
            return Tick();
        if (FRandom.Chance(20))
            FFinger = !FFinger;
        if (FRandom.Chance(15))
            FPrimary = !FPrimary;
        TFakeTouchpad::TPacket packet;
        packet.FingerState = FFinger ? FingerPresent : 0;
        packet.ButtonState =
            (FPrimary ? PrimaryButton : 0) | (FRandom.Chance(3) ? SecondButton : 0);
        if (FRandom.Chance(3))
            packet.FingerState = FRandom.Any32();
        if (FRandom.Chance(2))
            packet.ButtonState = FRandom.Any32();
        packet.X = Reading(FLeft, FRight);
        packet.Y = Reading(FTop, FBottom);
        packet.Z = Reading(FZLow, FZHigh);
        packet.XDelta = Delta();
        packet.YDelta = Delta();
        const bool started = Touchpad->Started;
        ++FTally.Packets;
        Touchpad->Deliver(packet);
        return QStringLiteral("packet finger 0x%1 buttons 0x%2 x %3 y %4 z %5 dx %6 dy %7%8")
            .arg(std::uint32_t(packet.FingerState), 0, 16)
            .arg(std::uint32_t(packet.ButtonState), 0, 16)
            .arg(packet.X)
            .arg(packet.Y)
            .arg(packet.Z)
            .arg(packet.XDelta)
            .arg(packet.YDelta)
            .arg(started ? "" : " (device stopped)");
    }

    // ---- Spring ----

    QString Tick() {
        if (!Form->PadCenteringTimer->isActive())
            return PadMouse(); // the timer is stopped with the mouse source: no tick comes
        ++FTally.Ticks;
        if (FRandom.Chance(80)) {
            Form->PadCenteringTimerTimer();
            return QStringLiteral("spring tick");
        }
        TimerTick(Form->PadCenteringTimer);
        return QStringLiteral("spring tick from the timer");
    }

    // A tick as the timer delivers it, through the window's own binding.
    void TimerTick(QTimer* timer) {
        if (timer == nullptr || !timer->isActive())
            return;
        FMute.Open = true;
        QTimerEvent event(timer->timerId());
        QCoreApplication::sendEvent(timer, &event);
        FMute.Open = false;
    }

    // ---- Keyboard ----

    QWidget* Focused() { return Form->focusWidget() ? Form->focusWidget() : Form.get(); }

    // Tabbing to a control, or clicking it; a greyed control takes no focus.
    void FocusOn(QWidget* w, Qt::FocusReason reason) {
        if (w->isEnabled())
            w->setFocus(reason);
    }

    // Presses and releases a key on the focused control.
    QString SendKey(int key, Qt::KeyboardModifiers modifiers, const char* text, const char* name) {
        const QString target = Name(Focused());
        // On a list, Space opens the pop-up and letters search by the clock: an arrow instead.
        if (qobject_cast<QComboBox*>(Focused()) &&
            (key == Qt::Key_Space || QChar::isLetterOrNumber(static_cast<uchar>(*text)))) {
            key = Qt::Key_Down;
            modifiers = Qt::NoModifier;
            text = "";
            name = "Down";
        }
        QKeyEvent press(QEvent::KeyPress, key, modifiers, QString::fromLatin1(text));
        QApplication::sendEvent(Focused(), &press);
        QKeyEvent release(QEvent::KeyRelease, key, modifiers, QString::fromLatin1(text));
        QApplication::sendEvent(Focused(), &release);
        return QStringLiteral("key %1 to %2").arg(QLatin1String(name), target);
    }

    QString Keys() {
        struct TKey {
            int Key;
            Qt::KeyboardModifiers Modifiers;
            const char* Text;
            const char* Name;
        };
        static const TKey Table[] = {
            {Qt::Key_Return, Qt::NoModifier, "\r", "Enter"},
            {Qt::Key_Return, Qt::NoModifier, "\r", "Enter"},
            {Qt::Key_Enter, Qt::KeypadModifier, "\r", "keypad Enter"},
            {Qt::Key_Escape, Qt::NoModifier, "\x1b", "Escape"},
            {Qt::Key_Escape, Qt::NoModifier, "\x1b", "Escape"},
            {Qt::Key_Space, Qt::NoModifier, " ", "Space"},
            {Qt::Key_Tab, Qt::NoModifier, "\t", "Tab"},
            {Qt::Key_Backtab, Qt::ShiftModifier, "", "Shift+Tab"},
            {Qt::Key_Up, Qt::NoModifier, "", "Up"},
            {Qt::Key_Down, Qt::NoModifier, "", "Down"},
            {Qt::Key_Left, Qt::NoModifier, "", "Left"},
            {Qt::Key_Right, Qt::NoModifier, "", "Right"},
            {Qt::Key_Home, Qt::NoModifier, "", "Home"},
            {Qt::Key_End, Qt::NoModifier, "", "End"},
            {Qt::Key_PageDown, Qt::NoModifier, "", "Page Down"},
            {Qt::Key_A, Qt::NoModifier, "a", "A"},
            {Qt::Key_O, Qt::AltModifier, "o", "Alt+O"},
            {Qt::Key_Delete, Qt::NoModifier, "", "Delete"},
        };
        QString done;
        if (FRandom.Chance(30)) {
            QWidget* target = FControls[FRandom.Below(static_cast<int>(FControls.size()))].first;
            FocusOn(target, Qt::TabFocusReason);
            done = QStringLiteral("focus %1, ").arg(Name(target));
        }
        const TKey& key = FRandom.Pick(Table);
        return done + SendKey(key.Key, key.Modifiers, key.Text, key.Name);
    }

    // ---- Panel ----

    QString Name(const QWidget* w) const {
        for (const auto& [control, name] : FControls)
            if (control == w)
                return QString::fromLatin1(name);
        return w == Form.get() ? QStringLiteral("the window") : QStringLiteral("another widget");
    }

    // A left click on a control's indicator; the cursor cannot reach it while confined to the pad.
    QString ClickOn(QWidget* w) {
        QString done = ReleaseHeld();
        if (w->focusPolicy() & Qt::ClickFocus)
            FocusOn(w, Qt::MouseFocusReason);
        const QPointF p(6, w->height() / 2.0);
        QMouseEvent press(QEvent::MouseButtonPress, p, w->mapToGlobal(p), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, p, w->mapToGlobal(p), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(w, &release);
        return done + QStringLiteral("click %1%2").arg(Name(w), w->isEnabled() ? "" : " (greyed)");
    }

    // Tab to a control and press a key on it.
    QString KeyOn(QWidget* w, int key, const char* text, const char* name) {
        FocusOn(w, Qt::TabFocusReason);
        return QStringLiteral("tab to %1, ").arg(Name(w)) +
               SendKey(key, Qt::NoModifier, text, name);
    }

    QString Operate(QWidget* w) {
        if (!Cursor->Confined && FRandom.Chance(60))
            return ClickOn(w);
        return KeyOn(w, Qt::Key_Space, " ", "Space");
    }

    QString ToggleBox() {
        TMainForm& f = *Form;
        QCheckBox* const boxes[] = {f.PadEnabledCheck,  f.PadEnabledCheck, f.PadEnabledCheck,
                                    f.PadSynCheck,      f.PadSynCheck,     f.PadRelativeCheck,
                                    f.PadRelativeCheck, f.XNoteCheck,      f.XNoteCheck,
                                    f.YNoteCheck,       f.YNoteCheck,      f.ZVelocityCheck,
                                    f.XPitchCheck,      f.YPitchCheck,     f.ZPitchCheck,
                                    f.XControlCheck,    f.YControlCheck,   f.ZControlCheck,
                                    f.XCenterCheck,     f.YCenterCheck,    f.MidiEnabledCheck};
        return Operate(FRandom.Pick(boxes));
    }

    // A pick from a list: from its pop-up with the mouse, or with arrow keys while it has focus.
    QString PickFrom(QComboBox* list) {
        if (!Cursor->Confined && list->count() > 0 && FRandom.Chance(50)) {
            QString done = ReleaseHeld();
            FocusOn(list, Qt::MouseFocusReason);
            const int index = FRandom.Below(list->count());
            list->setCurrentIndex(index);
            emit list->activated(index);
            return done + QStringLiteral("pick item %1 of %2").arg(index).arg(Name(list));
        }
        static const std::pair<int, const char*> Arrows[] = {{Qt::Key_Down, "Down"},
                                                             {Qt::Key_Up, "Up"},
                                                             {Qt::Key_Home, "Home"},
                                                             {Qt::Key_End, "End"},
                                                             {Qt::Key_PageUp, "Page Up"}};
        const auto& [key, name] = FRandom.Pick(Arrows);
        return KeyOn(list, key, "", name);
    }

    QString PickFromList() {
        TMainForm& f = *Form;
        QComboBox* const lists[] = {f.XChannelCombo, f.YChannelCombo, f.ZChannelCombo,
                                    f.XControlCombo, f.YControlCombo, f.ZControlCombo};
        return PickFrom(FRandom.Pick(lists));
    }

    QString PushButton() {
        TMainForm& f = *Form;
        QPushButton* button =
            FRandom.Chance(60) ? f.MidiAllNotesOffButton : f.MidiResetControllersButton;
        const int how = FRandom.Below(3);
        if (how == 0 && !Cursor->Confined)
            return ClickOn(button);
        if (how == 1)
            return KeyOn(button, Qt::Key_Return, "\r", "Enter");
        return KeyOn(button, Qt::Key_Space, " ", "Space");
    }

    QString SwitchMidi() {
        TMainForm& f = *Form;
        // Closing a device processes pending events: let one of them be a pad event.
        QString nested;
        if (FNesting && FRandom.Chance(35)) {
            nested = QStringLiteral(" [input pending]");
            FNester.Action = [this] {
                ++FLedger.NestedRuns;
                ++FTally.Nested;
                FNestedEver = true;
                Trail << QStringLiteral("    inside the close: ") + NestedPadEvent();
            };
            QCoreApplication::postEvent(&FNester, new QEvent(NestedEvent));
        }
        QString done;
        if (FRandom.Chance(f.MidiEnabledCheck->isChecked() ? 40 : 80))
            done = Operate(f.MidiEnabledCheck);
        else
            done = PickFrom(f.MidiDeviceCombo);
        QCoreApplication::removePostedEvents(&FNester, NestedEvent);
        return done + nested;
    }

    // Input that was queued when the close began: mostly pad events, now and then keys typed
    // ahead on the MIDI panel.
    QString NestedPadEvent() {
        if (FRandom.Chance(10)) {
            TMainForm& f = *Form;
            if (FRandom.Chance(50))
                return KeyOn(f.MidiEnabledCheck, Qt::Key_Space, " ", "Space");
            return KeyOn(f.MidiDeviceCombo, FRandom.Chance(50) ? Qt::Key_Down : Qt::Key_Up, "",
                         "an arrow");
        }
        switch (FRandom.Below(5)) {
        case 0:
            return PadMouse();
        case 1:
            return Packet();
        case 2:
            TimerTick(Form->PadCenteringTimer);
            return QStringLiteral("spring tick from the timer");
        case 3:
            return SendKey(Qt::Key_Return, Qt::NoModifier, "\r", "Enter");
        default:
            return SendKey(Qt::Key_Escape, Qt::NoModifier, "\x1b", "Escape");
        }
    }

    // ---- Devices ----

    QString Failure() {
        const int kind = FRandom.Below(100);
        if (kind < 30) {
            const std::string operation = FRandom.Pick(TouchpadOperations);
            if (Touchpad->Failing.erase(operation) == 0) {
                Touchpad->Failing.insert(operation);
                return QStringLiteral("touchpad: %1 fails").arg(operation.c_str());
            }
            return QStringLiteral("touchpad: %1 works again").arg(operation.c_str());
        }
        if (kind < 42) {
            Touchpad->Failing.clear();
            return QStringLiteral("touchpad: every call works again");
        }
        if (kind < 52) {
            const char* message = FRandom.Pick(LossMessages);
            Touchpad->Fail(message);
            return QStringLiteral("touchpad lost: \"%1\"").arg(message);
        }
        if (kind < 67) {
            const int id = FRandom.Below(4);
            std::vector<int>& failing = Midi->FailingOpens;
            const auto found = std::find(failing.begin(), failing.end(), id);
            if (found == failing.end()) {
                failing.push_back(id);
                return QStringLiteral("MIDI device %1 stops opening").arg(id);
            }
            failing.erase(found);
            return QStringLiteral("MIDI device %1 opens again").arg(id);
        }
        if (kind < 80) {
            std::vector<std::string>& devices = Midi->Devices;
            const int change = FRandom.Below(10);
            if (change < 4 && devices.size() < 6) {
                devices.push_back("Plugged " + std::to_string(devices.size() + 1));
                return QStringLiteral("MIDI device plugged in (%1 now)").arg(devices.size());
            }
            if (change < 8 && !devices.empty()) {
                devices.pop_back();
                return QStringLiteral("MIDI device unplugged (%1 now)").arg(devices.size());
            }
            if (change < 9 && !devices.empty()) {
                devices.front() = "Renamed";
                return QStringLiteral("MIDI device 0 renamed");
            }
            devices.clear();
            return QStringLiteral("every MIDI device unplugged");
        }
        if (kind < 90) {
            Cursor->FailClip = !Cursor->FailClip;
            return QStringLiteral("confining the cursor %1")
                .arg(Cursor->FailClip ? "fails" : "works");
        }
        return Recover();
    }

    QString Recover() {
        Touchpad->Failing.clear();
        Midi->FailingOpens.clear();
        Cursor->FailClip = false;
        if (Midi->Devices.size() < FDevices.size())
            Midi->Devices = FDevices;
        return QStringLiteral("every device works again");
    }

    // ---- Checks ----

    bool ExpectedError(const QString& error) const {
        if (error == QLatin1String("Unable to open port.") ||
            error == QLatin1String("ClipCursor failed."))
            return true;
        for (const char* operation : TouchpadOperations)
            if (error == QLatin1String(operation) + QLatin1String(" failed."))
                return true;
        for (const char* message : LossMessages)
            if (error == ErrorBoxText(QLatin1String(message)))
                return true;
        return false;
    }

    // The pad switch and what it holds: off gives everything back; on holds exactly its source.
    QString PadFault() {
        TMainForm& f = *Form;
        const bool moveOrUpBound = f.PadImage->OnMouseMove || f.PadImage->OnMouseUp;
        if (!f.PadEnabledCheck->isChecked()) {
            if (Cursor->DisplayCount != 0 || Cursor->Confined)
                return QStringLiteral("pad off, but the cursor has display count %1%2")
                    .arg(Cursor->DisplayCount)
                    .arg(Cursor->Confined ? " and is confined" : "");
            if (moveOrUpBound)
                return QStringLiteral("pad off, but the mouse handlers are bound");
            // The device may keep itself only when it refused to let go.
            if (Touchpad->Acquired && !FLedger.ReleaseRefused)
                return QStringLiteral("pad off, but the touchpad is still acquired");
            return {};
        }
        ++(f.PadSynCheck->isChecked() ? FTally.TouchpadOn : FTally.MouseOn);
        if (Cursor->DisplayCount != -1)
            return QStringLiteral("pad on, but the cursor has display count %1")
                .arg(Cursor->DisplayCount);
        if (f.PadSynCheck->isChecked()) {
            if (!Touchpad->Acquired || !Touchpad->Started)
                return QStringLiteral("pad on with the touchpad, but it is not acquired");
            if (Cursor->Confined || moveOrUpBound)
                return QStringLiteral("pad on with the touchpad, but the mouse is captured");
        } else if (!Cursor->Confined || !f.MouseHandlersBound()) {
            return QStringLiteral("pad on with the mouse, but the mouse is not captured");
        }
        return {};
    }

    void CheckAfterAllNotesOff() {
        const TMidiOutputPort& port = Form->MidiOutput();
        if (!port.Active())
            return;
        ++FTally.NotesSilenced;
        for (int channel = 0; channel < MidiChannels; ++channel)
            for (int note = 0; note < MidiNotes; ++note)
                if (port.NoteCount(channel, note) != 0)
                    FLedger.Faults << QStringLiteral("after All Notes Off the count of note %1, "
                                                     "channel %2 is %3")
                                          .arg(note)
                                          .arg(channel + 1)
                                          .arg(port.NoteCount(channel, note));
        const auto device = FLedger.Devices.find(port.DeviceHandle());
        if (device != FLedger.Devices.end())
            Midi->CheckSilent(device->first, device->second, "left by All Notes Off");
    }

    void CheckAfterResetControllers() {
        const TMidiOutputPort& port = Form->MidiOutput();
        if (!port.Active())
            return;
        ++FTally.ControllersReset;
        const auto device = FLedger.Devices.find(port.DeviceHandle());
        for (int channel = 0; channel < MidiChannels; ++channel) {
            for (int controller = 0; controller < MidiControllers; ++controller) {
                const int expected = DefaultControllerValues[controller];
                const int i = channel * MidiControllers + controller;
                if (port.PhysicalPort()->Controllers[channel][controller] != expected ||
                    (device != FLedger.Devices.end() && device->second.Controllers[i] != expected))
                    FLedger.Faults << QStringLiteral("after Reset Controllers controller %1 of "
                                                     "channel %2 is not back at %3")
                                          .arg(controller)
                                          .arg(channel + 1)
                                          .arg(expected);
            }
        }
    }

    TRandom FRandom;
    TTally& FTally;
    TLedger FLedger;
    TNestedAction FNester;
    TTimerMute FMute;
    QStringList FErrors;
    std::vector<std::string> FDevices;                       // as plugged in at start
    std::vector<std::pair<QWidget*, const char*>> FControls; // every control that takes focus
    bool FNesting = false;
    bool FNestedEver = false;
    Qt::MouseButtons FHeld;
    bool FFinger = false;
    bool FPrimary = false;
    std::int32_t FLeft = 0, FTop = 0, FRight = 0, FBottom = 0, FZLow = 0, FZHigh = 0;
};

} // namespace

class TRandomSessionsTest : public QObject {
    Q_OBJECT
private slots:
    // Found by the random sessions, kept as the shortest way there: the user leaves the
    // touchpad for the mouse while the touchpad refuses to let go. The error is shown and the pad
    // is off; the mouse must then be set up as it is when the release goes through: no spring
    // ticking on the mouse's position, "Relative" and "Center" greyed.
    void SourceChangeWhileTheTouchpadHoldsOn_data() {
        QTest::addColumn<QString>("refusing");
        QTest::newRow("release refused") << "DeviceRelease";
        QTest::newRow("stop refused") << "DeviceStop";
    }
    void SourceChangeWhileTheTouchpadHoldsOn() {
        QFETCH(QString, refusing);
        auto touchpad = std::make_unique<TFakeTouchpad>();
        auto cursor = std::make_unique<TFakeCursor>();
        TFakeTouchpad& device = *touchpad;
        const TFakeCursor& pointer = *cursor;
        device.SetRanges(1000, 2000, 5000, 4000, 0, 200);
        QStringList errors;
        TPlatform platform;
        platform.MidiOut = std::make_unique<TFakeMidiOutService>();
        platform.Touchpad = std::move(touchpad);
        platform.Cursor = std::move(cursor);
        platform.ErrorBox = [&errors](const QString& message) { errors << ErrorBoxText(message); };
        TMainForm form(std::move(platform));
        form.MidiOutput().SetSysexLatency(0);

        QTest::keyClick(form.focusWidget(), Qt::Key_Return);
        QVERIFY(device.Acquired);
        device.Failing = {refusing.toStdString()};
        QTest::mouseClick(form.PadSynCheck, Qt::LeftButton, {}, QPoint(6, 8));
        QCOMPARE(errors, QStringList{refusing + QStringLiteral(" failed.")});
        QVERIFY(!form.PadSynCheck->isChecked());
        QVERIFY(!form.PadEnabledCheck->isChecked());
        QCOMPARE(pointer.DisplayCount, 0);
        QVERIFY(!form.PadCenteringTimer->isActive());
        QVERIFY(!form.PadRelativeCheck->isEnabled());
        QVERIFY(!form.XCenterCheck->isEnabled());
        QVERIFY(!form.YCenterCheck->isEnabled());
    }

    // Found by the random sessions: closing a device processes pending events, and keys typed
    // ahead on the MIDI panel are among them. Switching the output off must leave it off even when
    // a device pick is waiting, and switching it straight back on must leave it on.
    void PanelInputTypedAheadOfAClose_data() {
        QTest::addColumn<bool>("recheck"); // else a device pick is waiting
        QTest::addColumn<bool>("checked");
        QTest::newRow("Space, Tab, Down: a device picked while it closes") << false << false;
        QTest::newRow("Space, Space: the output switched back on") << true << true;
    }
    void PanelInputTypedAheadOfAClose() {
        QFETCH(bool, recheck);
        QFETCH(bool, checked);
        auto midi = std::make_unique<TFakeMidiOutService>();
        TFakeMidiOutService& service = *midi;
        service.Devices = {"Synth", "Other synth"};
        TPlatform platform;
        platform.MidiOut = std::move(midi);
        platform.Touchpad = std::make_unique<TFakeTouchpad>();
        platform.Cursor = std::make_unique<TFakeCursor>();
        QStringList errors;
        platform.ErrorBox = [&errors](const QString& message) { errors << ErrorBoxText(message); };
        TMainForm form(std::move(platform));
        form.MidiOutput().SetSysexLatency(0);
        QVERIFY(form.MidiOutput().Active());

        form.MidiEnabledCheck->setFocus();
        const auto typeAhead = [](QWidget* target, Qt::Key key, const QString& text) {
            QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, key, {}, text));
            QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyRelease, key, {}, text));
        };
        if (recheck) {
            typeAhead(form.MidiEnabledCheck, Qt::Key_Space, QStringLiteral(" "));
        } else {
            typeAhead(form.MidiEnabledCheck, Qt::Key_Tab, QStringLiteral("\t"));
            typeAhead(form.MidiDeviceCombo, Qt::Key_Down, QString());
        }
        QTest::keyClick(form.MidiEnabledCheck, Qt::Key_Space);
        QCoreApplication::processEvents(); // whatever the close left waiting

        QVERIFY(errors.isEmpty());
        QCOMPARE(form.MidiEnabledCheck->isChecked(), checked);
        QCOMPARE(form.MidiOutput().Active(), checked);
        QCOMPARE(service.OpenHandles.size(), std::size_t(checked ? 1 : 0));
    }

    void RandomSessions() {
        const std::uint64_t seed = EnvNumber("HALUMO_SEED", DefaultSeed);
        const long steps = static_cast<long>(EnvNumber("HALUMO_STEPS", DefaultSteps));
        const long only = static_cast<long>(EnvNumber("HALUMO_SESSION", 0));
        const bool trace = qEnvironmentVariableIsSet("HALUMO_TRACE");
        qInfo("seed %llu (HALUMO_SEED), %ld steps (HALUMO_STEPS)",
              static_cast<unsigned long long>(seed), steps);

        TTally tally;
        long done = 0;
        for (long number = 1; done < steps; ++number) {
            if (only != 0 && number != only)
                continue;
            TSession session(seed * 1000003 + static_cast<std::uint64_t>(number), tally);
            const int length = session.Length();
            session.Start();
            qsizetype shown = 0; // trail entries printed so far
            const auto print = [&](qsizetype from) {
                for (shown = std::max(shown, from); shown < session.Trail.size(); ++shown)
                    qInfo("  %s", qPrintable(session.Trail[shown]));
            };
            const auto fail = [&](const QString& fault) {
                if (!trace) {
                    qInfo("session %ld: %s", number, qPrintable(session.Conditions));
                    print(session.Trail.size() - TrailShown);
                }
                return QStringLiteral("seed %1, session %2 (HALUMO_SESSION), step %3: %4")
                    .arg(seed)
                    .arg(number)
                    .arg(session.Steps)
                    .arg(fault);
            };
            if (trace)
                qInfo("session %ld: %s", number, qPrintable(session.Conditions));
            if (const QString fault = session.Check(); !fault.isEmpty())
                QFAIL(qPrintable(fail(QStringLiteral("at start: ") + fault)));
            for (int i = 0; i < length && done < steps; ++i, ++done) {
                session.Step();
                if (trace)
                    print(0);
                if (const QString fault = session.Check(); !fault.isEmpty())
                    QFAIL(qPrintable(fail(fault)));
            }
            const QString fault = session.Close();
            if (trace)
                print(0);
            if (!fault.isEmpty())
                QFAIL(qPrintable(fail(fault)));
            if (only != 0)
                break;
        }
        qInfo("%ld steps done in %ld sessions: %ld messages (%ld note ons, %ld to a closed "
              "device), %ld packets, %ld spring ticks, %ld error boxes, %ld checked All Notes "
              "Off, %ld checked Reset Controllers, %ld steps ended on with the mouse, %ld with "
              "the touchpad, %ld events nested in device closes",
              done, tally.Sessions, tally.Messages, tally.NoteOns, tally.ToClosedDevice,
              tally.Packets, tally.Ticks, tally.Errors, tally.NotesSilenced, tally.ControllersReset,
              tally.MouseOn, tally.TouchpadOn, tally.Nested);
        QStringList kinds;
        for (const auto& [text, count] : tally.ErrorKinds)
            kinds << QStringLiteral("\"%1\" %2").arg(text).arg(count);
        qInfo("output on after %ld steps; error boxes: %s", tally.OutputOn,
              qPrintable(kinds.join(QStringLiteral(", "))));
    }
};

QTEST_MAIN(TRandomSessionsTest)
#include "test_random_sessions.moc"
