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
#include "picker_waits.h"
#include "support/wait_until.h"

namespace brenvoly::testing {
namespace {

// Starts the whole App first and then opens a real picker on its window, so the dialog is built
// after the translator is in place; Qt looks up a button's text when it is set.
TEST(QtTranslationsTest, TheAppStartInstallsQtsGermanTextsAndTheFileDialogShowsThem) {
    QTemporaryDir dir;
    AppServerEnv env;
    AppRoot root(env, dir.path());
    ASSERT_TRUE(root.waitReady());
    const QTranslator* translator = QtTranslations::installed();
    ASSERT_NE(translator, nullptr) << "no qtbase_de catalogue in " << QtTranslations::folder().toStdString();
    // A prefix check, so both "de" and a regional form such as "de_DE" pass.
    EXPECT_TRUE(translator->language().startsWith(QLatin1String("de"))) << translator->language().toStdString();

    QtFilePicker files(&root.window());
    auto out = std::make_shared<PickOutcome>();
    // The returned task is dropped: a QCoro task starts at once and runs on without its handle,
    // and `out` is shared with it.
    collectPick(files.pickFile(), out);
    ASSERT_TRUE(waitUntil([] { return visibleFileDialog() != nullptr; }));
    QFileDialog* dialog = visibleFileDialog();
    auto* buttons = dialog->findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    ASSERT_NE(buttons->button(QDialogButtonBox::Cancel), nullptr);
    EXPECT_EQ(buttons->button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Abbrechen"));
    QTest::keyClick(dialog, Qt::Key_Escape);
    // `file` is also empty before the dialog is answered, so only `done` shows that Escape ended
    // the pick.
    ASSERT_TRUE(waitUntil([out] { return out->done; }));
    EXPECT_FALSE(out->file.has_value());
}

}  // namespace
}  // namespace brenvoly::testing
