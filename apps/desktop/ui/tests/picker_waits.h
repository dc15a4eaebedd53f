// Helpers for tests that drive a picker's real file dialog: the picker's task is run to its end
// while the test answers the dialog, and the outcome is read afterwards.
#pragma once

#include <QApplication>
#include <QFileDialog>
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

}  // namespace brenvoly::testing
