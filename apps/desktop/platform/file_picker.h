#pragma once
// Choosing a file to send: the file-open dialog, the image picker (photo gallery) and the video
// picker. Each answers the chosen file's name and content, or none when the user cancelled.
// Choosing where to save a file: the file-save dialog answers the chosen path, or none.
#include <QByteArray>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace brenvoly {

struct PickedFile {
    QString name;  // the file's name without its folder
    QByteArray bytes;
};

class FilePicker {
public:
    virtual ~FilePicker() = default;

    virtual QCoro::Task<std::optional<PickedFile>> pickFile() = 0;
    virtual QCoro::Task<std::optional<PickedFile>> pickImage() = 0;
    virtual QCoro::Task<std::optional<PickedFile>> pickVideo() = 0;
    // Asks where to save a file, offering `suggestedName` (which may come from a peer: it is
    // offered only as SafeFileName makes it); the chosen path (nothing is written).
    virtual QCoro::Task<std::optional<QString>> chooseSaveLocation(QString caption, QString suggestedName) = 0;
};

}  // namespace brenvoly
