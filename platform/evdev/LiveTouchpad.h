#pragma once

#include "platform/evdev/TouchpadDecoder.h"
#include "platform/evdev/TouchpadDiscovery.h"
#include "platform/evdev/TouchpadSource.h"

#include <QObject>
#include <QString>

class QFileSystemWatcher;
class QSocketNotifier;
struct libevdev;

// The touchpad's device node, read with libevdev on the UI thread whenever it has events; a lost
// touchpad is taken back when its node returns, and when none could be opened, one that comes or
// becomes readable (a udev rule or an access list applied) is opened and told as Arrived (the
// device directory is watched with inotify, no polling).
class TLiveTouchpad : public QObject, public ITouchpadSource {
public:
    explicit TLiveTouchpad(QString choice = {});
    ~TLiveTouchpad() override;

    // Where the device is looked for; /dev/input and /sys/class/input unless a test says.
    void SetInputPaths(QString deviceDirectory, QString sysfsDirectory);

    void SetSinks(TTouchpadSourceSinks sinks) override { FSinks = std::move(sinks); }
    void Open() override;
    const TTouchpadLayout& Layout() const override { return FLayout; }
    void Start(bool acquired) override;
    void Stop() override;
    void Acquire(bool started) override;
    void Release(bool failed) override;
    void WatchForReturn() override;
    bool TakeBack() override;

private:
    void Close();
    // Opens the touchpad the discovery finds; throws ETouchpad saying why none.
    void OpenNode();
    void WatchDirectory();
    void DirectoryChanged();
    // None could be opened: opens one that now can, and tells Arrived.
    void TakeArrival();
    // Feeds every event libevdev has; frames become packets only when deliver is set.
    int Read(bool deliver); // 0, or a negative errno
    void ReadGuarded();

    TTouchpadDiscovery FDiscovery;
    TTouchpadSourceSinks FSinks;
    QString FName;
    TTouchpadLayout FLayout;
    TTouchpadDecoder FDecoder;
    int FFd = -1;
    libevdev* FDevice = nullptr;
    bool FGrabbed = false;
    bool FDelivering = false;
    bool FLost = false;    // gone or broken; waiting for it to come back
    bool FSyncing = false; // reading libevdev's catch-up after SYN_DROPPED
    QSocketNotifier* FNotifier = nullptr;
    QFileSystemWatcher* FWatcher = nullptr;
};
