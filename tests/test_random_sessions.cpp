// Long random sessions of the main window on fake services: mouse and keys, touchpad packets,
// spring ticks, panel changes, failing devices and MIDI switched off and on, in a seeded mix,
// a third of the sessions with several fingers on. After every step the wire (an MPE receiver's
// rules with several fingers), the port's note memory, the devices and the cursor must be in a
// state that the user can rely on; every device closed is left at rest. The steps come from
// sessions/RandomSession, the rules they are checked against from sessions/SessionChecker.
//
// HALUMO_SEED=<n> picks the seed (printed at the start), HALUMO_STEPS=<n> the number of steps,
// HALUMO_SESSION=<k> replays session k of that seed alone, HALUMO_TRACE=1 prints every step.

#include "app/MainForm.h"
#include "fixtures/FakeWindow.h"
#include "midi/MidiOutput.h"
#include "sessions/RandomSession.h"
#include "sessions/SessionChecker.h"

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <cstdint>
#include <memory>

namespace {

constexpr long DefaultSteps = 100000;
constexpr std::uint64_t DefaultSeed = 20261215;
constexpr int TrailShown = 60;

std::uint64_t EnvNumber(const char* name, std::uint64_t fallback) {
    const QByteArray value = qgetenv(name);
    bool ok = false;
    const qulonglong number = value.toULongLong(&ok, 0);
    return ok ? number : fallback;
}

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
        QTest::newRow("release refused") << "Release";
        QTest::newRow("stop refused") << "Stop";
    }
    void SourceChangeWhileTheTouchpadHoldsOn() {
        QFETCH(QString, refusing);
        TFakeWindow window;
        TMainForm& form = *window.Form;
        TFakeTouchpad& device = *window.Touchpad;
        const TFakeCursor& pointer = *window.Cursor;
        const QStringList& errors = window.Errors;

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
        TFakeWindow window([](TFakeWindow& w) { w.Midi->Devices = {"Synth", "Other synth"}; });
        TMainForm& form = *window.Form;
        TFakeMidiOutService& service = *window.Midi;
        const QStringList& errors = window.Errors;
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
            TRandomSession session(seed * 1000003 + static_cast<std::uint64_t>(number), tally);
            const int length = session.Length();
            session.Start();
            TSessionChecker checker(tally);
            checker.Watch(session.App);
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
            if (const QString fault = checker.Check(session.App); !fault.isEmpty())
                QFAIL(qPrintable(fail(QStringLiteral("at start: ") + fault)));
            for (int i = 0; i < length && done < steps; ++i, ++done) {
                session.Step();
                if (trace)
                    print(0);
                if (const QString fault = checker.Check(session.App); !fault.isEmpty())
                    QFAIL(qPrintable(fail(fault)));
            }
            const bool closeFailed = session.CloseWindow();
            QString fault = checker.AfterClose(session.App, closeFailed);
            if (fault.isEmpty()) {
                session.DropWindow();
                fault = checker.AfterWindowGone(session.App);
            }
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
              "the touchpad, %ld events nested in device closes; %ld sessions with several "
              "fingers, %ld notes checked as MPE",
              done, tally.Sessions, tally.Messages, tally.NoteOns, tally.ToClosedDevice,
              tally.Packets, tally.Ticks, tally.Errors, tally.NotesSilenced, tally.ControllersReset,
              tally.MouseOn, tally.TouchpadOn, tally.Nested, tally.MpeSessions, tally.MpeNotes);
        QStringList kinds;
        for (const auto& [text, count] : tally.ErrorKinds)
            kinds << QStringLiteral("\"%1\" %2").arg(text).arg(count);
        qInfo("output on after %ld steps; error boxes: %s", tally.OutputOn,
              qPrintable(kinds.join(QStringLiteral(", "))));
    }
};

QTEST_MAIN(TRandomSessionsTest)
#include "test_random_sessions.moc"
