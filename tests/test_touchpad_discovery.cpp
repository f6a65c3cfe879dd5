// Finding the touchpad: sysfs capability masks, the user's choice, and why none is found.
#include "fixtures/TouchpadFixtures.h"

#include <QDir>

#include <libevdev/libevdev.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>

// Checks how a touchpad is picked out of the kernel's input devices and what the user is told when
// that fails. Mask bits are tested on their own through SysfsMaskHasBit. Selection and errors run
// against a temporary tree of text files that SetInputPaths puts in place of the dev and sys
// folders. Describing a device runs on a libevdev object filled from a recording, with no kernel
// node behind it. A slot ending in _data supplies rows, and QtTest runs the slot it belongs to
// once for each row.
class TTouchpadDiscoveryTest : public QObject {
    Q_OBJECT

private slots:
    // QtTest runs this before the other slots and runs none of them if it fails, so a missing data
    // folder gives one clear message.
    void initTestCase() {
        QVERIFY2(!qEnvironmentVariable("HALUMO_TOUCHPAD_DATA").isEmpty(),
                 "HALUMO_TOUCHPAD_DATA must name tests/data/touchpad");
    }

    void ReadsSysfsMasks_data() {
        QTest::addColumn<QString>("mask");
        QTest::addColumn<int>("bit");
        QTest::addColumn<bool>("set");
        // A touchpad's key mask: BTN_LEFT 272, BTN_TOOL_FINGER 325, BTN_TOUCH 330.
        const QString keys = "e520 10000 0 0 0 0\n";
        // The words run from the highest to the lowest, 64 bits each. Of the six words, 10000 is
        // word 4, so its bit 16 is 4 * 64 + 16 = 272, BTN_LEFT. e520 is word 5: its bits 5 and 10
        // give 325 and 330, and bit 0, BTN_TOOL_PEN at 320, is clear.
        QTest::newRow("BTN_TOOL_FINGER") << keys << BTN_TOOL_FINGER << true;
        QTest::newRow("BTN_TOUCH") << keys << BTN_TOUCH << true;
        QTest::newRow("BTN_LEFT") << keys << BTN_LEFT << true;
        QTest::newRow("BTN_TOOL_PEN") << keys << BTN_TOOL_PEN << false;
        // Bit 400 would be in word 6. The kernel leaves out leading zero words, so a bit past the
        // text is clear, not an error.
        QTest::newRow("beyond the words") << keys << 400 << false;
        QTest::newRow("ABS_X") << "660800011000003\n" << ABS_X << true;
        QTest::newRow("ABS_Y") << "660800011000003\n" << ABS_Y << true;
        QTest::newRow("ABS_Z") << "660800011000003\n" << ABS_Z << false;
        QTest::newRow("ABS_MT_POSITION_X") << "660800011000003\n" << ABS_MT_POSITION_X << true;
        QTest::newRow("empty") << "" << 0 << false;
        // The last word alone would set bit 0, but a word that is not hex makes the whole mask
        // unusable.
        QTest::newRow("junk") << "zz 1" << 0 << false;
    }

    void ReadsSysfsMasks() {
        QFETCH(QString, mask);
        QFETCH(int, bit);
        QFETCH(bool, set);
        QCOMPARE(SysfsMaskHasBit(mask.toStdString(), static_cast<unsigned>(bit), 64), set);
    }

    // A 32-bit kernel prints the same touchpad's key mask in 32-bit words.
    void ReadsSysfsMasksOfThe32BitKernel_data() {
        QTest::addColumn<int>("bit");
        QTest::addColumn<int>("wordBits");
        QTest::addColumn<bool>("set");
        QTest::newRow("BTN_TOOL_FINGER") << BTN_TOOL_FINGER << 32 << true;
        QTest::newRow("BTN_TOUCH") << BTN_TOUCH << 32 << true;
        QTest::newRow("BTN_LEFT") << BTN_LEFT << 32 << true;
        QTest::newRow("BTN_TOOL_PEN") << BTN_TOOL_PEN << 32 << false;
        // With 32-bit words bit 325 is in word 10 (10 * 32 + 5), with 64-bit words in word 5,
        // which is 0 here. The word size has to be that of the kernel that printed the mask.
        QTest::newRow("read as 64-bit words it is another mask") << BTN_TOOL_FINGER << 64 << false;
    }

    void ReadsSysfsMasksOfThe32BitKernel() {
        QFETCH(int, bit);
        QFETCH(int, wordBits);
        QFETCH(bool, set);
        const std::string mask = "e520 0 10000 0 0 0 0 0 0 0 0\n";
        QCOMPARE(SysfsMaskHasBit(mask, static_cast<unsigned>(bit), static_cast<unsigned>(wordBits)),
                 set);
        // This process reads them as its kernel prints them.
        QCOMPARE(KernelLongBits, unsigned{sizeof(long) * 8});
    }

