#pragma once
// The file pickers and the save dialog as Qt file dialogs over the main window (opened without
// blocking).
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include "desktop/platform/file_picker.h"

namespace brenvoly {

class QtFilePicker : public FilePicker {
public:
    explicit QtFilePicker(QWidget* window) : window_(window) {}

    QCoro::Task<std::optional<PickedFile>> pickFile() override;
    QCoro::Task<std::optional<PickedFile>> pickImage() override;
    QCoro::Task<std::optional<PickedFile>> pickVideo() override;
    // The dialog starts in `saveFolder()` and offers `suggestedName` made safe (SafeFileName).
    QCoro::Task<std::optional<QString>> chooseSaveLocation(QString caption, QString suggestedName) override;

    // Where a save dialog starts: the first existing folder of `downloads`, else of `music`, else
    // `home` (else the root); never the working directory.
    static QString saveFolder(const QStringList& downloads, const QStringList& music, const QString& home);
    // The same for this user's folders.
    static QString saveFolder();

private:
    QCoro::Task<std::optional<PickedFile>> pick(QString caption, QString filter);
    QPointer<QWidget> window_;
};

}  // namespace brenvoly
