// The lines of the MIDI device list: how other programs' port names become the names the user
// picks from, and how each look at a MIDI system is taken into the list without an id ever
// changing its port.

#include "platform/linux/midi/MidiDeviceList.h"
#include "platform/linux/midi/MidiPortNames.h"
#include "ports/MidiOutService.h"

#include <QtTest>

#include <string>
#include <vector>

// Feeds literal port names and looks to the free functions that build the device list and compares
// the results with expected values. The tests climb from strings to the list: fitting and
// numbering one name, recognising own clients and splitting ALSA names, turning a system's ports
// into lines, and last merging those lines into a TMidiDeviceList. Strings and whole vectors
// travel through QTest's data tables, hence the metatypes here, and the line vectors get their own
// toString for failure messages. The slots share no state; only within a merge test without a
// table does each look build on the one before.
Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(std::vector<std::string>)
Q_DECLARE_METATYPE(std::vector<TFoundPort>)
Q_DECLARE_METATYPE(std::vector<TMidiDevice>)

namespace {

using TNames = std::vector<std::string>;

// Joins all lines into one text, such as "Synth:in = JACK: Synth:in". The result has to be a
// qstrdup copy: the qPrintable buffer dies with the return statement, and QTest frees the text
// with delete[].
char* Text(const std::vector<TFoundPort>& lines) {
    QStringList texts;
    for (const TFoundPort& line : lines)
        texts << QString::fromStdString(line.PortName + " = " + line.Name);
    return qstrdup(qPrintable(texts.join(" | ")));
}

// A present line reads "jack Synth:in 'JACK: Synth:in'", and one whose port went has " gone" after
// it. An own line shows "own" where the others show their port name.
char* Text(const std::vector<TMidiDevice>& devices) {
    QStringList texts;
    for (const TMidiDevice& d : devices)
        texts << QString::fromStdString((d.System == msJack ? "jack " : "alsa ") +
                                        (d.Own ? std::string("own ") : d.PortName + " ") + "'" +
                                        d.Name + "'" + (d.Present ? "" : " gone"));
    return qstrdup(qPrintable(texts.join(" | ")));
}

// An empty port name is what makes the line an own one, so the two can't disagree in an expected
// list.
TMidiDevice Line(TMidiSystem system, const std::string& portName, const std::string& name,
                 bool present = true) {
    return {system, portName.empty(), portName, name, present};
}

// A look at a system that is there, giving no name for the own port; the own line then carries the
// system's fixed name, as AlsaOwnName in the last test.
TMidiSystemLook Look(std::vector<TFoundPort> ports) {
    return {true, true, std::move(ports), {}};
}

} // namespace

namespace QTest {
// These specialisations have to be declared before the first QCOMPARE of their types. Without them
// a failed comparison would say that two vectors differ, but not show the lines.
template <> char* toString(const std::vector<TFoundPort>& lines) {
    return Text(lines);
}
template <> char* toString(const std::vector<TMidiDevice>& devices) {
    return Text(devices);
}
} // namespace QTest

