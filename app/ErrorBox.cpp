/*
 * Shows an error in a modal box, first completing its text with a full stop where needed; an empty
 * message stays empty.
 */
#include "app/ErrorBox.h"

#include <QMessageBox>

QString ErrorBoxText(const QString& message) {
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

void ShowErrorBox(QWidget* parent, const QString& message) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Halumo"), ErrorBoxText(message),
                    QMessageBox::Ok, parent);
    box.exec();
}
