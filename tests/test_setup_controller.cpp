#include "app/AxisOptionsForm.h"
#include "app/MainForm.h"
#include "app/SetupController.h"
#include "fixtures/FakeWindow.h"
#include "fixtures/SetupSamples.h"
#include "midi/MidiOutput.h"
#include "setup/SetupFile.h"
#include "support/SmallDisk.h"
#include "view/PadImage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The window on fakes with its set-up controller; file choices are scripted and recorded.
struct THarness : TFakeWindow {
    QStringList Asked;   // "save SUGGESTION" / "open SUGGESTION"
    QStringList Answers; // the file names the user picks, in order; none left: cancel
    TSetupController* Setups = nullptr;

    explicit THarness(std::function<void(TFakeWindow&)> configure = {})
        : TFakeWindow([&configure](TFakeWindow& w) {
              w.Midi->Devices = {"ALSA: Halumo out", "JACK: FluidSynth:midi_00", "JACK: Other:in"};
              if (configure)
                  configure(w);
          }) {
        Setups = new TSetupController(*Form);
        Setups->ChooseFile = [this](bool save, const QString& suggestion) {
            Asked << QString(save ? "save " : "open ") + suggestion;
            return Answers.isEmpty() ? QString() : Answers.takeFirst();
        };
    }

    // A key as the user types it: shortcuts need the window shown and active.
    void Key(Qt::Key key, Qt::KeyboardModifiers modifiers) {
        if (!Form->isActiveWindow()) {
            Form->show();
            Form->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(Form.get()));
        }
        QTest::keyClick(Form.get(), key, modifiers);
    }

    // A press, a drag and a release on the pad at columns (0..400), mid-height.
    void Play(std::initializer_list<int> columns) {
        TMainForm& f = *Form;
        bool first = true;
        for (int column : columns) {
            f.PlayPad(first ? pePress : peDrag, {column / 400.0, 0.5, 1});
            first = false;
        }
        f.PlayPad(peRelease, f.Position());
    }
};

