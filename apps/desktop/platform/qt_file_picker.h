#pragma once
// The file pickers and the save dialog as Qt file dialogs over the main window (opened without
// blocking).
#include <QPointer>
#include <QWidget>

#include "desktop/platform/file_picker.h"

namespace brenvoly {

class QtFilePicker : public FilePicker {
public:
    explicit QtFilePicker(QWidget* window) : window_(window) {}

    QCoro::Task<std::optional<PickedFile>> pickFile() override;
    QCoro::Task<std::optional<PickedFile>> pickImage() override;
    QCoro::Task<std::optional<PickedFile>> pickVideo() override;
    QCoro::Task<std::optional<QString>> chooseSaveLocation(QString caption, QString suggestedName) override;

private:
    QCoro::Task<std::optional<PickedFile>> pick(QString caption, QString filter);
    QPointer<QWidget> window_;
};

}  // namespace brenvoly
