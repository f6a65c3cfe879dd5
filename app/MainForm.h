#pragma once

#include "app/MidiStatusText.h"
#include "midi/MpeSettings.h"
#include "midi/PadMapping.h"
#include "midi/PadNotes.h"
#include "pad/PadState.h"
#include "pad/PointerFollow.h"
#include "pad/TouchpadFollow.h"
#include "ports/Platform.h"
#include "setup/Setup.h"

#include <QPoint>
#include <QRect>
#include <QWidget>

#include <array>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QTimer;
class TMainForm;
class TMidiOutputDevices;
class TMidiOutputPort;
class TMpeController;
class TLevelGauge;
class TPadImage;

// One axis group of the window, described once: the members that hold its controls, what its
// first option says, its defaults, and where its mapping, position, tuning and set-up go.
// Creation, tab order, reading the mapping, the gauges, the set-ups and the window of more
// options loop over the three. Z has no note box and no centre box.
struct TAxisGroup {
    const char* Caption;
    QRect Place; // of the group box in the window
    QGroupBox* TMainForm::*Group;
    QLabel* TMainForm::*ChannelLabel;
    QComboBox* TMainForm::*Channel;
    QCheckBox* TMainForm::*First; // "Note (CLICK)" for X and Y, "Velocity" for Z
    QCheckBox* TMainForm::*Pitch;
    QCheckBox* TMainForm::*Control;
    QComboBox* TMainForm::*Controller;
    QCheckBox* TMainForm::*Center; // nullptr: the group has none
    TLevelGauge* TMainForm::*Gauge;
    const char* FirstCaption;
    bool FirstIsNote;
    bool FirstChecked, PitchChecked, ControlChecked; // the defaults
    TAxisMapping TPadMapping::*Mapping;
    double TPadPosition::*Value;
    TAxisTuning TMainForm::*Tuning; // the further options that "More..." sets
    TAxisSetup TSetup::*Setup;      // the group in a set-up file
};

// The one window: the pad view, the axis groups and the panel. It owns every control, the MIDI
// output port, the centering timer and the pad state, and holds all the handlers. Every handler
// that Qt calls runs guarded: what escapes it is shown in the error box and the app goes on.
class TMainForm : public QWidget {
public:
    explicit TMainForm(TPlatform platform, QWidget* parent = nullptr);
    ~TMainForm() override;

    // Panel.
    QCheckBox* MidiEnabledCheck;
    QComboBox* MidiDeviceCombo;
    QPushButton* MidiAllNotesOffButton;
    QPushButton* MidiResetControllersButton;
    TPadImage* PadImage;
    QCheckBox* PadEnabledCheck;
    QCheckBox* PadSynCheck;
    QCheckBox* PadRelativeCheck;
    QGroupBox* XAxisGroup;
    QGroupBox* YAxisGroup;
    QGroupBox* ZAxisGroup;
    QLabel* Label1;
    QLabel* Label2;
    QPushButton* MoreButton; // opens the window of more axis options, when set-ups are in use

    // Axis groups.
    QLabel* XChannelLabel;
    QLabel* YChannelLabel;
    QLabel* ZChannelLabel;
    QComboBox* XChannelCombo;
    QComboBox* YChannelCombo;
    QComboBox* ZChannelCombo;
    QCheckBox* XNoteCheck;
    QCheckBox* YNoteCheck;
    QCheckBox* ZVelocityCheck;
    QCheckBox* XPitchCheck;
    QCheckBox* YPitchCheck;
    QCheckBox* ZPitchCheck;
    QCheckBox* XControlCheck;
    QCheckBox* YControlCheck;
    QCheckBox* ZControlCheck;
    QComboBox* XControlCombo;
    QComboBox* YControlCombo;
    QComboBox* ZControlCombo;
    QCheckBox* XCenterCheck;
    QCheckBox* YCenterCheck;
    TLevelGauge* XGauge;
    TLevelGauge* YGauge;
    TLevelGauge* ZGauge;

    QTimer* PadCenteringTimer;

