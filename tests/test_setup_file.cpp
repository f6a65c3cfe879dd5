/*
 * Checks the text form of a TSetup and how that text is loaded from and saved to files. Most tests
 * send a set-up through FormatSetup and ParseSetup, or a raw text through ParseSetup alone, and
 * compare the outcome with an expected TSetup or with the exact message of an ESetupFile. The file
 * tests do the same through SaveSetupFile and LoadSetupFile, then look at what is left in the
 * folder. Tests that write make their own temporary folder or small disk, so no test depends on
 * what another one left behind.
 */
#include "fixtures/SetupSamples.h"
#include "setup/SetupFile.h"
#include "setup/SetupFormat.h"
#include "support/SmallDisk.h"

#include <QTemporaryDir>
#include <QtTest>

#include <fstream>
#include <sys/stat.h>

namespace {

// Every key changed, sending to a device the tests know.
TSetup Changed() {
    return EveryKeyChanged("JACK: FluidSynth:midi_00");
}

// Turns the exception into its message. A text that parses gives "no error", which matches no
// expected message, so a text accepted by mistake fails the caller's comparison and shows up
// readably. Only ESetupFile is caught; another exception type escapes the helper.
std::string ErrorOf(std::string_view text) {
    try {
        ParseSetup(text);
    } catch (const ESetupFile& e) {
        return e.what();
    }
    return "no error";
}

// Gives the raw bytes, in binary mode, so that two states of a file can be compared exactly. A
// file that cannot be opened gives an empty string, so a lost file differs from the non-empty text
// read before.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The counterpart of ErrorOf for saving: the message of the failed save, or "no error" when the
// save went through.
std::string SaveError(const std::string& path, const TSetup& setup) {
    try {
        SaveSetupFile(path, setup);
    } catch (const ESetupFile& e) {
        return e.what();
    }
    return "no error";
}

std::string WriteFile(const QTemporaryDir& dir, const char* name, std::string_view text) {
    const std::string path = dir.filePath(name).toStdString();
    // The stream is a temporary, destroyed at the end of this statement. That flushes and closes
    // the file before the path goes back to the caller, who may load it at once. Binary mode keeps
    // line ends as given.
    std::ofstream(path, std::ios::binary).write(text.data(), std::streamsize(text.size()));
    return path;
}

} // namespace

class TSetupFileTest : public QObject {
    Q_OBJECT
private slots:
    // The defaults are the window's own start: X pitch wheel, Y controller 1, Z velocity, all on
    // channel 1, and the fixed notes 42..90.
    void DefaultsAreTheWindowsStart() {
        const TSetup s;
        QCOMPARE(s.Device, std::string());
        QVERIFY(s.Enabled && s.Touchpad && s.Relative && s.ZVelocity);
        for (const TAxisSetup* a : {&s.X, &s.Y, &s.Z}) {
            // Channels are counted from 0 in the set-up and from 1 in the text: the 0 here is the
            // Channel=1 of FormatOfTheDefaults.
            QCOMPARE(a->Channel, 0);
            QCOMPARE(a->Controller, 1);
            QVERIFY(!a->Note && !a->Center);
            QCOMPARE(a->Tuning, TAxisTuning());
        }
        // Each axis starts with one job: X bends, Y sends its controller, and Z has neither flag
        // because ZVelocity, checked above, gives it the velocity.
        QVERIFY(s.X.PitchWheel && !s.X.ControlChange);
        QVERIFY(!s.Y.PitchWheel && s.Y.ControlChange);
        QVERIFY(!s.Z.PitchWheel && !s.Z.ControlChange);
        const TAxisTuning t;
        // The lowest note plus the span gives the highest note: 42 + 48 = 90.
        QCOMPARE(t.LowestNote, 42);
        QCOMPARE(t.Span, 48);
        QCOMPARE(t.Scale, TScale::Chromatic);
        QCOMPARE(t.Root, 0);
        QCOMPARE(t.PitchFollowsPad, false);
        QCOMPARE(t.BendRange, 2);
        QCOMPARE(t.Invert, false);
    }

