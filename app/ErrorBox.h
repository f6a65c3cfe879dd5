#pragma once

#include <QString>

class QWidget;

// The message as the error box shows it: a full stop is added when the last character sorts
// after "." ("Unable to open port" gains one; "Done." and "Stop!" stay as they are).
QString ErrorBoxText(const QString& message);

// The app's one error box: OK only, an error icon, titled "Halumo". The app goes on afterwards.
void ShowErrorBox(QWidget* parent, const QString& message);