// QTest runs a slot once for each row that the slot of the same name with _data adds. Many slots
// are named after the function they test, so the calls need the leading "::"; without it the name
// would find the slot itself.
class TMidiPortNamesTest : public QObject {
    Q_OBJECT

private slots:
    // A name that does not fit the field keeps its start and its end, never half a character.
    void FitName_data() {
        QTest::addColumn<std::string>("prefix");
        QTest::addColumn<std::string>("body");
        QTest::addColumn<std::string>("fitted");
        QTest::newRow("short") << std::string("JACK: ") << std::string("Synth:in")
                               << std::string("JACK: Synth:in");
        // The prefix counts towards the field: 6 bytes and 26 letters make 32, and the name stays
        // whole.
        QTest::newRow("exactly the field")
            << std::string("JACK: ") << std::string("abcdefghijklmnopqrstuvwxyz")
            << std::string("JACK: abcdefghijklmnopqrstuvwxyz");
        // 33 bytes are one too many, yet two letters go, "m" and "n", because the tilde takes a
        // byte itself. After the prefix come 12 bytes of the start, the tilde and 13 bytes of the
        // end: 6 + 12 + 1 + 13 = 32.
        QTest::newRow("one byte over")
            << std::string("JACK: ") << std::string("abcdefghijklmnopqrstuvwxyz0")
            << std::string("JACK: abcdefghijkl~opqrstuvwxyz0");
        QTest::newRow("a2j port keeps its number at the end")
            << std::string("JACK: ")
            << std::string("a2j:Midi Through [14] (playback): Midi Through Port-0")
            << std::string("JACK: a2j:Midi Thr~hrough Port-0");
        // 14 characters of two bytes and the prefix make 34 bytes. The 12 bytes of the start hold
        // six characters, but 13 bytes of the end would begin inside one, so six are kept there
        // too and the result is 31 bytes, one short of the field.
        QTest::newRow("two-byte characters are not split")
            << std::string("ALSA: ")
            << std::string("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
                           "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
                           "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9")
            << std::string("ALSA: \xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9~"
                           "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9");
    }
    void FitName() {
        QFETCH(std::string, prefix);
        QFETCH(std::string, body);
        QFETCH(std::string, fitted);
        const std::string result = ::FitName(prefix, body);
        QCOMPARE(result, fitted);
        QVERIFY(result.size() <= std::size_t{MidiDeviceNameLength});
        // Decoding puts a replacement character where a UTF-8 sequence is broken, so a name cut
        // inside a character would not come back from the round trip with the same bytes.
        QVERIFY(QString::fromUtf8(result.data(), static_cast<qsizetype>(result.size()))
                    .toUtf8()
                    .toStdString() == result);
    }

    // The first line with a name keeps it bare, so numbering starts at 2 and goes on past numbers
    // that are taken.
    void DistinctName_data() {
        QTest::addColumn<std::string>("name");
        QTest::addColumn<TNames>("taken");
        QTest::addColumn<std::string>("distinct");
        QTest::newRow("free") << std::string("JACK: A:in") << TNames{"JACK: B:in"}
                              << std::string("JACK: A:in");
        QTest::newRow("taken once")
            << std::string("JACK: A:in") << TNames{"JACK: A:in"} << std::string("JACK: A:in #2");
        QTest::newRow("taken twice")
            << std::string("JACK: A:in") << TNames{"JACK: A:in", "JACK: A:in #2"}
            << std::string("JACK: A:in #3");
        // The name fills all 32 bytes already. The three bytes of " #2" replace its last three, "r
        // 1", since simply appending them would make 35.
        QTest::newRow("full field makes room for the number")
            << std::string("JACK: Very Long So~port number 1")
            << TNames{"JACK: Very Long So~port number 1"}
            << std::string("JACK: Very Long So~port numbe #2");
    }
    void DistinctName() {
        QFETCH(std::string, name);
        QFETCH(TNames, taken);
        QFETCH(std::string, distinct);
        QCOMPARE(::DistinctName(name, taken), distinct);
    }

    // Only the bare name, or the name with a hyphen and digits as JACK gives it to a second
    // client, counts as own. Matching the start alone would hide other programs' ports from the
    // user, as the bridge row shows.
    void IsOwnJackClient_data() {
        QTest::addColumn<std::string>("client");
        QTest::addColumn<bool>("own");
        QTest::newRow("Halumo") << std::string("Halumo") << true;
        QTest::newRow("Halumo-01, the name taken") << std::string("Halumo-01") << true;
        QTest::newRow("Halumo-, no number") << std::string("Halumo-") << false;
        QTest::newRow("Halumo-bridge") << std::string("Halumo-bridge") << false;
        QTest::newRow("HalumoX") << std::string("HalumoX") << false;
        QTest::newRow("fluidsynth") << std::string("fluidsynth") << false;
    }
    void IsOwnJackClient() {
        QFETCH(std::string, client);
        QFETCH(bool, own);
        QCOMPARE(::IsOwnJackClient(client), own);
    }

