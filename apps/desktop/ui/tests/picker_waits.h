// Helpers for tests that drive a picker's real file dialog: the picker's task is run to its end
// while the test answers the dialog, and the outcome is read afterwards.
#pragma once

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "desktop/platform/file_picker.h"

namespace brenvoly::testing {

// The picked file's name and bytes, or for the photo picker its path in `name`.
struct PickOutcome {
    bool done = false;
    std::optional<PickedFile> file;
};

inline QCoro::Task<void> collectPick(QCoro::Task<std::optional<PickedFile>> task, std::shared_ptr<PickOutcome> out) {
    out->file = co_await std::move(task);
    out->done = true;
}

inline QCoro::Task<void> collectPickedPath(QCoro::Task<std::optional<QString>> task, std::shared_ptr<PickOutcome> out) {
    const std::optional<QString> path = co_await std::move(task);
    if (path) out->file = PickedFile{*path, {}};
    out->done = true;
}

// The visible file dialog (a picker's dialog is a child of its window or top-level), or none.
inline QFileDialog* visibleFileDialog() {
    for (QWidget* w : QApplication::allWidgets()) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        if (dialog && dialog->isVisible()) return dialog;
    }
    return nullptr;
}

// The user's home folder made `path` while it lives (HOME, and the configuration folder in it, so
// no Downloads or Music folder of the user's own is named), the working directory made
// `workingDirectory` when given; both put back when it goes.
class ScopedHome {
public:
    explicit ScopedHome(const QString& path, const QString& workingDirectory = QString())
        : oldHome_(qgetenv("HOME")), oldConfig_(qgetenv("XDG_CONFIG_HOME")), oldDirectory_(QDir::currentPath()) {
        qputenv("HOME", path.toUtf8());
        qputenv("XDG_CONFIG_HOME", QDir(path).filePath(QStringLiteral(".config")).toUtf8());
        if (!workingDirectory.isEmpty()) QDir::setCurrent(workingDirectory);
    }
    ~ScopedHome() {
        QDir::setCurrent(oldDirectory_);
        qputenv("HOME", oldHome_);
        if (oldConfig_.isNull()) {
            qunsetenv("XDG_CONFIG_HOME");
        } else {
            qputenv("XDG_CONFIG_HOME", oldConfig_);
        }
    }
    ScopedHome(const ScopedHome&) = delete;
    ScopedHome& operator=(const ScopedHome&) = delete;

private:
    QByteArray oldHome_;
    QByteArray oldConfig_;
    QString oldDirectory_;
};

// Answers every question box that shows while it lives with Yes, as a person who saves and then
// confirms does (the file dialog asks whether to replace a file that exists), and keeps each
// question's text.
class QuestionAnswerer {
public:
    QuestionAnswerer() {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(w);
                if (!box || !box->isVisible()) continue;
                asked << box->text();
                if (QAbstractButton* yes = box->button(QMessageBox::Yes)) {
                    yes->click();
                } else {
                    box->reject();
                }
            }
        });
        timer_.start();
    }
    QStringList asked;

private:
    QTimer timer_;
};

}  // namespace brenvoly::testing