    // Each axis's further options (lowest note, span, scale, pitch following the pad, invert),
    // set by the set-up and the "More..." window; the defaults give the fixed mapping.
    TAxisTuning XTuning, YTuning, ZTuning;
    // "Several fingers (MPE)", set by the set-up and the "More..." window; off by default. While
    // it is on the voices play in place of the axes' messages.
    TMpeSettings MpeSettings;
    // The touchpad option once a touchpad that start-up could not read comes (or a recording is
    // read): ticked, unless a set-up opened meanwhile said not.
    bool TouchpadWanted = true;

    // Start-up and shut-down.
    void FormCreate();
    void FormDestroy();

    // Panel handlers. key is one character: 13 Enter, 27 Escape.
    void FormKeyPress(char key);
    void PadEnabledCheckClick();
    void PadSynCheckClick();
    void PadImageClick();
    // The MIDI panel's (MainFormMidi.cpp).
    void MidiEnabledCheckClick();
    void MidiDeviceComboClick();
    void MidiAllNotesOffButtonClick();
    void MidiResetControllersButtonClick();

    // Mouse pad (MainFormPad.cpp, as the touchpad and the spring).
    void StartMouseCapture();
    void StopMouseCapture();
    void PadImageMouseDown(Qt::MouseButton button, int x, int y);
    void PadImageMouseMove(Qt::MouseButtons held, int x, int y);
    void PadImageMouseUp(Qt::MouseButton button, int x, int y);
    // The pointer left the pad image: while captured, the desktop did not hold it.
    void PadImageMouseLeave();

    // Touchpad.
    void AcquireTouchpad();
    void ReleaseTouchpad();
    // Label2 and its tooltip say how to leave the pad from this kind of touchpad.
    void ShowLeaveHint(TSecondButtonKind kind);
    void SynDevicePacket(const TTouchpadPacket& packet);

    // Centering spring.
    void PadCenteringTimerTimer();

    // The pad's point moves to position and plays event: clamped, drawn, and sent as the axis
    // settings ask. Every pad source plays through here.
    void PlayPad(TPadEvent event, const TPadPosition& position);
    // The pad will not see the release of what it holds (switched off, or a failure took the
    // button): each held note ends with a note off, and nothing else is sent.
    void EndPadNotes();

    // The pad state, to look at.
    const TPadPosition& Position() const { return PadPosition; }
    const TPadNotes& HeldNotes() const { return PadNotes; }
    const TTouchpadCalibration& TouchpadRanges() const { return Calibration; }
    // The touchpad's primary button is held, as its last packet said.
    bool TouchpadButtonDown() const { return TouchpadFollow.ButtonDown(); }

    // Sets a box as code does: its click handler runs when the state changes, and what it
    // throws reaches the caller.
    void SetChecked(QCheckBox* box, bool checked);

    // The MIDI system changed (run on the UI thread after the service says so): the device list
    // takes in new devices and marks gone ones, a MIDI system that came after the start is taken
    // into use, and the information labels follow. With ShowMidiStatus in MainFormMidi.cpp.
    void MidiServiceChanged();
    // Label1 says where MIDI goes, Label2 what keeps it from going there; the hints otherwise.
    void ShowMidiStatus();
    // MpeSettings or XTuning changed: the voices take them (switching on tells the synth).
    void MpeSettingsChanged();
    // The pad picture's rings of the sounding voices follow the voices.
    void DrawVoices();

    // The three axis groups, X, Y, Z (MainFormLayout.cpp).
    static const TAxisGroup AxisGroups[3];

    // Runs a handler body; what it throws goes to the error box, and false is returned. A body
    // that returns a bool gives its result.
    template <typename F> bool Guarded(F&& body);
    // The error box, or what the platform put in its place.
    void ShowError(const QString& message);