    // The text: the sections and keys a person edits, in this order.
    void FormatOfTheDefaults() {
        // The keys that X and Y have in common. Only the first two differ in the defaults, so they
        // are placeholders: X is filled in with true and false, Y with false and true.
        const std::string axis = "PitchWheel=%1\nControlChange=%2\nCenter=false\nController=1\n"
                                 "LowestNote=42\nSpan=48\nScale=chromatic\nRoot=0\n"
                                 "PitchFollowsPad=false\nBendRange=2\nInvert=false\n";
        // Each axis block ends with its own line end, so the line end after %1 and %2 makes the
        // blank line between sections. Z has Velocity where X and Y have Note, and no scale or
        // bend keys. There is no [MPE] section, as those settings are at their defaults.
        const QString expected =
            QString("; Halumo set-up\n\n[Output]\nDevice=\nEnabled=true\n\n"
                    "[Pad]\nTouchpad=true\nRelative=true\n\n"
                    "[X]\nChannel=1\nNote=false\n%1\n"
                    "[Y]\nChannel=1\nNote=false\n%2\n"
                    "[Z]\nChannel=1\nVelocity=true\nPitchWheel=false\nControlChange=false\n"
                    "Controller=1\nInvert=false\n")
                .arg(QString::fromStdString(axis).arg("true", "false"),
                     QString::fromStdString(axis).arg("false", "true"));
        QCOMPARE(QString::fromStdString(FormatSetup(TSetup())), expected);
    }

    // Written once it differs from the defaults, after the axes.
    void FormatOfSeveralFingers() {
        TSetup s;
        // One changed key is enough to bring out the whole section: the expected text below also
        // lists the seven keys that still have their default values.
        s.Mpe.Enabled = true;
        const std::string text = FormatSetup(s);
        // Cuts off as many characters as the default text has, which leaves just the added
        // section. This works only while [MPE] comes last and the sections before it keep their
        // length; the round trip below checks that their values are still right.
        QCOMPARE(QString::fromStdString(text.substr(FormatSetup(TSetup()).size())),
                 QString("\n[MPE]\nEnabled=true\nZone=lower\nMembers=15\nBendRange=48\n"
                         "Pitch=absolute\nGlide=0\nTimbre=absolute\nVelocity=pressure\n"));
        // The comparison is made first and its bool is checked, so a failure here says that the
        // set-ups differ but not in which key.
        QCOMPARE(ParseSetup(text) == s, true);
    }

    void RoundTripOfEveryKey() {
        const TSetup changed = Changed();
        // Guards the fixture. If an axis of the changed set-up equalled the defaults, a key lost
        // in the text would be read back as its default and the round trip below would pass
        // without having tested it.
        QVERIFY(!(changed.X == TSetup().X) && !(changed.Y == TSetup().Y) &&
                !(changed.Z == TSetup().Z));
        QCOMPARE(ParseSetup(FormatSetup(changed)) == changed, true);
        QCOMPARE(ParseSetup(FormatSetup(TSetup())) == TSetup(), true);
        // Each key alone: a change to one key comes back, and only that one.
        TSetup one;
        one.X.Tuning.Scale = TScale::MajorPentatonic;
        QCOMPARE(ParseSetup(FormatSetup(one)) == one, true);
        // The cast relies on the scales being numbered from 0 without gaps. X keeps
        // major-pentatonic while Y goes through the scales, so a reader that mixed up the two
        // sections would be noticed whenever they differ.
        for (int i = 0; i < ScaleCount; ++i) {
            one.Y.Tuning.Scale = static_cast<TScale>(i);
            QCOMPARE(ParseSetup(FormatSetup(one)) == one, true);
        }
    }

