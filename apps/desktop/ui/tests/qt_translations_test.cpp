// Qt's own texts follow the App's German: once the App has started, the file dialog a person
// sees offers "Abbrechen", not "Cancel".
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>
#include <gtest/gtest.h>

#include "app_root_harness.h"
#include "desktop/app/qt_translations.h"
#include "desktop/platform/qt_file_picker.h"
#include "support/wait_until.h"

namespace brenvoly::testing {
namespace {

QFileDialog* openDialog() {
    for (QWidget* w : QApplication::allWidgets()) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        if (dialog && dialog->isVisible()) return dialog;
    }
    return nullptr;
}

struct Outcome {
    bool done = false;
    std::optional<PickedFile> file;
};

QCoro::Task<void> collect(QCoro::Task<std::optional<PickedFile>> task, std::shared_ptr<Outcome> out) {
    out->file = co_await std::move(task);
    out->done = true;
}

TEST(QtTranslationsTest, TheAppStartInstallsQtsGermanTextsAndTheFileDialogShowsThem) {
    QTemporaryDir dir;
    AppServerEnv env;
    AppRoot root(env, dir.path());
    ASSERT_TRUE(root.waitReady());
    const QTranslator* translator = QtTranslations::installed();
    ASSERT_NE(translator, nullptr) << "no qtbase_de catalogue in " << QtTranslations::folder().toStdString();
    EXPECT_TRUE(translator->language().startsWith(QLatin1String("de"))) << translator->language().toStdString();

    QtFilePicker files(&root.window());
    auto out = std::make_shared<Outcome>();
    collect(files.pickFile(), out);
    ASSERT_TRUE(waitUntil([] { return openDialog() != nullptr; }));
    QFileDialog* dialog = openDialog();
    auto* buttons = dialog->findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    ASSERT_NE(buttons->button(QDialogButtonBox::Cancel), nullptr);
    EXPECT_EQ(buttons->button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Abbrechen"));
    QTest::keyClick(dialog, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([out] { return out->done; }));
    EXPECT_FALSE(out->file.has_value());
}

}  // namespace
}  // namespace brenvoly::testing
