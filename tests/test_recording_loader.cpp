// A recording read a block at a time, on a thread of its own: the same recording as from the
// whole text, the progress as it goes, errors naming the file and line, a stop within a block.
#include "platform/evdev/RecordingLoader.h"

#include "fixtures/TouchpadFixtures.h"

#include <QDir>
#include <QElapsedTimer>

#include <memory>
#include <optional>

namespace {

// frames frames at one timestamp, each moving the finger: the shape of a large recording that
// holds the window today.
std::string SharedTimestampEvemu(int frames, const std::string& lineEnd = "\n") {
    std::string text = TouchpadDescription();
    text += EventLines(0, {{EV_KEY, BTN_TOOL_FINGER, 1}, {EV_KEY, BTN_TOUCH, 1}});
    for (int i = 0; i < frames; ++i)
        text += "E: 0.000000 0003 0000 " + std::to_string(i % 1000) + lineEnd +
                "E: 0.000000 0000 0000 0" + lineEnd;
    return text;
}

std::string SharedTimestampLibinput(int frames) {
    std::string events;
    for (int i = 0; i < frames; ++i)
        events += "    - [  0,      0,   3,  53,     " + std::to_string(i % 1000) +
                  "]\n    - [  0,      0,   0,   0,       0]\n";
    return LibinputRecord(QByteArray::fromStdString(events)).toStdString();
}

// A file in a directory of its own, gone with the object.
class TRecordingOnDisk {
public:
    explicit TRecordingOnDisk(const std::string& text, const QString& name = "big.evemu") {
        FPath = FDirectory.filePath(name);
        QFile file(FPath);
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(text.data(), static_cast<qint64>(text.size())) !=
                static_cast<qint64>(text.size()))
            qFatal("cannot write the recording");
    }
    std::string Path() const { return QFile::encodeName(FPath).toStdString(); }

private:
    QTemporaryDir FDirectory;
    QString FPath;
};

// What a loader told, in order.
struct TLoaderReport {
    QList<int> Progress;
    bool Done = false;
    std::shared_ptr<TReplayScript> Script;
    QString Error;
};

std::unique_ptr<TRecordingLoader> StartLoader(const std::string& path, TLoaderReport& report) {
    auto loader = std::make_unique<TRecordingLoader>(TRecordingFile(path), path);
    loader->OnProgress = [&report](int percent) { report.Progress << percent; };
    loader->OnDone = [&report](std::shared_ptr<TReplayScript> script, const std::string& error) {
        report.Done = true;
        report.Script = std::move(script);
        report.Error = QString::fromStdString(error);
    };
    loader->Start();
    return loader;
}

} // namespace

class TRecordingLoaderTest : public QObject {
    Q_OBJECT

private slots:
    // The file read a block at a time gives what its whole text gives, for every recording
    // here: the lines that cross a block's end, CR LF endings and both formats included.
    void ReadsWhatTheWholeTextGives_data() {
        QTest::addColumn<QString>("file");
        const QDir data(qEnvironmentVariable("HALUMO_TOUCHPAD_DATA"));
        for (const QString& name : data.entryList({"*.evemu", "*.yml"}, QDir::Files))
            QTest::newRow(qPrintable(name)) << data.filePath(name);
        QTest::newRow("large evemu") << QString("evemu");
        QTest::newRow("large evemu, CR LF") << QString("crlf");
        QTest::newRow("large libinput record") << QString("libinput");
    }
    void ReadsWhatTheWholeTextGives() {
        QFETCH(QString, file);
        std::string text;
        std::optional<TRecordingOnDisk> made;
        if (file == "evemu" || file == "crlf" || file == "libinput") {
            text = file == "libinput" ? SharedTimestampLibinput(40000)
                                      : SharedTimestampEvemu(40000, file == "crlf" ? "\r\n" : "\n");
            made.emplace(text);
            file = QString::fromStdString(made->Path());
        } else {
            QFile whole(file);
            QVERIFY(whole.open(QIODevice::ReadOnly));
            text = whole.readAll().toStdString();
        }
        const std::string path = QFile::encodeName(file).toStdString();
        const TInputRecording want = ReadRecording(text, path);
        const TInputRecording got = ReadRecordingFile(path);
        QCOMPARE(got.Device.Name, want.Device.Name);
        QCOMPARE(got.Device.Axes, want.Device.Axes);
        QCOMPARE(got.Device.Keys, want.Device.Keys);
        QCOMPARE(got.FormatVersion, want.FormatVersion);
        QCOMPARE(got.Events.size(), want.Events.size());
        QVERIFY(std::equal(got.Events.begin(), got.Events.end(), want.Events.begin(),
                           [](const TRecordedEvent& a, const TRecordedEvent& b) {
                               return a.TimeUs == b.TimeUs && a.Type == b.Type &&
                                      a.Code == b.Code && a.Value == b.Value;
                           }));
        // The script a replay plays holds every event and a frame per SYN_REPORT.
        TRecordingFile recording(path);
        const std::optional<TReplayScript> script = ReadReplayScript(recording, path);
        QVERIFY(script.has_value());
        QCOMPARE(script->Events.size(), want.Events.size());
        std::vector<std::size_t> ends;
        for (std::size_t i = 0; i < want.Events.size(); ++i)
            if (want.Events[i].Type == EV_SYN && want.Events[i].Code == SYN_REPORT)
                ends.push_back(i);
        QCOMPARE(script->Frames.size(), ends.size());
        QVERIFY(std::equal(ends.begin(), ends.end(), script->Frames.begin(),
                           [](std::size_t end, const TReplayFrame& f) { return end == f.End; }));
    }