    // Device names as the MIDI systems give them, and texts that need quotes.
    void DeviceTexts_data() {
        QTest::addColumn<QString>("device");
        // Each name holds something the plain Key=Value form would lose or misread: spaces at the
        // ends, which are trimmed from unquoted values, quotes and backslashes, the signs = ; and
        // #, letters outside ASCII, and a line end, which would otherwise cut the value in two.
        // The name also serves as the row's title.
        for (const char* name : {"ALSA: Halumo out", "JACK: a2j:Midi Through [14] (playback)",
                                 "x=y; #z", " leading and trailing ", "\"quoted\" \\ back",
                                 "Gerät ünïcode", "two\nlines", "tab\there\r"})
            QTest::newRow(name) << QString::fromUtf8(name);
    }
    void DeviceTexts() {
        QFETCH(QString, device);
        TSetup s;
        s.Device = device.toStdString();
        QCOMPARE(QString::fromStdString(ParseSetup(FormatSetup(s)).Device), device);
    }

    void FileRoundTrip() {
        QTemporaryDir dir;
        const std::string path = dir.filePath("band.halumo").toStdString();
        SaveSetupFile(path, Changed());
        QCOMPARE(LoadSetupFile(path) == Changed(), true);
        // Saves the defaults over a file with other contents. Anything of the first text that
        // survived would make the next load differ from TSetup().
        SaveSetupFile(path, TSetup()); // over the old one, whole
        QCOMPARE(LoadSetupFile(path) == TSetup(), true);
        // The set-up must be the only file listed: a visible work file or backup left by either
        // save would be a second entry.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"band.halumo"});
    }

