#include "setup/SetupFile.h"

#include <QFile>
#include <QSaveFile>

namespace {

constexpr qint64 MaxFileSize = 1 << 20; // a set-up is a few hundred bytes

} // namespace

TSetup LoadSetupFile(const std::string& path) {
    const QString name = QString::fromStdString(path);
    const auto fail = [&path](const std::string& problem) -> ESetupFile {
        return ESetupFile("The set-up " + Quoted(path) + " cannot be opened: " + problem);
    };
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        throw fail(file.errorString().toStdString());
    if (file.size() > MaxFileSize)
        throw fail("not a set-up: it is " + std::to_string(file.size()) + " bytes long");
    const QByteArray bytes = file.read(MaxFileSize + 1);
    if (file.error() != QFileDevice::NoError)
        throw fail(file.errorString().toStdString());
    if (bytes.size() > MaxFileSize)
        throw fail("not a set-up: it is more than " + std::to_string(MaxFileSize) + " bytes long");
    try {
        return ParseSetup(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    } catch (const ESetupFile& e) {
        throw fail(e.what());
    }
}

void SaveSetupFile(const std::string& path, const TSetup& setup) {
    const std::string text = FormatSetup(setup);
    QSaveFile file(QString::fromStdString(path));
    const bool written = file.open(QIODevice::WriteOnly) &&
                         file.write(text.data(), qint64(text.size())) == qint64(text.size()) &&
                         file.commit();
    if (!written)
        throw ESetupFile("The set-up " + Quoted(path) +
                         " cannot be saved: " + file.errorString().toStdString());
}