    // The first port has no number; later ones carry theirs after a hyphen.
    void DevicePortNameOf() {
        QCOMPARE(::DevicePortNameOf(1), std::string("device"));
        QCOMPARE(::DevicePortNameOf(3), std::string("device-3"));
    }

    // A line holds two names: PortName stays exactly as the system gave it, while Name is prefixed
    // and shortened for display. Two long ports may look alike once shortened, so only PortName
    // can tell which port a line means.
    void JackDeviceLines_data() {
        QTest::addColumn<TNames>("ports");
        QTest::addColumn<std::vector<TFoundPort>>("lines");
        QTest::newRow("none") << TNames{} << std::vector<TFoundPort>{};
        QTest::newRow("Halumo's own clients left out")
            << TNames{"Halumo:device", "fluidsynth-midi:midi_00", "Halumo-02:out"}
            << std::vector<TFoundPort>{
                   {"fluidsynth-midi:midi_00", "JACK: fluidsynth-midi:midi_00"}};
        QTest::newRow("long name fitted, full name kept")
            << TNames{"a2j:Midi Through [14] (playback): Midi Through Port-0"}
            << std::vector<TFoundPort>{{"a2j:Midi Through [14] (playback): Midi Through Port-0",
                                        "JACK: a2j:Midi Thr~hrough Port-0"}};
    }
    void JackDeviceLines() {
        QFETCH(TNames, ports);
        QFETCH(std::vector<TFoundPort>, lines);
        QCOMPARE(::JackDeviceLines(ports), lines);
    }

    void SplitAlsaPortName_data() {
        QTest::addColumn<std::string>("fullName");
        QTest::addColumn<std::string>("client");
        QTest::addColumn<std::string>("port");
        QTest::addColumn<std::string>("address");
        // The client ends at the first colon and the address is what follows the last space. The
        // "(1234:0)" inside the port name has the shape of an address too, but stays part of the
        // port.
        QTest::newRow("RtMidi's form")
            << std::string("FLUID Synth (1234):Synth input port "
                           "(1234:0) 129:0")
            << std::string("FLUID Synth (1234)") << std::string("Synth input port (1234:0)")
            << std::string("129:0");
        QTest::newRow("no port") << std::string("Client 20:0") << std::string("Client")
                                 << std::string() << std::string("20:0");
        QTest::newRow("no address") << std::string("Client:Port") << std::string("Client")
                                    << std::string("Port") << std::string();
    }
    void SplitAlsaPortName() {
        QFETCH(std::string, fullName);
        QFETCH(std::string, client);
        QFETCH(std::string, port);
        QFETCH(std::string, address);
        const TAlsaPortName split = ::SplitAlsaPortName(fullName);
        QCOMPARE(split.Client, client);
        QCOMPARE(split.Port, port);
        QCOMPARE(split.Address, address);
        // The client number is the address up to its colon, "129" for "129:0". For the row without
        // an address both sides are empty.
        QCOMPARE(AlsaClientNumber(split.Address), address.substr(0, address.find(':')));
    }

