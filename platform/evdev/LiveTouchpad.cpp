#include "platform/evdev/LiveTouchpad.h"

#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QSocketNotifier>
#include <QtDebug>

#include <libevdev/libevdev.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

const char* const DisconnectedText = "The touchpad was disconnected";

std::string ErrorText(int error) {
    return std::strerror(error);
}

} // namespace

TLiveTouchpad::TLiveTouchpad(QString choice) {
    FDiscovery.SetChoice(std::move(choice));
}

TLiveTouchpad::~TLiveTouchpad() {
    if (FNotifier != nullptr)
        FNotifier->setEnabled(false);
    if (FDevice != nullptr) {
        // Closing the fd would end the grab too; saying so keeps the intent visible.
        if (FGrabbed)
            libevdev_grab(FDevice, LIBEVDEV_UNGRAB);
        libevdev_free(FDevice);
    }
    if (FFd >= 0)
        ::close(FFd);
}

void TLiveTouchpad::SetInputPaths(QString deviceDirectory, QString sysfsDirectory) {
    FDiscovery.SetInputPaths(std::move(deviceDirectory), std::move(sysfsDirectory));
}

void TLiveTouchpad::Open() {
    if (FDevice != nullptr)
        return; // opened when it arrived
    try {
        OpenNode();
    } catch (const ETouchpad&) {
        WatchDirectory(); // for one that comes, or becomes readable
        throw;
    }
}

void TLiveTouchpad::OpenNode() {
    const TTouchpadDiscovery::TOpened opened = FDiscovery.Open();
    FFd = opened.Fd;
    FDevice = opened.Device;
    FLayout = opened.Layout;
    FName = opened.Name;
    FDecoder = TTouchpadDecoder(FLayout);
}

void TLiveTouchpad::Close() {
    if (FNotifier != nullptr) {
        FNotifier->setEnabled(false);
        FNotifier->deleteLater(); // it may be the sender of the signal running now
        FNotifier = nullptr;
    }
    if (FDevice != nullptr)
        libevdev_free(FDevice);
    FDevice = nullptr;
    if (FFd >= 0)
        ::close(FFd);
    FFd = -1;
    FSyncing = false;
    FGrabbed = false;
}

void TLiveTouchpad::Start(bool) {
    // What came while stopped is stale: bring the state up to date without packets, and let
    // the first frame start a new touch.
    const int rc = Read(false);
    if (rc == -ENODEV)
        throw ETouchpadGone(DisconnectedText);
    if (rc < 0)
        throw ETouchpad("The touchpad cannot be read: " + ErrorText(-rc));
    FDecoder.Feed(EV_SYN, SYN_DROPPED, 0);
    if (FNotifier == nullptr) {
        FNotifier = new QSocketNotifier(FFd, QSocketNotifier::Read, this);
        connect(FNotifier, &QSocketNotifier::activated, this, [this] { ReadGuarded(); });
    }
    FDelivering = true;
    FNotifier->setEnabled(true);
}

void TLiveTouchpad::Stop() {
    FDelivering = false;
    if (FNotifier != nullptr)
        FNotifier->setEnabled(false);
}

void TLiveTouchpad::Acquire(bool) {
    const int rc = libevdev_grab(FDevice, LIBEVDEV_GRAB);
    if (rc == -EBUSY)
        throw ETouchpad("The touchpad is taken by another program and cannot be acquired");
    if (rc == -ENODEV)
        throw ETouchpadGone(DisconnectedText);
    if (rc < 0)
        throw ETouchpad("The touchpad cannot be acquired: " + ErrorText(-rc));
    FGrabbed = true;
}

void TLiveTouchpad::Release(bool failed) {
    // A device that is gone holds no grab any more.
    const int rc = libevdev_grab(FDevice, LIBEVDEV_UNGRAB);
    if (rc < 0 && rc != -ENODEV && !failed)
        throw ETouchpad("The touchpad cannot be released: " + ErrorText(-rc));
    FGrabbed = false;
}

