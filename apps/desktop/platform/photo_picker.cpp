#include "desktop/platform/photo_picker.h"

#include <QApplication>
#include <QFileDialog>
#include <QPointer>
#include <QScopeGuard>
#include <stdexcept>

#include "shared/util/signal_wait.h"

namespace brenvoly {

QtPhotoPicker::QtPhotoPicker() : chooser_(&QtPhotoPicker::chooseImageFile) {}

QCoro::Task<std::optional<QString>> QtPhotoPicker::pickImage(PhotoSource source, CameraDevice preferred) {
    if (source == PhotoSource::camera) {
        // Held for the whole request: a new delegate installed meanwhile does not end this one.
        std::shared_ptr<CameraDelegate> delegate = delegate_;
        if (!delegate) throw std::runtime_error("no camera delegate installed");
        co_return co_await delegate->takePhoto(preferred);
    }
    co_return co_await chooser_();
}

QCoro::Task<std::optional<QString>> QtPhotoPicker::chooseImageFile() {
    // The dialog lives until the wait is over and is deleted with this frame; its window closing
    // meanwhile takes it along, which ends the wait with none.
    QPointer<QFileDialog> dialog = new QFileDialog(QApplication::activeWindow());
    const auto disposal = qScopeGuard([dialog] {
        if (dialog) dialog->deleteLater();
    });
    dialog->setObjectName(QStringLiteral("photoPickerDialog"));
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(QStringLiteral("Bilder (*.png *.jpg *.jpeg *.gif *.bmp *.webp *.heic)"));
    dialog->open();
    const auto result = co_await waitForSignal(dialog.data(), &QDialog::finished);
    if (!dialog || !result || *result != QDialog::Accepted || dialog->selectedFiles().isEmpty()) co_return std::nullopt;
    co_return dialog->selectedFiles().constFirst();
}

}  // namespace brenvoly