    // The loader tells the percentage as it rises, one already while reading, then 100, then the
    // script, on this thread.
    void ReportsProgressThenTheScript() {
        const TRecordingOnDisk file(SharedTimestampEvemu(200000)); // 10 MB
        TLoaderReport report;
        const auto loader = StartLoader(file.Path(), report);
        QTRY_VERIFY_WITH_TIMEOUT(report.Done, 60000);
        QVERIFY2(report.Error.isEmpty(), qPrintable(report.Error));
        QVERIFY(report.Script);
        QCOMPARE(report.Script->Frames.size(), std::size_t{200001});
        QVERIFY(report.Progress.front() < 100);
        QCOMPARE(report.Progress.back(), 100);
        for (qsizetype i = 1; i < report.Progress.size(); ++i)
            QVERIFY(report.Progress[i] > report.Progress[i - 1]);
    }

    // What is wrong with a large file is told as from a small one: the file and the line, also
    // far into the file, or what the whole file lacks.
    void ReportsErrorsWithFileAndLine_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("error");
        const std::string good = SharedTimestampEvemu(100000);
        const int lines = static_cast<int>(std::count(good.begin(), good.end(), '\n'));
        QTest::newRow("bad event near the end")
            << QByteArray::fromStdString(good + "E: 0.000000 0003 zz 1\n" + good)
            << "%1, line " + QString::number(lines + 1) + ": bad event code \"zz\"";
        QTest::newRow("binary data after a block")
            << QByteArray::fromStdString(good + std::string("E: 0.0\0 0\n", 10))
            << "%1, line " + QString::number(lines + 1) +
                   ": binary data (byte 0x00) in a text line";
        std::string mouse = Description({BTN_LEFT}, {});
        for (int i = 0; i < 100000; ++i)
            mouse += "E: 0.000000 0002 0000 1\nE: 0.000000 0000 0000 0\n";
        QTest::newRow("not a touchpad")
            << QByteArray::fromStdString(mouse)
            << QString("%1 is not a touchpad recording: it needs absolute X and Y axes and "
                       "BTN_TOOL_FINGER");
        std::string noFrames = TouchpadDescription();
        for (int i = 0; i < 100000; ++i)
            noFrames += "E: 0.000000 0003 0000 1\n";
        QTest::newRow("no frames")
            << QByteArray::fromStdString(noFrames)
            << QString("%1 has no frames: none of its 100000 events is a SYN_REPORT");
    }
    void ReportsErrorsWithFileAndLine() {
        QFETCH(QByteArray, text);
        QFETCH(QString, error);
        const TRecordingOnDisk file(text.toStdString());
        TLoaderReport report;
        const auto loader = StartLoader(file.Path(), report);
        QTRY_VERIFY_WITH_TIMEOUT(report.Done, 60000);
        QVERIFY(!report.Script);
        QCOMPARE(report.Error, error.arg(QString::fromStdString(file.Path())));
    }

    // The touchpad on a large recording: Open says it is being read, the loading handler
    // follows the reading, switching on meanwhile fails with a clear text and leaves nothing
    // behind; the arrival handler tells the end, and then the recording plays from its start.
    // A small recording is read at once, as ever.
    void TouchpadReadsALargeRecordingBehind() {
        const TRecordingOnDisk file(SharedTimestampEvemu(100000)); // 5 MB
        const QString path = QFile::decodeName(QByteArray::fromStdString(file.Path()));
        TEvdevTouchpad device(path);
        QList<int> progress;
        int arrivals = 0;
        int packets = 0;
        device.SetLoadingHandler([&](int percent) { progress << percent; });
        device.SetArrivalHandler([&] { ++arrivals; });
        device.SetPacketHandler([&](const TTouchpadPacket&) { ++packets; });
        QCOMPARE(ErrorOf([&] { device.Open(); }),
                 "Reading the touchpad recording " + path + QString::fromUtf8("\u2026"));
        QCOMPARE(progress, QList<int>{0});
        QCOMPARE(ErrorOf([&] { device.Start(); }), QString("The touchpad is not open"));
        QCOMPARE(ErrorOf([&] { device.Open(); }),
                 "Reading the touchpad recording " + path + QString::fromUtf8("\u2026"));
        QTRY_COMPARE_WITH_TIMEOUT(arrivals, 1, 60000);
        QCOMPARE(progress.back(), 100);
        QCOMPARE(device.Open().MapRect.Right, 1000);
        device.Start();
        device.Acquire();
        QTRY_COMPARE_WITH_TIMEOUT(packets, 100001, 60000);

        TReplay small(ReplayFixture());
        int smallProgress = 0;
        small.Device->SetLoadingHandler([&](int) { ++smallProgress; });
        small.Open();
        QCOMPARE(smallProgress, 0);
    }

    // A large recording with an error: the arrival handler tells the end, and Open then
    // throws what a small one with the same error throws at once.
    void TouchpadTellsTheErrorOfALargeRecording() {
        const std::string good = SharedTimestampEvemu(100000);
        const TRecordingOnDisk file(good + "E: 0.000000 0003 zz 1\n");
        const QString path = QFile::decodeName(QByteArray::fromStdString(file.Path()));
        TEvdevTouchpad device(path);
        int arrivals = 0;
        device.SetArrivalHandler([&] { ++arrivals; });
        QVERIFY(!ErrorOf([&] { device.Open(); }).isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(arrivals, 1, 60000);
        const int line = static_cast<int>(std::count(good.begin(), good.end(), '\n')) + 1;
        QCOMPARE(ErrorOf([&] { device.Open(); }),
                 QString("%1, line %2: bad event code \"zz\"").arg(path).arg(line));
    }

    // Destroying the loader (the window closed, a signal) stops the reading within a block: it
    // takes a small part of what reading the whole file takes, and nothing more is told.
    void StopsWithinABlock() {
        const TRecordingOnDisk file(SharedTimestampEvemu(400000)); // 20 MB
        QElapsedTimer clock;
        {
            TLoaderReport report;
            clock.start();
            const auto loader = StartLoader(file.Path(), report);
            QTRY_VERIFY_WITH_TIMEOUT(report.Done, 120000);
        }
        const qint64 wholeMs = clock.elapsed();
        TLoaderReport report;
        auto loader = StartLoader(file.Path(), report);
        QTRY_VERIFY_WITH_TIMEOUT(!report.Progress.isEmpty() && report.Progress.back() > 0, 60000);
        clock.start();
        loader.reset();
        const qint64 stopMs = clock.elapsed();
        QVERIFY2(
            stopMs * 10 < wholeMs,
            qPrintable(
                QString("stopping took %1 ms, the whole file %2 ms").arg(stopMs).arg(wholeMs)));
        QCoreApplication::processEvents();
        QVERIFY(!report.Done);
        QVERIFY(report.Progress.back() < 100);
    }
};

QTEST_MAIN(TRecordingLoaderTest)
#include "test_recording_loader.moc"