    void ChoosesATouchpadByNodeOrName_data() {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QStringList>("nodes");
        QTest::newRow("the first without a choice") << "" << QStringList{"event3", "event7"};
        QTest::newRow("by node") << "event7" << QStringList{"event7"};
        QTest::newRow("by path") << "/dev/input/event3" << QStringList{"event3"};
        QTest::newRow("by a part of the name, any case") << "synaptics" << QStringList{"event7"};
        QTest::newRow("a part of the name with a slash") << "SynPS/2" << QStringList{"event7"};
        // The choice fits the name of event1, but a choice only narrows down the touchpads and
        // cannot turn another device into one.
        QTest::newRow("a keyboard is no touchpad") << "keyboard" << QStringList{};
    }

    void ChoosesATouchpadByNodeOrName() {
        QFETCH(QString, choice);
        QFETCH(QStringList, nodes);
        QTemporaryDir root;
        const auto write = [](const QString& path, const QString& text) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(text.toUtf8() + "\n");
        };
        // The fields are node, name, key mask and axis mask. Axis mask 3 is bits 0 and 1, ABS_X
        // and ABS_Y.
        const QStringList devices{
            "event1:AT Translated Set 2 keyboard:0 0 0 0 0 fffffffffffffffe:0",
            "event3:ELAN0501:01 04F3:3060 Touchpad:e520 10000 0 0 0 0:3",
            "event7:SynPS/2 Synaptics TouchPad:e520 10000 0 0 0 0:3"};
        for (const QString& device : devices) {
            const QStringList parts = device.split(':');
            // The name may hold colons: node, name..., keys, axes.
            const QString node = parts.first();
            // The name of event3 splits into three pieces, which makes six parts: mid(1, 3) takes
            // the three and join puts the colons back. This is why the masks are read from the end
            // of the list.
            const QString name = parts.mid(1, parts.size() - 3).join(':');
            const QString sysfs = root.filePath("sys/" + node + "/device");
            QDir().mkpath(sysfs + "/capabilities");
            QDir().mkpath(root.filePath("dev"));
            write(sysfs + "/name", name);
            write(sysfs + "/capabilities/key", parts[parts.size() - 2]);
            write(sysfs + "/capabilities/abs", parts.last());
            write(sysfs + "/properties", "0");
            // No node here answers evdev requests, so listing the candidates has to work without
            // asking the node anything.
            write(root.filePath("dev/" + node), "not an evdev device");
        }
        TTouchpadDiscovery discovery;
        discovery.SetInputPaths(root.filePath("dev"), root.filePath("sys"));
        discovery.SetChoice(choice);
        QCOMPARE(discovery.Candidates(), nodes);
        // A touchpad that went away is looked for by its exact name, within the choice.
        discovery.SetExactName("SynPS/2 Synaptics TouchPad");
        QCOMPARE(discovery.Candidates(),
                 nodes.contains("event7") ? QStringList{"event7"} : QStringList{});
        discovery.SetExactName({});
        // Only a choice that matches nothing is opened. The nodes of the other rows are plain text
        // files, so Open would fail there for another reason. The message lists the touchpads
        // there are, without the keyboard.
        if (nodes.isEmpty())
            QCOMPARE(ErrorOf([&] { discovery.Open(); }),
                     "No touchpad matches HALUMO_TOUCHPAD=" + choice +
                         "; there are event3 \"ELAN0501:01 04F3:3060 Touchpad\", event7 "
                         "\"SynPS/2 Synaptics TouchPad\"");
    }

    // A live device and its recording describe it alike: the recording's description, given to
    // libevdev as a device of its own, comes back the same from the one place that asks libevdev.
    void DescribesALiveDeviceAsItsRecording_data() {
        QTest::addColumn<QString>("file");
        for (const QString& file : QDir(DataFile("")).entryList({"*.evemu", "*.yml"}))
            QTest::newRow(qPrintable(file)) << file;
    }

    void DescribesALiveDeviceAsItsRecording() {
        QFETCH(QString, file);
        const TInputDescription recorded = LoadRecording(file).Device;
        // libevdev_new gives a device with no file behind it, to be filled by hand. A failing
        // QCOMPARE returns from the middle of the test, so the deleter has to free it.
        const std::unique_ptr<libevdev, void (*)(libevdev*)> device(libevdev_new(), libevdev_free);
        libevdev_set_name(device.get(), recorded.Name.c_str());
        libevdev_set_id_bustype(device.get(), recorded.Bus);
        libevdev_set_id_vendor(device.get(), recorded.Vendor);
        libevdev_set_id_product(device.get(), recorded.Product);
        libevdev_set_id_version(device.get(), recorded.Version);
        for (unsigned property = 0; property < INPUT_PROP_CNT; ++property)
            if (recorded.Properties.test(property))
                QCOMPARE(libevdev_enable_property(device.get(), property), 0);
        for (unsigned code = 0; code < KEY_CNT; ++code)
            if (recorded.Keys.test(code))
                QCOMPARE(libevdev_enable_event_code(device.get(), EV_KEY, code, nullptr), 0);
        for (unsigned code = 0; code < ABS_CNT; ++code) {
            if (!recorded.Axes.test(code))
                continue;
            const TInputAbsInfo& abs = recorded.Abs[code];
            // libevdev enables an axis only together with its input_absinfo, while a key takes a
            // null pointer. The first field is the current value, which plays no part in the
            // comparison.
            const input_absinfo info{0,        abs.Minimum, abs.Maximum,
                                     abs.Fuzz, abs.Flat,    abs.Resolution};
            QCOMPARE(libevdev_enable_event_code(device.get(), EV_ABS, code, &info), 0);
        }

        const TInputDescription live = DescriptionOf(device.get());
        QCOMPARE(live.Name, recorded.Name);
        QCOMPARE(live.Bus, recorded.Bus);
        QCOMPARE(live.Vendor, recorded.Vendor);
        QCOMPARE(live.Product, recorded.Product);
        QCOMPARE(live.Version, recorded.Version);
        QCOMPARE(live.Properties, recorded.Properties);
        QCOMPARE(live.Keys, recorded.Keys);
        QCOMPARE(live.Axes, recorded.Axes);
        // Codes with no axis are compared too, so DescriptionOf must leave their ranges just as
        // the recording reader does.
        for (unsigned code = 0; code < ABS_CNT; ++code) {
            const TInputAbsInfo& a = live.Abs[code];
            const TInputAbsInfo& b = recorded.Abs[code];
            QVERIFY2(a.Minimum == b.Minimum && a.Maximum == b.Maximum && a.Fuzz == b.Fuzz &&
                         a.Flat == b.Flat && a.Resolution == b.Resolution,
                     qPrintable(QString("axis %1").arg(code)));
        }
        QVERIFY(IsTouchpad(live));
    }

    void FindsNoTouchpad_data() {
        QTest::addColumn<QStringList>("devices"); // node name: key mask, abs mask, properties
        QTest::addColumn<QString>("error");
        QTest::newRow("no input devices") << QStringList{} << "No touchpad found";
        // The touchscreen has the key and axis masks of the touchpad in the rows below. Only its
        // properties differ: 2 is bit 1, INPUT_PROP_DIRECT, and that is enough to turn it down.
        QTest::newRow("keyboard and touchscreen only")
            << QStringList{"event0:0 0 0 0 0 fffffffffffffffe:0:0", "event3:e520 10000 0 0 0 0:3:2"}
            << "No touchpad found";
        // The node is a text file, so it opens but refuses the evdev request with ENOTTY. As sysfs
        // does show a touchpad, the error must say why it cannot be read, not that there is none.
        QTest::newRow("a touchpad node that is no evdev device")
            << QStringList{"event0:0 0 0 0 0 fffffffffffffffe:0:0",
                           "event11:e520 10000 0 0 0 0:3:0"}
            << QString("The touchpad cannot be read: ") + std::strerror(ENOTTY);
        // The fifth field marks a node whose permissions are taken away. The whole message is
        // compared, so a new wording or rules file name has to be entered here too.
        QTest::newRow("a touchpad the user may not read")
            << QStringList{"event2:e520 10000 0 0 0 0:3:0:unreadable"}
            << "The touchpad cannot be read: the user at the seat needs access to it. "
               "Installing Halumo's package gives it, for touchpads only, through a udev rule. "
               "Without the package, run in Halumo's source folder\nsudo cp "
               "data/70-halumo-touchpad.rules /etc/udev/rules.d/\nsudo udevadm trigger "
               "--subsystem-match=input --action=change\n(The 'input' group would also give "
               "access, but lets every "
               "program you run read every keyboard.)";
    }

    void FindsNoTouchpad() {
        QFETCH(QStringList, devices);
        QFETCH(QString, error);
        QTemporaryDir root;
        QDir(root.path()).mkpath("dev");
        QDir(root.path()).mkpath("sys");
        for (const QString& device : devices) {
            const QStringList parts = device.split(':');
            const QString sysfs = root.filePath("sys/" + parts[0] + "/device");
            QDir().mkpath(sysfs + "/capabilities");
            const auto write = [](const QString& path, const QString& text) {
                QFile file(path);
                QVERIFY(file.open(QIODevice::WriteOnly));
                file.write(text.toUtf8() + "\n");
            };
            write(sysfs + "/capabilities/key", parts[1]);
            write(sysfs + "/capabilities/abs", parts[2]);
            write(sysfs + "/properties", parts[3]);
            const QString node = root.filePath("dev/" + parts[0]);
            write(node, "not an evdev device");
            if (parts.size() > 4) {
                // Root may open a file whatever its permission bits, so the refusal cannot be
                // produced.
                if (::geteuid() == 0)
                    QSKIP("root reads every node");
                // The empty set takes read access from the owner too. Opening then fails before
                // the content of the file counts, which keeps this row apart from the one with
                // ENOTTY.
                QFile::setPermissions(node, QFileDevice::Permissions{});
            }
        }
        TEvdevTouchpad device;
        device.SetInputPaths(root.filePath("dev"), root.filePath("sys"));
        QCOMPARE(ErrorOf([&] { device.Open(); }), error);
    }
};

QTEST_MAIN(TTouchpadDiscoveryTest)
#include "test_touchpad_discovery.moc"