std::string Write(const QTemporaryDir& dir, const char* name, const std::string& text) {
    const std::string path = dir.filePath(name).toStdString();
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

std::string Read(const QString& path) {
    std::ifstream in(path.toStdString(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every key changed, sending to a device the tests know.
TSetup Changed() {
    return EveryKeyChanged("JACK: Other:in");
}

} // namespace

class TSetupControllerTest : public QObject {
    Q_OBJECT
private slots:
    // With nothing opened and nothing changed, the window is the one it always was.
    void UntouchedWindowIsUnchanged() {
        THarness h;
        TMainForm& f = *h.Form;
        QCOMPARE(f.windowTitle(), QString("Halumo"));
        QCOMPARE(h.Form->MoreButton->text(), QString::fromUtf8("More…"));
        QCOMPARE(h.Form->MoreButton->geometry(), QRect(464, 397, 97, 25));
        QVERIFY(h.Form->MoreButton->geometry().top() >= f.PadRelativeCheck->geometry().bottom());
        QVERIFY(h.Form->MoreButton->geometry().bottom() < f.Label1->geometry().top());
        TSetup expected;
        expected.Device = "ALSA: Halumo out";
        QCOMPARE(h.Setups->Current() == expected, true);
        h.Midi->Clear();
        f.PlayPad(peMove, {0.5, 0.5, 0.5});
        QCOMPARE(h.Sent(), (QStringList{"E0 00 40", "B0 01 40"}));
    }

    // Save, open in a fresh window: every key comes back, and the file is written only on save.
    void SaveAndOpenRestoreEveryKey() {
        QTemporaryDir dir;
        const QString path = dir.filePath("song.halumo");
        const std::string changed = Write(dir, "changed.halumo", FormatSetup(Changed()));
        {
            THarness h;
            QVERIFY(h.Setups->Open(QString::fromStdString(changed)));
            QCOMPARE(h.Errors, QStringList());
            QCOMPARE(h.Form->windowTitle(), QString::fromUtf8("Halumo — changed"));
            QCOMPARE(h.Setups->Current() == Changed(), true);
            QCOMPARE(h.Form->MidiDeviceCombo->currentText(), QString("JACK: Other:in"));
            QVERIFY(!h.Form->MidiEnabledCheck->isChecked());
            QVERIFY(!QFile::exists(path));
            h.Answers << dir.filePath("song"); // the suffix is added
            h.Key(Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
            QCOMPARE(h.Asked, QStringList{"save " + QString::fromStdString(changed)});
            QCOMPARE(h.Form->windowTitle(), QString::fromUtf8("Halumo — song"));
            QCOMPARE(Read(path), FormatSetup(Changed()));
        }
        THarness h;
        QVERIFY(h.Setups->Open(path));
        QCOMPARE(h.Setups->Current() == Changed(), true);
    }

    // Ctrl+S asks for a name the first time only; Ctrl+Shift+S always; a cancel writes nothing.
    void SaveAsksOnce() {
        QTemporaryDir dir;
        THarness h;
        const QString start = h.Setups->StartFolder();
        h.Key(Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(h.Asked, QStringList{"save " + start});
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList());
        QCOMPARE(h.Form->windowTitle(), QString("Halumo"));

        h.Answers << dir.filePath("a.halumo");
        h.Key(Qt::Key_S, Qt::ControlModifier);
        h.Form->XNoteCheck->setChecked(true);
        h.Key(Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(h.Asked.size(), 2);
        QCOMPARE(ParseSetup(Read(dir.filePath("a.halumo"))).X.Note, true);
        h.Answers << dir.filePath("b.halumo");
        h.Key(Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(h.Asked.size(), 3);
        QCOMPARE(h.Asked.last(), "save " + dir.filePath("a.halumo"));
        QCOMPARE(h.Setups->Path(), dir.filePath("b.halumo"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), (QStringList{"a.halumo", "b.halumo"}));

        h.Answers << dir.filePath("a.halumo");
        h.Key(Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(h.Asked.last(), "open " + dir.path());
        QCOMPARE(h.Form->windowTitle(), QString::fromUtf8("Halumo — a"));
    }

    // The first dialog starts in the user's documents folder (as the desktop names it), or at
    // home where there is none; never in the working folder, which is "/" from a menu. Later ones
    // start where the user last went.
    void DialogsStartInDocumentsThenWhereTheUserWent_data() {
        QTest::addColumn<QString>("userDirs"); // user-dirs.dirs, as xdg-user-dirs writes it
        QTest::addColumn<QStringList>("made"); // folders under home that exist
        QTest::addColumn<QString>("first");    // under home
        QTest::newRow("Documents") << "" << QStringList{"Documents"} << "Documents";
        QTest::newRow("named by the desktop") << "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n"
                                              << QStringList{"Dokumente"} << "Dokumente";
        QTest::newRow("no documents folder: home") << "" << QStringList{} << "";
        QTest::newRow("named but missing: home") << "XDG_DOCUMENTS_DIR=\"$HOME/Gone\"\n"
                                                 << QStringList{"Documents"} << "";
    }

    void DialogsStartInDocumentsThenWhereTheUserWent() {
        QFETCH(QString, userDirs);
        QFETCH(QStringList, made);
        QFETCH(QString, first);
        QTemporaryDir home, elsewhere;
        const QByteArray oldHome = qgetenv("HOME"), oldConfig = qgetenv("XDG_CONFIG_HOME");
        const auto restore = qScopeGuard([&] {
            qputenv("HOME", oldHome);
            oldConfig.isNull() ? qunsetenv("XDG_CONFIG_HOME")
                               : qputenv("XDG_CONFIG_HOME", oldConfig);
        });
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", home.filePath(".config").toUtf8());
        QDir(home.path()).mkpath(".config");
        for (const QString& folder : made)
            QDir(home.path()).mkpath(folder);
        QFile dirs(home.filePath(".config/user-dirs.dirs"));
        QVERIFY(dirs.open(QIODevice::WriteOnly));
        dirs.write(userDirs.toUtf8());
        dirs.close();
        const QString start = first.isEmpty() ? home.path() : home.filePath(first);

        THarness h;
        h.Key(Qt::Key_O, Qt::ControlModifier); // cancelled
        h.Answers << elsewhere.filePath("song.halumo");
        h.Key(Qt::Key_S, Qt::ControlModifier);
        h.Key(Qt::Key_O, Qt::ControlModifier); // cancelled
        h.Key(Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(h.Asked, (QStringList{"open " + start, "save " + start, "open " + elsewhere.path(),
                                       "save " + elsewhere.filePath("song.halumo")}));
        QVERIFY(QFileInfo::exists(elsewhere.filePath("song.halumo")));
    }

    // Ctrl+S onto a full disk: a box naming the file and the reason; the set-up on the disk is
    // the one saved before, and the window stays on it.
    void SaveOntoAFullDisk() {
        TSmallDisk disk(64);
        if (!disk.Failure().empty())
            QSKIP(("no small disk here: " + disk.Failure()).c_str());
        const QString path = QString::fromStdString(disk.Path()) + "/live.halumo";
        THarness h;
        h.Answers << path;
        h.Key(Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(h.Errors, QStringList());
        const std::string saved = Read(path);
        QVERIFY(disk.Fill().empty());
        h.Form->XNoteCheck->setChecked(true);
        h.Key(Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(h.Errors, QStringList{"The set-up \"" + path +
                                       "\" cannot be saved: No space left on device."});
        QCOMPARE(Read(path), saved);
        QCOMPARE(h.Setups->Path(), path);
        QCOMPARE(h.Form->windowTitle(), QString::fromUtf8("Halumo — live"));
    }

    // A damaged or foreign file: a box naming it and the problem; the window stays as it was.
    void BadFileChangesNothing_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("problem");
        QTest::newRow("damaged") << QByteArray("[X]\nNote=true\nChannel=17\n")
                                 << "line 3: [X] Channel must be a whole number from 1 to 16, "
                                    "not \"17\"";
        QTest::newRow("foreign") << QByteArray("\x89PNG\r\n\x1a\n\0\0", 10)
                                 << "not a set-up: it is not a text file.";
        QTest::newRow("missing") << QByteArray() << "";
        QTest::newRow("a 1 MB line") << "[X]\n" + QByteArray(1000000, 'x')
                                     << "line 2: \"" + QString(40, 'x') +
                                            "...\" is neither a [Section] nor a Key=Value line.";
    }
    void BadFileChangesNothing() {
        QFETCH(QByteArray, text);
        QFETCH(QString, problem);
        QTemporaryDir dir;
        const QString path = dir.filePath("bad.halumo");
        if (!text.isEmpty())
            Write(dir, "bad.halumo", text.toStdString());
        THarness h;
        h.Form->YPitchCheck->setChecked(true);
        const TSetup before = h.Setups->Current();
        QVERIFY(!h.Setups->Open(path));
        QCOMPARE(h.Errors.size(), 1);
        QVERIFY2(h.Errors[0].startsWith("The set-up \"" + path + "\" cannot be opened: "),
                 qPrintable(h.Errors[0]));
        if (!problem.isEmpty())
            QVERIFY2(h.Errors[0].endsWith(problem), qPrintable(h.Errors[0]));
        QVERIFY2(h.Errors[0].size() < 300, "a short box");
        QCOMPARE(h.Setups->Current() == before, true);
        QCOMPARE(h.Form->windowTitle(), QString("Halumo"));
        QCOMPARE(h.Setups->Path(), QString());
    }

    // A FIFO chosen in the dialog: refused at once with a box, the window as it was.
    void FifoChosenToOpen() {
        QTemporaryDir dir;
        const QString path = dir.filePath("pipe.halumo");
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        THarness h;
        const TSetup before = h.Setups->Current();
        h.Answers << path;
        h.Key(Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(h.Errors, QStringList{"The set-up \"" + path +
                                       "\" cannot be opened: it is a FIFO, not a file."});
        QCOMPARE(h.Setups->Current() == before, true);
        QCOMPARE(h.Setups->Path(), QString());
    }

    // A name that is not UTF-8 (Latin-1 "café"), as a command line gives it: it opens, and
    // Ctrl+S saves to that very file, not to one whose name Qt's string spelled differently.
    void NameThatIsNotUtf8() {
        QTemporaryDir dir;
        const QByteArray name = QFile::encodeName(dir.path()) + "/caf\xE9.halumo";
        std::ofstream(name.constData(), std::ios::binary) << FormatSetup(Changed());
        THarness h;
        QVERIFY(h.Setups->OpenFile(name));
        QCOMPARE(h.Errors, QStringList());
        QCOMPARE(h.Setups->Current() == Changed(), true);
        h.Form->XNoteCheck->setChecked(!Changed().X.Note);
        h.Key(Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(h.Errors, QStringList());
        QCOMPARE(h.Asked, QStringList());
        QCOMPARE(LoadSetupFile(name.toStdString()).X.Note, !Changed().X.Note);
        QCOMPARE(::rmdir(QFile::encodeName(dir.path()).constData()), -1); // the file is there
        QVERIFY(::unlink(name.constData()) == 0);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    // A device that is not in the list: the rest is opened, and the box says so.
    void MissingDevice() {
        QTemporaryDir dir;
        TSetup s;
        s.Device = "JACK: Gone:in";
        s.X.Note = true;
        THarness h;
        QVERIFY(!h.Setups->Open(QString::fromStdString(Write(dir, "gone.halumo", FormatSetup(s)))));
        QCOMPARE(h.Errors, QStringList{"The MIDI output \"JACK: Gone:in\" is not there now; "
                                       "Halumo sends to \"ALSA: Halumo out\""});
        QVERIFY(h.Form->XNoteCheck->isChecked());
        QCOMPARE(h.Form->windowTitle(), QString::fromUtf8("Halumo — gone"));
    }

    // Halumo's own JACK port is named by its instance: a set-up saved by one sends to the own
    // port of the one that opens it; another program's port of a like name is no own port.
    void OwnJackPortOfAnotherInstance_data() {
        QTest::addColumn<QString>("own");    // this instance's own line
        QTest::addColumn<QString>("saved");  // the set-up's device
        QTest::addColumn<QString>("chosen"); // empty: missing
        QTest::newRow("first instance's set-up in a second one") << "JACK: Halumo-01:out"
                                                                 << "JACK: Halumo:out"
                                                                 << "JACK: Halumo-01:out";
        QTest::newRow("second instance's set-up in the first one") << "JACK: Halumo:out"
                                                                   << "JACK: Halumo-02:out"
                                                                   << "JACK: Halumo:out";
        QTest::newRow("another port of the client is not the own one")
            << "JACK: Halumo:out"
            << "JACK: Halumo-01:device" << QString();
    }
    void OwnJackPortOfAnotherInstance() {
        QFETCH(QString, own);
        QFETCH(QString, saved);
        QFETCH(QString, chosen);
        QTemporaryDir dir;
        TSetup s;
        s.Device = saved.toStdString();
        THarness h([&](TFakeWindow& w) {
            w.Midi->Devices = {"ALSA: Halumo out", own.toStdString(), "JACK: Other:in"};
        });
        const bool opened =
            h.Setups->Open(QString::fromStdString(Write(dir, "s.halumo", FormatSetup(s))));
        QCOMPARE(opened, !chosen.isEmpty());
        QCOMPARE(h.Form->MidiDeviceCombo->currentText(),
                 chosen.isEmpty() ? "ALSA: Halumo out" : chosen);
    }

    // A set-up opened while the touchpad cannot be read yet (a recording still being read): the
    // touchpad option it holds is what the option becomes once the touchpad comes.
    void SetupOpenedBeforeTheTouchpadCame_data() {
        QTest::addColumn<bool>("touchpad");
        QTest::newRow("touchpad") << true;
        QTest::newRow("mouse") << false;
    }
    void SetupOpenedBeforeTheTouchpadCame() {
        QFETCH(bool, touchpad);
        QTemporaryDir dir;
        TSetup s;
        s.Touchpad = touchpad;
        THarness h([](TFakeWindow& w) { w.Touchpad->Failing = {"Open"}; });
        QVERIFY(h.Setups->Open(QString::fromStdString(Write(dir, "a.halumo", FormatSetup(s)))));
        QVERIFY(!h.Form->PadSynCheck->isChecked());
        h.Touchpad->Failing.clear();
        h.Touchpad->Arrive();
        QVERIFY(h.Form->PadSynCheck->isEnabled());
        QCOMPARE(h.Form->PadSynCheck->isChecked(), touchpad);
    }

    // An opened set-up plays its notes: X from 60 over two octaves, the wheel following the pad.
    // The synth is told the bend range first (registered parameter 0, then the null parameter),
    // and told again only when the range changes.
    void OpenedSetupPlays() {
        QTemporaryDir dir;
        const std::string path = Write(dir, "in-tune.halumo",
                                       "[X]\nNote=true\nLowestNote=60\nSpan=24\n"
                                       "PitchFollowsPad=true\n[Y]\nControlChange=false\n");
        THarness h;
        QVERIFY(h.Setups->Open(QString::fromStdString(path)));
        h.Midi->Clear();
        // Column 105: 66.3 plays 66 bent up 0.3 semitone, 8192 + 1229 = 9421 (0x49 0x4D).
        h.Play({100, 105});
        const QStringList told{"B0 65 00", "B0 64 00", "B0 06 02",
                               "B0 26 00", "B0 65 7F", "B0 64 7F"};
        const QStringList played{"90 42 7F", "E0 00 40", "E0 4D 49", "80 42 7F", "E0 4D 49"};
        QCOMPARE(h.Sent(), told + played);
        h.Midi->Clear();
        h.Play({105});
        QCOMPARE(h.Sent(), (QStringList{"90 42 7F", "E0 4D 49", "80 42 7F", "E0 4D 49"}));
        // A range of 12: the same 0.3 semitone is 8192 + 205 = 8397 (0x4D 0x41).
        h.Form->XTuning.BendRange = 12;
        h.Midi->Clear();
        h.Play({105});
        QCOMPARE(h.Sent(),
                 (QStringList{"B0 65 00", "B0 64 00", "B0 06 0C", "B0 26 00", "B0 65 7F",
                              "B0 64 7F", "90 42 7F", "E0 4D 41", "80 42 7F", "E0 4D 41"}));
        // An output opened anew is told again.
        h.Form->MidiEnabledCheck->setChecked(false);
        h.Form->MidiEnabledCheck->setChecked(true);
        h.Midi->Clear();
        h.Play({105});
        QCOMPARE(h.Sent().mid(0, 3), (QStringList{"B0 65 00", "B0 64 00", "B0 06 0C"}));
    }

    // Beside the main window where the screen has room, on the screen where it has none.
    void PlaceBesideMain_data() {
        QTest::addColumn<QRect>("main");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QPoint>("expected");
        const QSize more(500, 300);
        QTest::newRow("right") << QRect(0, 0, 620, 420) << more << QPoint(628, 0);
        QTest::newRow("left, at the right edge")
            << QRect(1300, 0, 620, 420) << more << QPoint(792, 0);
        QTest::newRow("right, lifted onto the screen")
            << QRect(100, 900, 620, 420) << more << QPoint(728, 780);
        QTest::newRow("below a wide window") << QRect(0, 0, 1900, 420) << more << QPoint(0, 428);
        QTest::newRow("above a wide low window")
            << QRect(0, 600, 1900, 480) << more << QPoint(0, 292);
        QTest::newRow("over a full-screen window")
            << QRect(0, 0, 1920, 1080) << more << QPoint(709, 389);
        QTest::newRow("larger than the screen")
            << QRect(0, 0, 1920, 1080) << QSize(2500, 1200) << QPoint(0, 0);
    }
    void PlaceBesideMain() {
        QFETCH(QRect, main);
        QFETCH(QSize, size);
        QFETCH(QPoint, expected);
        QCOMPARE(PlaceBeside(main, size, QRect(0, 0, 1920, 1080)), expected);
    }

    // "More..." opens a window beside the main one; its changes reach the notes at once and are
    // saved with the set-up.
    void MoreOptions() {
        QTemporaryDir dir;
        THarness h;
        TMainForm& f = *h.Form;
        f.XNoteCheck->setChecked(true);
        f.XPitchCheck->setChecked(false);
        f.YControlCheck->setChecked(false);
        QTest::mouseClick(h.Form->MoreButton, Qt::LeftButton);
        TAxisOptionsForm* more = h.Setups->MoreForm;
        QVERIFY(more && more->isVisible());
        QVERIFY(!more->isModal());
        QVERIFY(f.isEnabled());
        QCOMPARE(more->Axes[0].LowestNoteSpin->value(), 42);
        QCOMPARE(more->Axes[0].LowestNoteSpin->text(), QString("42 (F#2)"));
        QVERIFY(!more->Axes[0].BendRangeSpin->isEnabled());
        more->Axes[0].LowestNoteSpin->setValue(48);
        more->Axes[0].SpanSpin->setValue(12);
        more->Axes[0].ScaleCombo->setCurrentIndex(1); // major
        more->Axes[0].RootCombo->setCurrentIndex(2);  // D
        QCOMPARE(f.XTuning.LowestNote, 48);
        QCOMPARE(f.XTuning.Span, 12);
        QCOMPARE(f.XTuning.Scale, TScale::Major);
        QCOMPARE(f.XTuning.Root, 2);
        h.Midi->Clear();
        h.Play({200}); // 54 (F#) is a degree of D major
        QCOMPARE(h.Sent(), (QStringList{"90 36 7F", "80 36 7F"}));
        more->Axes[2].InvertCheck->setChecked(true);
        more->Axes[0].FollowCheck->setChecked(true);
        QVERIFY(more->Axes[0].BendRangeSpin->isEnabled());
        QVERIFY(f.ZTuning.Invert && f.XTuning.PitchFollowsPad);

        h.Answers << dir.filePath("more.halumo");
        QVERIFY(h.Setups->Save());
        const TSetup saved = ParseSetup(Read(dir.filePath("more.halumo")));
        QCOMPARE(saved.X.Tuning, f.XTuning);
        QVERIFY(saved.Z.Tuning.Invert);

        // Opening a set-up shows its options in the open window.
        TSetup other;
        other.Y.Tuning.Span = 7;
        QVERIFY(h.Setups->Open(QString::fromStdString(Write(dir, "o.halumo", FormatSetup(other)))));
        QCOMPARE(more->Axes[1].SpanSpin->value(), 7);
        QCOMPARE(more->Axes[0].LowestNoteSpin->value(), 42);
    }
};

QTEST_MAIN(TSetupControllerTest)
#include "test_setup_controller.moc"
