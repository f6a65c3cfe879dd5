#pragma once

#include "setup/Setup.h"

#include <QByteArray>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>

class TAxisOptionsForm;
class TMainForm;

// Where a window of `size` goes beside `main` (frame rectangles) within `screen`, a small gap
// apart: to its right, else its left, below, above; where none fits, over its middle, kept on
// the screen. The window of more options goes there, so that it leaves the pad in sight.
QPoint PlaceBeside(const QRect& main, const QSize& size, const QRect& screen);

// Set-ups as documents for the main window: Ctrl+S, Ctrl+Shift+S and Ctrl+O, the title naming
// the open set-up, and the "More..." button with its window of further axis options. Nothing is
// written unless the user saves. The window works as before until a set-up is opened or an
// option is changed.
class TSetupController : public QObject {
public:
    explicit TSetupController(TMainForm& form);

    // Opens a set-up file into the window. A file that cannot be read gets the error box, and
    // nothing changes. Returns whether the set-up was opened. OpenFile takes the name as the
    // system's bytes (the command line's), which are kept for saving: a name that is not UTF-8
    // opens and is saved to, though Qt's strings cannot hold it.
    bool Open(const QString& path);
    bool OpenFile(const QByteArray& fileName);
    // Saves under the open set-up's name, asking for one the first time; Save As always asks.
    bool Save();
    bool SaveAs();
    // Asks for a file and opens it.
    bool OpenChosen();
    void ShowMoreOptions();

    // What the window shows now, as a set-up; and the window set to a set-up.
    TSetup Current() const;
    void Apply(const TSetup& setup);

    // The open set-up's name, for showing; empty while none is open.
    QString Path() const;
    // Where the file dialogs start: the folder the user last went to in one (or of the set-up
    // last opened or saved), and the first time the user's documents folder (XDG), or the home
    // folder where there is none.
    QString StartFolder() const;

    // Asks the user for a file name: to save (true) or to open; empty when cancelled. Tests
    // replace it.
    std::function<QString(bool save, const QString& suggestion)> ChooseFile;
    QPointer<TAxisOptionsForm> MoreForm;

private:
    bool SaveTo(const QByteArray& fileName);
    void SetFileName(const QByteArray& fileName);

    TMainForm& FForm;
    QByteArray FFileName; // the system's bytes
    QString FLastFolder;  // empty until the user went somewhere
};