    // The display name is the shortest one that still tells a client's ports apart, while the full
    // name with its address stays in PortName.
    void AlsaDeviceLines_data() {
        QTest::addColumn<TNames>("ports");
        QTest::addColumn<std::vector<TFoundPort>>("lines");
        const std::string fluid = "FLUID Synth (1234):Synth input port (1234:0) 129:0";
        const std::string umOne1 = "UM-ONE:UM-ONE MIDI 1 24:0";
        const std::string umOne2 = "UM-ONE:UM-ONE MIDI 2 24:1";
        const std::string through1 = "Midi Through:Port-0 14:0";
        const std::string through2 = "Midi Through:Port-1 14:1";
        QTest::newRow("a client with one port: its name")
            << TNames{fluid} << std::vector<TFoundPort>{{fluid, "ALSA: FLUID Synth (1234)"}};
        // Both ports belong to client 24, so the client's name alone would not do. The port names
        // already begin with it, and putting it in front again would only use up the field.
        QTest::newRow("port names that carry the client's")
            << TNames{umOne1, umOne2}
            << std::vector<TFoundPort>{{umOne1, "ALSA: UM-ONE MIDI 1"},
                                       {umOne2, "ALSA: UM-ONE MIDI 2"}};
        // "Port-0" alone would not say whose port it is, so the client's name goes in front.
        QTest::newRow("client and port")
            << TNames{through1, through2}
            << std::vector<TFoundPort>{{through1, "ALSA: Midi Through:Port-0"},
                                       {through2, "ALSA: Midi Through:Port-1"}};
        QTest::newRow("Halumo's own and unnamed ports left out")
            << TNames{"Halumo:out 128:0", "", fluid}
            << std::vector<TFoundPort>{{fluid, "ALSA: FLUID Synth (1234)"}};
    }
    void AlsaDeviceLines() {
        QFETCH(TNames, ports);
        QFETCH(std::vector<TFoundPort>, lines);
        QCOMPARE(::AlsaDeviceLines(ports), lines);
    }

    // Looks at the systems, one after another, taken into the list: a line keeps its place for
    // good, whatever comes and goes.
    void MergeLook_data() {
        QTest::addColumn<std::vector<TMidiDevice>>("before");
        // The system travels as an int because TMidiSystem is not declared as a metatype here; the
        // test casts it back.
        QTest::addColumn<int>("system");
        QTest::addColumn<bool>("present");
        QTest::addColumn<std::vector<TFoundPort>>("ports");
        QTest::addColumn<std::vector<TMidiDevice>>("after");
        QTest::addColumn<bool>("changed");
        const TMidiDevice jackOwn = Line(msJack, "", JackOwnName);
        const TMidiDevice alsaOwn = Line(msAlsa, "", AlsaOwnName);
        const TMidiDevice synth = Line(msJack, "Synth:in", "JACK: Synth:in");
        const TMidiDevice other = Line(msJack, "Other:in", "JACK: Other:in");
        // Takes its line by value, so the shared synth and jackOwn stay present for the other
        // rows.
        const auto gone = [](TMidiDevice d) {
            d.Present = false;
            return d;
        };
        using TLines = std::vector<TMidiDevice>;
        using TPorts = std::vector<TFoundPort>;

        QTest::newRow("first look: own port first, then the others")
            << TLines{} << int(msJack) << true << TPorts{{"Synth:in", "JACK: Synth:in"}}
            << TLines{jackOwn, synth} << true;
        QTest::newRow("the same again: nothing changes")
            << TLines{jackOwn, synth} << int(msJack) << true
            << TPorts{{"Synth:in", "JACK: Synth:in"}} << TLines{jackOwn, synth} << false;
        // The new port comes first in the look but still lands behind the existing lines. Taking
        // over the look's order would move Synth:in to another place.
        QTest::newRow("a new port goes at the end")
            << TLines{jackOwn, synth} << int(msJack) << true
            << TPorts{{"Other:in", "JACK: Other:in"}, {"Synth:in", "JACK: Synth:in"}}
            << TLines{jackOwn, synth, other} << true;
        QTest::newRow("a port that went keeps its line, marked gone")
            << TLines{jackOwn, synth, other} << int(msJack) << true
            << TPorts{{"Other:in", "JACK: Other:in"}} << TLines{jackOwn, gone(synth), other}
            << true;
        QTest::newRow("back under its name: the same line")
            << TLines{jackOwn, gone(synth), other} << int(msJack) << true
            << TPorts{{"Synth:in", "JACK: Synth:in"}, {"Other:in", "JACK: Other:in"}}
            << TLines{jackOwn, synth, other} << true;
        QTest::newRow("the server goes: every line of it gone, the other system's kept")
            << TLines{alsaOwn, jackOwn, synth} << int(msJack) << false << TPorts{}
            << TLines{alsaOwn, gone(jackOwn), gone(synth)} << true;
        // The trailing space makes this a different port with the same display name. Lines are
        // matched by PortName, so it gets a line of its own, and only its Name is numbered.
        QTest::newRow("a name that a line has already gets a number")
            << TLines{jackOwn, synth} << int(msJack) << true
            << TPorts{{"Synth:in", "JACK: Synth:in"}, {"Synth:in ", "JACK: Synth:in"}}
            << TLines{jackOwn, synth, Line(msJack, "Synth:in ", "JACK: Synth:in #2")} << true;
    }
    void MergeLook() {
        QFETCH(std::vector<TMidiDevice>, before);
        QFETCH(int, system);
        QFETCH(bool, present);
        QFETCH(std::vector<TFoundPort>, ports);
        QFETCH(std::vector<TMidiDevice>, after);
        QFETCH(bool, changed);
        TMidiDeviceList list;
        list.Devices = before;
        // MergeLook also reports a change when a system's availability flips. The list must
        // therefore start with each system available if one of its lines is present, or the row
        // with the same look again would count as a change.
        for (const TMidiDevice& d : before)
            list.Available[d.System] = list.Available[d.System] || d.Present;
        const auto s = static_cast<TMidiSystem>(system);
        QCOMPARE(::MergeLook(list, s, {present, present, ports, {}}), changed);
        QCOMPARE(list.Devices, after);
        QCOMPARE(list.Available[s], present);
    }

