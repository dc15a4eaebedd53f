// Where the App offers to save a file and under which name: the save dialog starts in a folder
// that exists and is meant for files (Downloads, else Music, else the home folder), never in the
// working directory, and a name from a peer is offered only as a plain, visible file name.
#include <QDir>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "desktop/platform/qt_file_picker.h"
#include "desktop/platform/safe_file_name.h"
#include "shared/util/async.h"
#include "support/wait_until.h"

namespace brenvoly::testing {
namespace {

TEST(SafeFileName, APeersNameBecomesAPlainVisibleName) {
    struct Case {
        const char* what;
        QString name;
        QString plain;     // SafeFileName::of with the fallback "Datei"
        QString voice;     // SafeFileName::withExtension(.., "wav", "Sprachnachricht")
    } cases[] = {
        {"ordinary", QStringLiteral("voice_1700000000.wav"), QStringLiteral("voice_1700000000.wav"),
         QStringLiteral("voice_1700000000.wav")},
        {"up and hidden", QStringLiteral("../../.bashrc"), QStringLiteral("bashrc"), QStringLiteral("bashrc.wav")},
        {"parent", QStringLiteral(".."), QStringLiteral("Datei"), QStringLiteral("Sprachnachricht.wav")},
        {"folder only", QStringLiteral("a/b/"), QStringLiteral("Datei"), QStringLiteral("Sprachnachricht.wav")},
        {"direction override", QStringLiteral("voice_") + QChar(0x202E) + QStringLiteral("vaw.exe"),
         QStringLiteral("voice_vaw.exe"), QStringLiteral("voice_vaw.wav")},
        {"isolates and zero width", QStringLiteral("a") + QChar(0x2066) + QChar(0x200B) + QStringLiteral("b.wav"),
         QStringLiteral("ab.wav"), QStringLiteral("ab.wav")},
        {"line feed, tab and NUL", QStringLiteral("a\nb") + QChar(0) + QStringLiteral("c\t.wav"),
         QStringLiteral("abc.wav"), QStringLiteral("abc.wav")},
        {"Windows path", QStringLiteral("C:\\Users\\x\\evil.wav"), QStringLiteral("evil.wav"), QStringLiteral("evil.wav")},
        {"other extension", QStringLiteral("Aufnahme.M4A"), QStringLiteral("Aufnahme.M4A"), QStringLiteral("Aufnahme.wav")},
        {"upper-case wav", QStringLiteral("Aufnahme.WAV"), QStringLiteral("Aufnahme.WAV"), QStringLiteral("Aufnahme.wav")},
        {"trailing dots and blanks", QStringLiteral(" .. leise . "), QStringLiteral("leise"), QStringLiteral("leise.wav")},
        {"empty", QString(), QStringLiteral("Datei"), QStringLiteral("Sprachnachricht.wav")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(SafeFileName::of(c.name, QStringLiteral("Datei")), c.plain);
        EXPECT_EQ(SafeFileName::withExtension(c.name, QStringLiteral("wav"), QStringLiteral("Sprachnachricht")), c.voice);
    }
    // A huge name is cut to its bound, never inside a surrogate pair, and keeps its extension.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    QString huge;
    for (int i = 0; i < 100000; ++i) huge += emoji;
    const QString cut = SafeFileName::withExtension(huge + QStringLiteral(".exe"), QStringLiteral("wav"), QStringLiteral("x"));
    EXPECT_LE(cut.size(), SafeFileName::kMaxUnits);
    EXPECT_TRUE(cut.endsWith(QStringLiteral(".wav")));
    EXPECT_FALSE(cut.chopped(4).back().isHighSurrogate());
    const QString plain = SafeFileName::of(QString(1 << 20, QLatin1Char('a')), QStringLiteral("x"));
    EXPECT_EQ(plain.size(), SafeFileName::kMaxUnits);
}

TEST(SaveLocation, TheFirstExistingFolderMeantForFiles) {
    QTemporaryDir home;
    const QString downloads = home.filePath(QStringLiteral("Downloads"));
    const QString music = home.filePath(QStringLiteral("Musik"));
    EXPECT_EQ(QtFilePicker::saveFolder({downloads}, {music}, home.path()), QDir(home.path()).absolutePath());
    ASSERT_TRUE(QDir().mkpath(music));
    EXPECT_EQ(QtFilePicker::saveFolder({downloads}, {music}, home.path()), music);
    ASSERT_TRUE(QDir().mkpath(downloads));
    EXPECT_EQ(QtFilePicker::saveFolder({downloads}, {music}, home.path()), downloads);
    // A relative place would be the working directory's: never taken.
    EXPECT_EQ(QtFilePicker::saveFolder({QStringLiteral(".")}, {QString()}, home.path()), QDir(home.path()).absolutePath());
}

// The real dialog, for a user whose home folder has no Downloads and no Music folder, started
// from another working directory: it opens in the home folder and offers the plain name.
TEST(SaveLocation, TheSaveDialogStartsInTheHomeFolderWithAPlainName) {
    QTemporaryDir home;
    QTemporaryDir elsewhere;
    const QByteArray oldHome = qgetenv("HOME");
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    const QString oldDir = QDir::currentPath();
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral(".config")).toUtf8());
    QDir::setCurrent(elsewhere.path());
    QWidget window;
    window.resize(800, 600);
    window.show();
    QtFilePicker picker(&window);
    auto result = std::make_shared<std::optional<std::optional<QString>>>();
    startDetached([](QtFilePicker& p, std::shared_ptr<std::optional<std::optional<QString>>> out) -> QCoro::Task<void> {
        *out = co_await p.chooseSaveLocation(QStringLiteral("Sprachnachricht speichern"), QStringLiteral("../../.bashrc"));
    }(picker, result), QStringLiteral("asking where to save"));
    QFileDialog* dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (dialog = window.findChild<QFileDialog*>()) && dialog->isVisible(); }));
    const QString shownFolder = dialog->directory().absolutePath();
    const QStringList offered = dialog->selectedFiles();
    dialog->reject();
    ASSERT_TRUE(waitUntil([&] { return result->has_value(); }));
    QDir::setCurrent(oldDir);
    qputenv("HOME", oldHome);
    if (oldConfig.isNull()) {
        qunsetenv("XDG_CONFIG_HOME");
    } else {
        qputenv("XDG_CONFIG_HOME", oldConfig);
    }
    EXPECT_EQ(shownFolder, QDir(home.path()).absolutePath());
    ASSERT_EQ(offered.size(), 1);
    EXPECT_EQ(QFileInfo(offered.first()).fileName(), QStringLiteral("bashrc"));
    EXPECT_EQ(QFileInfo(offered.first()).absolutePath(), QDir(home.path()).absolutePath());
    EXPECT_EQ(**result, std::nullopt);
}

}  // namespace
}  // namespace brenvoly::testing
