#pragma once
// Platform doubles for the chat panel's tests: file pickers that answer prepared files and an
// address opener that records what it was asked to open.
#include <QList>
#include <QUrl>
#include <deque>

#include "desktop/platform/file_picker.h"
#include "desktop/platform/url_launcher.h"

namespace brenvoly::testing {

class FakeFilePicker : public FilePicker {
public:
    // The answers of the next picks, oldest first; none left: the user cancels.
    std::deque<PickedFile> next;
    QStringList calls;

    QCoro::Task<std::optional<PickedFile>> pickFile() override { return answer(QStringLiteral("file")); }
    QCoro::Task<std::optional<PickedFile>> pickImage() override { return answer(QStringLiteral("image")); }
    QCoro::Task<std::optional<PickedFile>> pickVideo() override { return answer(QStringLiteral("video")); }
    // The paths the next save dialogs answer, oldest first; none left: the user cancels. The
    // suggested names are kept in `suggested`.
    std::deque<QString> savePaths;
    QStringList suggested;
    QCoro::Task<std::optional<QString>> chooseSaveLocation(QString caption, QString suggestedName) override {
        calls << QStringLiteral("save:") + caption;
        suggested << suggestedName;
        if (savePaths.empty()) co_return std::nullopt;
        QString path = savePaths.front();
        savePaths.pop_front();
        co_return path;
    }

private:
    QCoro::Task<std::optional<PickedFile>> answer(QString kind) {
        calls << kind;
        if (next.empty()) co_return std::nullopt;
        PickedFile f = next.front();
        next.pop_front();
        co_return f;
    }
};

class FakeUrlLauncher : public UrlLauncher {
public:
    QList<QUrl> launched;
    bool canLaunch(const QUrl& url) override { return url.isValid(); }
    bool launch(const QUrl& url) override {
        launched.append(url);
        return true;
    }
};

}  // namespace brenvoly::testing
