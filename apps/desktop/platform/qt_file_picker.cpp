#include "desktop/platform/qt_file_picker.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStandardPaths>
#include "shared/util/signal_wait.h"

namespace brenvoly {

QCoro::Task<std::optional<PickedFile>> QtFilePicker::pickFile() {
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
    const auto disposal = qScopeGuard([dialog] {
        if (dialog) dialog->deleteLater();
    });
    dialog->setObjectName(QStringLiteral("filePickerDialog"));
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    if (!filter.isEmpty()) dialog->setNameFilter(filter);
    const QStringList pictures = QStandardPaths::standardLocations(
        filter.contains(QLatin1String("*.mp4")) ? QStandardPaths::MoviesLocation : QStandardPaths::PicturesLocation);
    if (!filter.isEmpty() && !pictures.isEmpty()) dialog->setDirectory(pictures.first());
    dialog->open();
    const auto result = co_await waitForSignal(dialog.data(), &QDialog::finished);
    if (!dialog || !result || *result != QDialog::Accepted) co_return std::nullopt;
    const QStringList chosen = dialog->selectedFiles();
    if (chosen.isEmpty()) co_return std::nullopt;
    QFile file(chosen.first());
    if (!file.open(QIODevice::ReadOnly)) co_return std::nullopt;
    co_return PickedFile{QFileInfo(file).fileName(), file.readAll()};
}

QCoro::Task<std::optional<QString>> QtFilePicker::chooseSaveLocation(QString caption, QString suggestedName) {
    QPointer<QFileDialog> dialog = new QFileDialog(window_, caption);
    const auto disposal = qScopeGuard([dialog] {
        if (dialog) dialog->deleteLater();
    });
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    const QStringList downloads = QStandardPaths::standardLocations(QStandardPaths::DownloadLocation);
    if (!downloads.isEmpty()) dialog->setDirectory(downloads.first());
    // Only the name part of what a peer sent becomes the suggestion.
    const QString name = QFileInfo(suggestedName).fileName();
    if (!name.isEmpty()) dialog->selectFile(name);
    dialog->open();
    const auto result = co_await waitForSignal(dialog.data(), &QDialog::finished);
    if (!dialog || !result || *result != QDialog::Accepted) co_return std::nullopt;
    const QStringList chosen = dialog->selectedFiles();
    if (chosen.isEmpty() || chosen.first().isEmpty()) co_return std::nullopt;
    co_return chosen.first();
}

}  // namespace brenvoly