    TMidiOutputPort& MidiOutput() { return *FMidiOutput; }
    const TMidiOutputDevices& MidiDevices() const { return *FMidiDevices; }
    TMpeController& Mpe() { return *FMpe; }
    bool MouseHandlersBound() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // Layout (MainFormLayout.cpp): the window's font and size, every control with its place and
    // default, and the tab order.
    void CreateLayout();
    void CreateControls();
    void CreateAxisGroup(const TAxisGroup& axis);
    void SetTabOrder();

    // PadPosition was written: clamp it, draw it, send what the axis settings ask for.
    void UpdatePad(TPadEvent event);
    void DrawPad(TPadEvent event);

    void BindHandlers();
    void BindMouseDown();
    // The captured mouse at the pad image's pixel (x, y) plays event; a move with the button up
    // first ends what the pad holds (its release went elsewhere).
    void PlayMouse(TPadEvent event, int x, int y);
    // With several fingers on, the mouse's voice follows a pad event at PadPosition.
    void PlayMouseVoice(TPadEvent event);
    void RunClickHandler(QCheckBox* box);
    TAxisMapping ReadAxis(const TAxisGroup& axis) const;
    TPadMapping ReadMapping() const;
    void TouchpadFailed(const QString& message);
    // A touchpad that start-up could not read can be read now: the option comes on.
    void TouchpadArrived();
    // A touchpad recording is being read: the touchpad option shows how far.
    void TouchpadLoading(int percent);
    void FollowMidiPanel(unsigned command);
    void FollowMidiDevices();
    // The receivers behind the output changed (joined, back after a server or device came back):
    // the voices follow.
    void FollowReceivers();
    // Label2 says this (and its tooltip that) in place of its hint; empty: the hint again.
    void ShowPointerNote(const QString& text, const QString& tip = QString());
    // The pixel the captured mouse plays for the pointer at (x, y).
    void FollowPointer(int& x, int& y);

    // Pad state.
    TPadPosition PadPosition;
    TPadNotes PadNotes; // the notes X and Y hold, the bend ranges told
    TTouchpadCalibration Calibration;
    TTouchpadFollow TouchpadFollow; // the touchpad's finger and button from packet to packet

    TPlatform FPlatform;
    // After FPlatform: they go before their service; the port before its devices.
    std::unique_ptr<TMidiOutputDevices> FMidiDevices;
    std::unique_ptr<TMidiOutputPort> FMidiOutput;
    TMpeController* FMpe = nullptr; // owned as a child of this window
    bool FTouchpadEngaged = false;  // the source the pad switch engaged when it went on
    bool FDestroyed = false;
    unsigned FMidiCommands = 0; // MIDI panel commands so far; tells when one ran inside another
    // What Label1 and Label2 say, with their tooltips, while MIDI has nothing to report.
    std::array<TLabelText, 2> FLabelHints;
    TLabelText FPointerNote; // what Label2 says of the pointer in place of its hint
    // The output's status as last seen, to tell what changed for its receivers.
    struct {
        TMidiOutHandle Handle = 0;
        TMidiOutStatus Status;
    } FReceivers;
    QString FPadSynCaption; // the touchpad option's caption, shown again once it is read
    bool FMouseCaptured = false;
    TClipResult FClip = TClipResult::crFailed; // how the capture holds the pointer
    bool FMousePressed = false; // the pad image's left button is down and has played its press
    // The pad image's left button went down while the pad was off, and the pad has not been
    // switched since: its click switches the pad on.
    bool FClickSwitchesOn = false;
    TPointerFollow FPointerFollow;
    // Where the pointer rested when the pad went on, until the first mouse event after: Qt makes
    // up a move there for a press when it has not seen the pointer (the pad switched on by
    // keyboard), and that move is not the player's.
    std::optional<QPoint> FRestingPointer;
};

template <typename F> bool TMainForm::Guarded(F&& body) {
    try {
        if constexpr (std::is_void_v<std::invoke_result_t<F>>) {
            body();
            return true;
        } else {
            return body();
        }
    } catch (const std::exception& e) {
        ShowError(QString::fromUtf8(e.what()));
    } catch (...) {
        ShowError(tr("Unexpected error"));
    }
    return false;
}