void TLiveTouchpad::WatchForReturn() {
    FLost = true;
    WatchDirectory();
}

void TLiveTouchpad::WatchDirectory() {
    // inotify on the device directory: no polling; a node that comes (or gets its permissions)
    // wakes us.
    if (FWatcher == nullptr) {
        FWatcher = new QFileSystemWatcher(this);
        connect(FWatcher, &QFileSystemWatcher::directoryChanged, this,
                [this] { DirectoryChanged(); });
    }
    const QString& directory = FDiscovery.DeviceDirectory();
    if (!FWatcher->directories().contains(directory) && QFileInfo::exists(directory))
        FWatcher->addPath(directory);
}

void TLiveTouchpad::DirectoryChanged() {
    if (FLost)
        TakeBack();
    else if (FDevice == nullptr)
        TakeArrival();
}

void TLiveTouchpad::TakeArrival() {
    // Runs from the event loop: nothing may escape.
    try {
        OpenNode();
    } catch (const ETouchpad&) {
        return; // still none to read: the next change tells
    } catch (const std::exception& error) {
        qWarning("The touchpad cannot be opened: %s", error.what());
        return;
    }
    if (FWatcher != nullptr)
        FWatcher->removePath(FDiscovery.DeviceDirectory());
    qInfo("The touchpad %s can be read", qPrintable(FName));
    if (FSinks.Arrived)
        FSinks.Arrived();
}

bool TLiveTouchpad::TakeBack() {
    // Runs from the event loop: nothing may escape.
    if (!FLost)
        return false;
    // The touchpad that went away, by its name, within the user's choice.
    TTouchpadDiscovery discovery = FDiscovery;
    discovery.SetExactName(FName);
    TTouchpadDiscovery::TOpened opened;
    try {
        opened = discovery.Open();
    } catch (const ETouchpad&) {
        return false; // not back yet, or not readable yet: the next change tells
    } catch (const std::exception& error) {
        qWarning("The touchpad cannot be taken back: %s", error.what());
        return false;
    }
    Close();
    FFd = opened.Fd;
    FDevice = opened.Device;
    FLayout = opened.Layout;
    FDecoder = TTouchpadDecoder(FLayout);
    FLost = false;
    if (FWatcher != nullptr)
        FWatcher->removePath(FDiscovery.DeviceDirectory());
    qInfo("The touchpad %s is back", qPrintable(opened.Name));
    if (FSinks.Back)
        FSinks.Back();
    return true;
}

int TLiveTouchpad::Read(bool deliver) {
    input_event event{};
    for (;;) {
        if (deliver && !FDelivering)
            return 0;
        const unsigned flags = FSyncing ? LIBEVDEV_READ_FLAG_SYNC : LIBEVDEV_READ_FLAG_NORMAL;
        const int rc = libevdev_next_event(FDevice, flags, &event);
        if (rc == -EAGAIN) {
            if (!FSyncing)
                return 0;
            FSyncing = false; // caught up; back to the live stream
            continue;
        }
        if (rc < 0)
            return rc;
        if (rc == LIBEVDEV_READ_STATUS_SYNC && !FSyncing) {
            // SYN_DROPPED: libevdev now hands out the changes that bring us up to date.
            FSyncing = true;
            FDecoder.Feed(EV_SYN, SYN_DROPPED, 0);
            continue;
        }
        if (FDecoder.Feed(event.type, event.code, event.value) && deliver && FSinks.Packet)
            FSinks.Packet(FDecoder.Packet());
    }
}

void TLiveTouchpad::ReadGuarded() {
    // Runs from the event loop: nothing may escape.
    std::string failure;
    try {
        const int rc = Read(true);
        if (rc == -ENODEV)
            failure = DisconnectedText;
        else if (rc < 0)
            failure = "The touchpad cannot be read: " + ErrorText(-rc);
    } catch (const std::exception& error) {
        failure = error.what();
    }
    if (!failure.empty() && FSinks.Failure)
        FSinks.Failure(failure);
}
