// The platform's file pickers with their real Qt file dialogs: the test chooses a file (or
// cancels) in the dialog the way a person does, and the picker's wait ends with that file or
// with none. A wait that depended on a signal of a dialog already deleted would never end: each
// wait here is bounded and fails instead of hanging.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

#include "desktop/platform/photo_picker.h"
#include "desktop/platform/qt_file_picker.h"
#include "picker_waits.h"
#include "support/wait_until.h"

namespace brenvoly::testing {
namespace {

enum class Picker { file, image, video, photo };
enum class Answer { choose, cancel, closeWindow };

struct Case {
    const char* name;
    Picker picker;
    const char* fileName;
    Answer answer;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class FilePickersTest : public ::testing::TestWithParam<Case> {};

TEST_P(FilePickersTest, TheRealDialogEndsTheWaitWithTheChosenFileOrNone) {
    const Case c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = QDir(dir.path()).filePath(QString::fromLatin1(c.fileName));
    const QByteArray bytes = QByteArrayLiteral("Inhalt von ") + c.fileName;
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    auto window = std::make_unique<QMainWindow>();
    window->resize(800, 600);
    window->show();
    QApplication::setActiveWindow(window.get());
    QtFilePicker files(window.get());
    QtPhotoPicker photos;
    auto out = std::make_shared<PickOutcome>();
    switch (c.picker) {
    case Picker::file: collectPick(files.pickFile(), out); break;
    case Picker::image: collectPick(files.pickImage(), out); break;
    case Picker::video: collectPick(files.pickVideo(), out); break;
    case Picker::photo: collectPickedPath(photos.pickImage(PhotoSource::gallery, CameraDevice::rear), out); break;
    }
    ASSERT_TRUE(waitUntil([] { return visibleFileDialog() != nullptr; }));
    QPointer<QFileDialog> dialog = visibleFileDialog();
    ASSERT_FALSE(out->done);

    switch (c.answer) {
    case Answer::choose: {
        // Types the file's path into the name field and presses Enter, as a person does.
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->setFocus();
        name->setText(path);
        QTest::keyClick(name, Qt::Key_Return);
        break;
    }
    case Answer::cancel: QTest::keyClick(dialog, Qt::Key_Escape); break;
    case Answer::closeWindow:
        // The window goes while its dialog is open (the photo picker's dialog has none).
        if (dialog->parentWidget()) {
            window.reset();
        } else {
            dialog->close();
        }
        break;
    }

    // Bounded: a wait that is never resumed fails here instead of hanging the run.
    ASSERT_TRUE(waitUntil([out] { return out->done; })) << "the picker's wait never ended";
    if (c.answer == Answer::choose) {
        ASSERT_TRUE(out->file.has_value());
        if (c.picker == Picker::photo) {
            EXPECT_EQ(QFileInfo(out->file->name).canonicalFilePath(), QFileInfo(path).canonicalFilePath());
        } else {
            EXPECT_EQ(out->file->name, QString::fromLatin1(c.fileName));
            EXPECT_EQ(out->file->bytes, bytes);
        }
    } else {
        EXPECT_FALSE(out->file.has_value());
    }
    // The dialog does not outlive the pick.
    EXPECT_TRUE(waitUntil([dialog] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return dialog.isNull();
    }));
    EXPECT_EQ(visibleFileDialog(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Dialogs, FilePickersTest,
    ::testing::Values(Case{"FileChosen", Picker::file, "notizen.txt", Answer::choose},
                      Case{"FileCancelled", Picker::file, "notizen.txt", Answer::cancel},
                      Case{"FileWindowClosed", Picker::file, "notizen.txt", Answer::closeWindow},
                      Case{"ImageChosen", Picker::image, "ostsee.png", Answer::choose},
                      Case{"ImageCancelled", Picker::image, "ostsee.png", Answer::cancel},
                      Case{"VideoChosen", Picker::video, "urlaub.mp4", Answer::choose},
                      Case{"VideoCancelled", Picker::video, "urlaub.mp4", Answer::cancel},
                      Case{"PhotoChosen", Picker::photo, "profil.png", Answer::choose},
                      Case{"PhotoCancelled", Picker::photo, "profil.png", Answer::cancel},
                      Case{"PhotoClosed", Picker::photo, "profil.png", Answer::closeWindow}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brenvoly::testing
