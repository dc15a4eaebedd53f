/*
 * Runs file dialogs as coroutines: a dialog is opened without blocking, the coroutine waits for
 * its finished signal, and the choice is read from the dialog afterwards. The three pick methods
 * differ only in the caption and name filter they pass to pick(), which returns the file's name
 * and contents. chooseSaveLocation() returns just a path and writes nothing. Cancelling, or losing
 * the dialog with its window, gives none.
 */
#include "desktop/platform/qt_file_picker.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStandardPaths>
#include "desktop/platform/safe_file_name.h"
#include "shared/util/signal_wait.h"

namespace brenvoly {

QString QtFilePicker::saveFolder() {
    return saveFolder(QStandardPaths::standardLocations(QStandardPaths::DownloadLocation),
                      QStandardPaths::standardLocations(QStandardPaths::MusicLocation), QDir::homePath());
}

QString QtFilePicker::saveFolder(const QStringList& downloads, const QStringList& music, const QString& home) {
    // Downloads are tried to the end before music. Empty, relative or missing places are passed
    // over, as a relative one would depend on the working directory: with downloads {""} and an
    // existing music folder, the music folder is returned.
    for (const QStringList* places : {&downloads, &music}) {
        for (const QString& place : *places) {
            if (!place.isEmpty() && QFileInfo(place).isAbsolute() && QFileInfo(place).isDir()) {
                return QDir(place).absolutePath();
            }
        }
    }
    if (!home.isEmpty() && QFileInfo(home).isDir()) return QDir(home).absolutePath();
    return QDir::rootPath();
}

QCoro::Task<std::optional<PickedFile>> QtFilePicker::pickFile() {
    // The empty filter leaves all files selectable and the dialog's starting folder untouched.
    return pick(QStringLiteral("Datei wählen"), QString());
}

QCoro::Task<std::optional<PickedFile>> QtFilePicker::pickImage() {
    return pick(QStringLiteral("Bild wählen"),
                QStringLiteral("Bilder (*.png *.jpg *.jpeg *.gif *.webp *.bmp *.heic)"));
}

QCoro::Task<std::optional<PickedFile>> QtFilePicker::pickVideo() {
    return pick(QStringLiteral("Video wählen"), QStringLiteral("Videos (*.mp4 *.mov *.m4v *.webm *.mkv)"));
}

QCoro::Task<std::optional<PickedFile>> QtFilePicker::pick(QString caption, QString filter) {
    // The dialog lives until the wait is over and is deleted with this frame; the window closing
    // meanwhile takes it along, which ends the wait with none.
    QPointer<QFileDialog> dialog = new QFileDialog(window_, caption);
    // The guard runs on every way out of the coroutine. Its copy of the QPointer turns null if the
    // window has already deleted the dialog, so it is not deleted twice; deleteLater() keeps the
    // dialog alive until control is back in the event loop.
    const auto disposal = qScopeGuard([dialog] {
        if (dialog) dialog->deleteLater();
    });
    dialog->setObjectName(QStringLiteral("filePickerDialog"));
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    if (!filter.isEmpty()) dialog->setNameFilter(filter);
    // The filter text also picks the folder: only the video filter holds "*.mp4", so images start
    // in the pictures folder.
    const QStringList pictures = QStandardPaths::standardLocations(
        filter.contains(QLatin1String("*.mp4")) ? QStandardPaths::MoviesLocation : QStandardPaths::PicturesLocation);
    if (!filter.isEmpty() && !pictures.isEmpty()) dialog->setDirectory(pictures.first());
    dialog->open();
    const auto result = co_await waitForSignal(dialog.data(), &QDialog::finished);
    // The dialog pointer is tested again because the window may have been destroyed during the
    // wait.
    if (!dialog || !result || *result != QDialog::Accepted) co_return std::nullopt;
    const QStringList chosen = dialog->selectedFiles();
    if (chosen.isEmpty()) co_return std::nullopt;
    QFile file(chosen.first());
    if (!file.open(QIODevice::ReadOnly)) co_return std::nullopt;
    // The whole file is read into memory, and the name is passed on without its folder.
    co_return PickedFile{QFileInfo(file).fileName(), file.readAll()};
}

QCoro::Task<std::optional<QString>> QtFilePicker::chooseSaveLocation(QString caption, QString suggestedName) {
    QPointer<QFileDialog> dialog = new QFileDialog(window_, caption);
    const auto disposal = qScopeGuard([dialog] {
        if (dialog) dialog->deleteLater();
    });
    dialog->setObjectName(QStringLiteral("saveLocationDialog"));
    // AnyFile lets the user type a name that does not exist yet.
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    // Never the working directory: the folder the dialog shows first is one meant for files.
    dialog->setDirectory(saveFolder());
    // What a peer sent becomes a plain, visible name in that folder.
    const QString name = SafeFileName::of(suggestedName, QString());
    // A name with nothing usable in it comes back empty, as the fallback is empty, and the dialog
    // then opens without a proposal. "../../.bashrc" is offered as "bashrc".
    if (!name.isEmpty()) dialog->selectFile(QDir(dialog->directory()).filePath(name));
    dialog->open();
    const auto result = co_await waitForSignal(dialog.data(), &QDialog::finished);
    if (!dialog || !result || *result != QDialog::Accepted) co_return std::nullopt;
    const QStringList chosen = dialog->selectedFiles();
    if (chosen.isEmpty() || chosen.first().isEmpty()) co_return std::nullopt;
    co_return chosen.first();
}

}  // namespace brenvoly