    // What a person may write: keys missing, unknown keys and sections, comments, any case,
    // spaces, Windows line ends, a byte-order mark.
    void LenientReading_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("what"); // which settings differ from the defaults
        // One known section header is enough to make a text a set-up; every missing key keeps its
        // default.
        QTest::newRow("one section, no keys") << QByteArray("[X]\n") << "";
        // Channel=99 would be out of range in a known section, but nothing in an unknown one is
        // checked. Note is no key of [Z], as the default text shows, so it is passed over in the
        // same way.
        QTest::newRow("unknown keys and sections")
            << QByteArray("[Output]\nColour=blue\n[Mixer]\nChannel=99\n[Z]\nNote=true\n") << "";
        QTest::newRow("comments, spaces, case")
            << QByteArray("# mine\n; also\n [ x ] \n  channel = 5 \nSCALE=Blues\n") << "x";
        QTest::newRow("Windows line ends and a byte-order mark")
            << QByteArray("\xEF\xBB\xBF[X]\r\nChannel=5\r\nScale=blues\r\n") << "x";
        QTest::newRow("no line end at the end") << QByteArray("[X]\nChannel=5\nScale=blues") << "x";
        QTest::newRow("signs") << QByteArray("[Y]\nChannel=+2\n") << "y";
        QTest::newRow("several fingers, some keys, any case")
            << QByteArray("[mpe]\nenabled=TRUE\nMembers=4\nZone=Upper\nColour=red\n") << "mpe";
        // An [MPE] header alone is accepted as a set-up too, and it does not turn several fingers
        // on: Enabled stays at its default, false.
        QTest::newRow("several fingers alone") << QByteArray("[MPE]\n") << "";
    }
    void LenientReading() {
        QFETCH(QByteArray, text);
        QFETCH(QString, what);
        // Starts from the defaults and changes only what the row names; an empty name leaves them
        // as they are. The comparison covers the whole set-up, so an ignored key that had an
        // effect somewhere would fail it.
        TSetup expected;
        if (what == "x") {
            // Channel=5 in the text is stored as 4, counted from 0; likewise the +2 of the Y row
            // is stored as 1.
            expected.X.Channel = 4;
            expected.X.Tuning.Scale = TScale::Blues;
        } else if (what == "y") {
            expected.Y.Channel = 1;
        } else if (what == "mpe") {
            expected.Mpe.Enabled = true;
            expected.Mpe.Members = 4;
            expected.Mpe.UpperZone = true;
        }
        QCOMPARE(ParseSetup(text.toStdString()) == expected, true);
    }

    // A damaged or foreign text: the problem, with its line where there is one.
    void BadTexts_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("error");
        const auto row = [](const char* name, QByteArray text, const char* error) {
            QTest::newRow(name) << text << QString(error);
        };
        row("empty", "",
            "not a set-up: it has none of the sections [Output], [Pad], [X], [Y], [Z]");
        row("another program's INI", "[Desktop Entry]\nType=Application\n",
            "not a set-up: it has none of the sections [Output], [Pad], [X], [Y], [Z]");
        // The size is given because the text holds a zero byte. Without it the array would end
        // there and contain just [X], which is a valid set-up.
        row("binary", QByteArray("[X]\0\1\2", 6), "not a set-up: it is not a text file");
        // The bytes FF and FE occur nowhere in valid UTF-8, so this text is refused as a whole,
        // without a line number.
        row("not UTF-8", "[X]\nChannel=\xFF\xFE\n", "not a set-up: it is not a text file");
        row("a line that is neither", "[X]\nthis is not ini\n",
            "line 2: \"this is not ini\" is neither a [Section] nor a Key=Value line");
        row("no key", "[X]\n=5\n", "line 2: \"=5\" is neither a [Section] nor a Key=Value line");
        row("a merge conflict", "[X]\n<<<<<<< HEAD\n",
            "line 2: \"<<<<<<< HEAD\" is neither a [Section] nor a Key=Value line");
        row("an open section", "[X\nNote=true\n",
            "line 1: the section name \"[X\" lacks its closing ]");
        row("a key before any section", "Note=true\n[X]\n",
            "line 1: \"Note=true\" stands before the first [Section]");
        // Keys are compared without regard to case, so note repeats Note. The message names the
        // line of the second one and spells the key as it stands there.
        row("a key twice", "[X]\nNote=true\nnote=false\n", "line 3: [X] note is given twice");
        row("channel 0", "[Z]\nChannel=0\n",
            "line 2: [Z] Channel must be a whole number from 1 to 16, not \"0\"");
        row("channel 17", "[X]\nChannel=17\n",
            "line 2: [X] Channel must be a whole number from 1 to 16, not \"17\"");
        row("channel text", "[Y]\nChannel=one\n",
            "line 2: [Y] Channel must be a whole number from 1 to 16, not \"one\"");
        row("channel empty", "[Y]\nChannel=\n",
            "line 2: [Y] Channel must be a whole number from 1 to 16, not \"\"");
        row("channel 1.5", "[Y]\nChannel=1.5\n",
            "line 2: [Y] Channel must be a whole number from 1 to 16, not \"1.5\"");
        // Twenty digits are more than 64 bits can hold. The number must be reported as out of
        // range, with its digits as written, and must not wrap round to a value that happens to
        // fit.
        row("channel huge", "[Y]\nChannel=99999999999999999999\n",
            "line 2: [Y] Channel must be a whole number from 1 to 16, not "
            "\"99999999999999999999\"");
        // The range ends at 119 because MIDI keeps controllers 120 to 127 for channel mode
        // messages, such as all notes off.
        row("controller 120", "[Z]\nController=120\n",
            "line 2: [Z] Controller must be a whole number from 0 to 119, not \"120\"");
        row("lowest note 128", "[X]\nLowestNote=128\n",
            "line 2: [X] LowestNote must be a whole number from 0 to 127, not \"128\"");
        row("span -12", "[X]\nSpan=-12\n",
            "line 2: [X] Span must be a whole number from 0 to 127, not \"-12\"");
        row("root 12", "[Y]\nRoot=12\n",
            "line 2: [Y] Root must be a whole number from 0 to 11, not \"12\"");
        row("bend range 0", "[X]\nBendRange=0\n",
            "line 2: [X] BendRange must be a whole number from 1 to 48, not \"0\"");
        row("yes for true", "[Output]\nEnabled=yes\n",
            "line 2: [Output] Enabled must be true or false, not \"yes\"");
        row("pad flag", "[Pad]\n\nRelative=1\n",
            "line 3: [Pad] Relative must be true or false, not \"1\"");
        row("members 16", "[MPE]\nMembers=16\n",
            "line 2: [MPE] Members must be a whole number from 1 to 15, not \"16\"");
        // This limit is 96, while the BendRange of an axis, tested above, ends at 48: the same key
        // name has a different range in each section.
        row("bend range 97", "[MPE]\nBendRange=97\n",
            "line 2: [MPE] BendRange must be a whole number from 1 to 96, not \"97\"");
        row("zone middle", "[MPE]\nZone=middle\n",
            "line 2: [MPE] Zone must be one of lower, upper, not \"middle\"");
        // Glide takes one of four fixed values. A number between them is refused, not rounded to
        // the nearest.
        row("glide 100", "[MPE]\nGlide=100\n",
            "line 2: [MPE] Glide must be one of 0, 60, 250, 1000, not \"100\"");
        row("pitch model", "[MPE]\nPitch=relative\n",
            "line 2: [MPE] Pitch must be one of absolute, from-landing, not \"relative\"");
        // Velocity takes either a word or a number. Numbers start at 1, since a MIDI note-on with
        // velocity 0 means note-off.
        row("velocity 0", "[MPE]\nVelocity=0\n",
            "line 2: [MPE] Velocity must be pressure or a whole number from 1 to 127, not \"0\"");
        row("timbre", "[MPE]\nTimbre=up\n",
            "line 2: [MPE] Timbre must be one of absolute, relative, not \"up\"");
        row("unknown scale", "[X]\nScale=dorian\n",
            "line 2: [X] Scale must be one of chromatic, major, minor, major-pentatonic, "
            "minor-pentatonic, blues, not \"dorian\"");
        // A line is quoted in part: enough to find it, never the whole of a long one.
        const QByteArray megabyte(1 << 20, 'x');
        row("a 1 MB line", "[X]\n" + megabyte + "\n",
            "line 2: \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx...\" is neither a [Section] nor a "
            "Key=Value line");
        row("a 1 MB value", "[Y]\nChannel=" + megabyte + "\n",
            "line 2: [Y] Channel must be a whole number from 1 to 16, not "
            "\"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx...\"");
        // The opening bracket belongs to the quoted text and counts towards its 40 characters.
        row("a 1 MB section name", "[" + megabyte,
            "line 1: the section name \"[xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx...\" lacks its "
            "closing ]");
        // The letter takes two bytes in UTF-8, so the line is 100 bytes long and the quoted 40
        // characters are 80 of them. Counting bytes would quote 20 letters, and an odd byte limit
        // would split one. The buffer from qPrintable lives until this call ends, by which time
        // the row has its own QString.
        row("cut between characters, not inside one", "[X]\n" + QByteArray("ü").repeated(50) + "\n",
            qPrintable(QString::fromUtf8("line 2: \"") + QString::fromUtf8("ü").repeated(40) +
                       "...\" is neither a [Section] nor a Key=Value line"));
        // Escape and bell each become a question mark, while the printable [2J between them stays.
        // A message shown in a terminal therefore carries no control sequence from the file.
        row("control characters", "[X]\nChannel=\x1b[2J\x07\n",
            "line 2: [X] Channel must be a whole number from 1 to 16, not \"?[2J?\"");
        // The value is quoted with its own opening quote, which is why two quote marks stand
        // before JACK.
        row("open quote", "[Output]\nDevice=\"JACK: x\n",
            "line 2: [Output] Device has a quoted text that does not end with its closing "
            "quote, not \"\"JACK: x\"");
    }
    void BadTexts() {
        QFETCH(QByteArray, text);
        QFETCH(QString, error);
        // The view is made with the size of the array, so a zero byte does not end the text; the
        // binary row depends on this.
        QCOMPARE(QString::fromStdString(
                     ErrorOf(std::string_view(text.constData(), std::size_t(text.size())))),
                 error);
    }

    // The message of a file names the file.
    void BadFiles() {
        QTemporaryDir dir;
        const std::string damaged = WriteFile(dir, "damaged.halumo", "[X]\nChannel=17\n");
        // 2 << 20 is 2097152 bytes. The text is one long comment line, so it is the length that
        // the expected message gives as the reason.
        const std::string huge = WriteFile(dir, "huge.halumo", std::string(2 << 20, ';'));
        const std::string missing = dir.filePath("missing.halumo").toStdString();
        // Does for loading what SaveError does for saving. The loaded set-up is dropped, as only
        // the message matters here.
        const auto errorOf = [](const std::string& path) -> std::string {
            try {
                LoadSetupFile(path);
            } catch (const ESetupFile& e) {
                return e.what();
            }
            return "no error";
        };
        QCOMPARE(errorOf(damaged), "The set-up \"" + damaged +
                                       "\" cannot be opened: line 2: [X] "
                                       "Channel must be a whole number from 1 to 16, not \"17\"");
        QCOMPARE(errorOf(huge), "The set-up \"" + huge +
                                    "\" cannot be opened: not a set-up: it is 2097152 bytes long");
        // Only the start of the message is compared; the reason after it is left open. If the
        // check fails, the whole message is printed.
        QVERIFY2(errorOf(missing).starts_with("The set-up \"" + missing + "\" cannot be opened: "),
                 errorOf(missing).c_str());
        QVERIFY(errorOf(dir.path().toStdString()).starts_with("The set-up \""));

        try {
            // Saving does not create missing folders; it reports the failure with the full path
            // that was asked for.
            SaveSetupFile(dir.filePath("no/such/folder/x.halumo").toStdString(), TSetup());
            QFAIL("saved into a folder that is not there");
        } catch (const ESetupFile& e) {
            QVERIFY2(std::string(e.what()).starts_with(
                         "The set-up \"" + dir.filePath("no/such/folder/x.halumo").toStdString() +
                         "\" cannot be saved: "),
                     e.what());
        }
    }

    // What is no regular file is refused at once, without waiting for a writer or reading a
    // device that never ends.
    void NoRegularFile_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("problem");
        // Opening a FIFO for reading normally blocks until something opens it for writing, so a
        // plain open would hang the test here.
        QTest::newRow("FIFO without a writer") << "fifo"
                                               << "it is a FIFO, not a file";
        QTest::newRow("endless device") << "/dev/zero"
                                        << "it is a device, not a file";
        // No reason is given, so only the start of the message is checked: a process without a
        // controlling terminal cannot open /dev/tty at all, and one that has a terminal gets that
        // far.
        QTest::newRow("terminal") << "/dev/tty"
                                  << "";
        QTest::newRow("folder") << "folder"
                                << "it is a folder, not a file";
    }
    void NoRegularFile() {
        QFETCH(QString, kind);
        QFETCH(QString, problem);
        QTemporaryDir dir;
        std::string path = kind.toStdString();
        // Only the FIFO and the folder have to be set up. For the other rows the kind is itself
        // the path to load.
        if (kind == "fifo") {
            path = dir.filePath("pipe.halumo").toStdString();
            QCOMPARE(::mkfifo(path.c_str(), 0600), 0);
        } else if (kind == "folder") {
            path = dir.path().toStdString();
        }
        const std::string error = [&path]() -> std::string {
            try {
                LoadSetupFile(path);
            } catch (const ESetupFile& e) {
                return e.what();
            }
            return "no error";
        }();
        const std::string start = "The set-up \"" + path + "\" cannot be opened: ";
        QVERIFY2(error.starts_with(start), error.c_str());
        if (!problem.isEmpty())
            QCOMPARE(QString::fromStdString(error.substr(start.size())), problem);
    }

    // A save that fails anywhere keeps the old set-up as it was, leaves no file of its own
    // behind and names the file and the reason.
    void FailedSaveKeepsTheOldFile_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("reason");
        // The reasons are the system's own texts for a full disk (ENOSPC) and a read-only one
        // (EROFS), in English.
        QTest::newRow("full disk") << "full"
                                   << "No space left on device";
        QTest::newRow("read-only disk") << "read-only"
                                        << "Read-only file system";
    }
    void FailedSaveKeepsTheOldFile() {
        QFETCH(QString, how);
        QFETCH(QString, reason);
        TSmallDisk disk(64);
        // Where such a disk cannot be set up, the test is skipped with the reason instead of
        // failing.
        if (!disk.Failure().empty())
            QSKIP(("no small disk here: " + disk.Failure()).c_str());
        const std::string path = disk.Path() + "/band.halumo";
        // The first save has to come before the disk is filled or made read-only, so that there is
        // an old set-up to keep.
        SaveSetupFile(path, Changed());
        const std::string old = ReadFile(path);
        QCOMPARE(LoadSetupFile(path) == Changed(), true);
        const std::string setUp = how == "full" ? disk.Fill() : disk.MakeReadOnly();
        QVERIFY2(setUp.empty(), setUp.c_str());
        // Listed after the disk was filled, so that a file made by the filling belongs to the
        // state before. The later listing also includes hidden files, so a hidden work file left
        // by the failed save makes the two differ.
        const QStringList before = QDir(QString::fromStdString(disk.Path())).entryList(QDir::Files);

        QCOMPARE(QString::fromStdString(SaveError(path, TSetup())),
                 "The set-up \"" + QString::fromStdString(path) + "\" cannot be saved: " + reason);
        QCOMPARE(ReadFile(path), old);
        QCOMPARE(QDir(QString::fromStdString(disk.Path())).entryList(QDir::Files | QDir::Hidden),
                 before);
        // A new file on the same disk fails the same way and is not left half-written.
        const std::string fresh = disk.Path() + "/new.halumo";
        // There is no old file to fall back on in this case, so after the failure nothing may
        // exist under the new name.
        QVERIFY(QString::fromStdString(SaveError(fresh, TSetup())).endsWith(reason));
        QVERIFY(!QFile::exists(QString::fromStdString(fresh)));
    }

    // A link is followed: the file behind it gets the new set-up, the link stays a link; a
    // replaced file keeps its permissions.
    void SaveThroughALinkKeepsTheLink() {
        QTemporaryDir dir;
        const std::string real = WriteFile(dir, "real.halumo", FormatSetup(TSetup()));
        // Narrows the file to reading and writing by its owner, so that a replacement made with
        // broader default permissions would be noticed below.
        QFile::setPermissions(QString::fromStdString(real), QFile::ReadOwner | QFile::WriteOwner);
        const std::string link = dir.filePath("link.halumo").toStdString();
        QVERIFY(QFile::link(QString::fromStdString(real), QString::fromStdString(link)));
        SaveSetupFile(link, Changed());
        // Moving a finished file onto the link's own path would have put a regular file in its
        // place; this check and the load through the real path catch that.
        QVERIFY(QFileInfo(QString::fromStdString(link)).isSymLink());
        QCOMPARE(LoadSetupFile(real) == Changed(), true);
        // Qt reports the rights of the current user beside those of the owner. The test runs as
        // the owner, so the two bits set above come back as four.
        QCOMPARE(QFile::permissions(QString::fromStdString(real)),
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
                 QStringList({"link.halumo", "real.halumo"}));
    }
};

// Runs with a core application only, so these tests need no display.
QTEST_GUILESS_MAIN(TSetupFileTest)
#include "test_setup_file.moc"
