// The small platform plugins of this desktop: the share sheet (clipboard and a notice), the
// package information of the build, and SQLite's library and database folder.
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "brenvoly_ui/common/snackbar.h"
#include "desktop/platform/share_sheet.h"
#include "desktop/platform/fixed_app_directories.h"
#include "desktop/platform/package_info.h"
#include "desktop/platform/sqlite_access.h"

namespace brenvoly {
namespace {

TEST(ClipboardShareSheet, PutsTheTextOnTheClipboardAndSaysSo) {
    QWidget window;
    window.resize(600, 400);
    window.show();
    ClipboardShareSheet share;
    share.share(&window, QStringLiteral("Mein Name: jürgen 🦊"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Mein Name: jürgen 🦊"));
    ui::Snackbar* notice = ui::Snackbar::current(&window);
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->text(), QStringLiteral("In die Zwischenablage kopiert"));
    // Without a widget to show it in, the text is shared all the same.
    share.share(nullptr, QStringLiteral("zweiter Text"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("zweiter Text"));
}

TEST(BuildPackageInfo, NamesThisBuild) {
    const PackageInfo info = BuildPackageInfo().packageInfo();
    EXPECT_EQ(info.appName, QStringLiteral("Brenvoly Shell"));
    EXPECT_FALSE(info.packageName.isEmpty());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+$")).match(info.version).hasMatch()) << info.version.toStdString();
    EXPECT_FALSE(info.buildNumber.isEmpty());
}

TEST(LinkedSqliteLibrary, ReportsTheLibraryInUse) {
    LinkedSqliteLibrary library;
    // The library loaded at run time is the one the App was built against (or newer).
    EXPECT_GE(sqlite3_libversion_number(), SQLITE_VERSION_NUMBER);
    EXPECT_EQ(library.version(), QString::fromLatin1(sqlite3_libversion()));
    EXPECT_TRUE(library.threadSafe());
}

TEST(AppSupportDatabaseAccess, PlainFileNamesInTheSupportFolderOnly) {
    QTemporaryDir dir;
    AppSupportDatabaseAccess access(std::make_shared<FixedAppDirectories>(dir.path()));
    const QString folder = access.databasesPath();
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_TRUE(QFileInfo(folder).isDir());  // created on first use
    EXPECT_TRUE(QDir(folder).canonicalPath().startsWith(QDir(dir.path()).canonicalPath()));
    const struct {
        const char* name;
        bool accepted;
    } rows[] = {
        {"messages_v1.db", true}, {"signal_keys_v2.db", true}, {"", false},          {".", false},
        {"..", false},            {"../escape.db", false},     {"sub/dir.db", false}, {"back\\slash.db", false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const QString path = access.databasePath(QString::fromUtf8(r.name));
        if (r.accepted) {
            EXPECT_EQ(path, folder + QLatin1Char('/') + QString::fromUtf8(r.name));
        } else {
            EXPECT_TRUE(path.isEmpty());
        }
    }
    // No folder to be had: no paths.
    AppSupportDatabaseAccess none(nullptr);
    EXPECT_TRUE(none.databasesPath().isEmpty());
    EXPECT_TRUE(none.databasePath(QStringLiteral("messages_v1.db")).isEmpty());
}

}  // namespace
}  // namespace brenvoly