    // The own JACK line names the port this instance has: a second instance's is "Halumo-01:out",
    // and the line follows when the server comes back with another name for it.
    void OwnLineNamesTheInstancesPort() {
        TMidiDeviceList list;
        TMidiSystemLook look{true, true, {{"Synth:in", "JACK: Synth:in"}}, "Halumo-01:out"};
        QVERIFY(::MergeLook(list, msJack, look));
        const TMidiDevice synth = Line(msJack, "Synth:in", "JACK: Synth:in");
        QCOMPARE(list.Devices,
                 (std::vector<TMidiDevice>{Line(msJack, "", "JACK: Halumo-01:out"), synth}));
        // The same look a second time changes nothing, so the name given for the own port must not
        // count as new each time.
        QVERIFY(!::MergeLook(list, msJack, look));
        QVERIFY(::MergeLook(list, msJack, {false, false, {}, {}})); // the server goes
        // The own line is found again although its name differs: it is renamed and present in its
        // old first place, and no second own line appears.
        look.OwnPortName = "Halumo:out";
        QVERIFY(::MergeLook(list, msJack, look)); // and comes back, the first instance gone
        QCOMPARE(list.Devices,
                 (std::vector<TMidiDevice>{Line(msJack, "", "JACK: Halumo:out"), synth}));
    }

    // The system's coming and going is news even when no line changes.
    void SystemComingIsAChange() {
        TMidiDeviceList list;
        // This look has no ports, but the list still gains the own line.
        QVERIFY(::MergeLook(list, msAlsa, Look({})));
        QVERIFY(list.Available[msAlsa]);
        QVERIFY(!::MergeLook(list, msAlsa, Look({})));
        // Only the first flag, the system's presence, is off here. With the second still on, the
        // own line stays present, as the comparison below expects; in the JACK test above both are
        // off.
        QVERIFY(::MergeLook(list, msAlsa, {false, true, {}, {}}));
        QCOMPARE(list.Devices, (std::vector<TMidiDevice>{Line(msAlsa, "", AlsaOwnName)}));
    }
};

// Runs the slots under a QCoreApplication, so no display is needed. The .moc include has to follow
// the class, because a Q_OBJECT class defined in a source file gets its meta-object code from
// there.
QTEST_GUILESS_MAIN(TMidiPortNamesTest)
#include "test_midi_port_names.moc"
