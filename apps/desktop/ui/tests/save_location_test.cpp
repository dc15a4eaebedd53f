// Where the App offers to save a file and under which name: the save dialog starts in a folder
// that exists and is meant for files (Downloads, else Music, else the home folder), never in the
// working directory, and a name from a peer is offered only as a plain, visible file name.
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "desktop/platform/qt_file_picker.h"
#include "desktop/platform/safe_file_name.h"
#include "picker_waits.h"
#include "shared/util/async.h"
#include "support/wait_until.h"

namespace brenvoly::testing {
namespace {

QString repeated(const QString& text, int times) {
    QString out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

const QString kHan = QString::fromUtf8("\xE4\xB8\xAD");                // one CJK character, 3 bytes
const QString kGrin = QString::fromUtf8("\xF0\x9F\x98\x80");           // one emoji, 4 bytes
const QString kFamily = QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D"
                                          "\xF0\x9F\x91\xA7\xE2\x80\x8D\xF0\x9F\x91\xA6");  // 4 emoji joined, 25 bytes
const QString kGermanFlag = QString::fromUtf8("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA");  // two regional letters
const QString kAcute = QString(QChar(0x0301));                          // a combining mark, 2 bytes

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
        // What the file dialog reads as a list of names or as a home folder.
        {"quoted hidden name inside", QStringLiteral("a\".bashrc\"b.wav"), QStringLiteral("a'.bashrc'b.wav"),
         QStringLiteral("a'.bashrc'b.wav")},
        {"a list of quoted names", QStringLiteral("\"x\" \"y\""), QStringLiteral("'x' 'y'"), QStringLiteral("'x' 'y'.wav")},
        {"home folder", QStringLiteral("~"), QStringLiteral("Datei"), QStringLiteral("Sprachnachricht.wav")},
        {"another user's home folder", QStringLiteral("~root"), QStringLiteral("root"), QStringLiteral("root.wav")},
        {"tildes behind dots and blanks", QStringLiteral(". ~.~ ~x.wav"), QStringLiteral("x.wav"), QStringLiteral("x.wav")},
        {"a tilde inside", QStringLiteral("a~b.wav"), QStringLiteral("a~b.wav"), QStringLiteral("a~b.wav")},
        {"joined emoji", kFamily + QStringLiteral(".wav"), kFamily + QStringLiteral(".wav"), kFamily + QStringLiteral(".wav")},
        {"a joiner not between emoji", QStringLiteral("a") + QChar(0x200D) + QStringLiteral("b") + QChar(0x200D) + kGrin,
         QStringLiteral("ab") + kGrin, QStringLiteral("ab") + kGrin + QStringLiteral(".wav")},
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

// Every name, whatever the peer wrote, is written as it shows: within 255 bytes of UTF-8 with
// room for a save's temporary sibling, cut between two characters as shown (nine whole families
// of joined emoji, never half a flag) and never inside a pair of UTF-16 units, with its
// extension whole. Each is committed by a real QSaveFile in a folder of its own, under exactly
// that name.
TEST(SafeFileName, EveryNameIsWrittenAsItShows) {
    struct Case {
        const char* what;
        QString name;
        QString voice;  // SafeFileName::withExtension(.., "wav", "Sprachnachricht")
        QString plain;  // SafeFileName::of with the fallback "Datei"
    } cases[] = {
        // 244 bytes are left for the stem before ".wav": 81 characters of 3 bytes.
        {"100 CJK characters", repeated(kHan, 100) + QStringLiteral(".wav"), repeated(kHan, 81) + QStringLiteral(".wav"),
         repeated(kHan, 81) + QStringLiteral(".wav")},
        {"90 CJK characters without extension", repeated(kHan, 90), repeated(kHan, 81) + QStringLiteral(".wav"),
         repeated(kHan, 82)},
        {"150 CJK characters and a PDF", repeated(kHan, 150) + QStringLiteral(".pdf"),
         repeated(kHan, 81) + QStringLiteral(".wav"), repeated(kHan, 81) + QStringLiteral(".pdf")},
        {"80 CJK characters fit", repeated(kHan, 80) + QStringLiteral(".wav"), repeated(kHan, 80) + QStringLiteral(".wav"),
         repeated(kHan, 80) + QStringLiteral(".wav")},
        // 116 units are left before ".wav": 58 emoji of two units.
        {"100 emoji", repeated(kGrin, 100) + QStringLiteral(".wav"), repeated(kGrin, 58) + QStringLiteral(".wav"),
         repeated(kGrin, 58) + QStringLiteral(".wav")},
        {"an odd start before emoji", QStringLiteral("a") + repeated(kGrin, 100), QStringLiteral("a") + repeated(kGrin, 57) + QStringLiteral(".wav"),
         QStringLiteral("a") + repeated(kGrin, 59)},
        // Ten families of 25 bytes would not fit: nine stay whole, none is cut.
        {"20 joined families", repeated(kFamily, 20) + QStringLiteral(".wav"), repeated(kFamily, 9) + QStringLiteral(".wav"),
         repeated(kFamily, 9) + QStringLiteral(".wav")},
        {"40 flags after a letter", QStringLiteral("a") + repeated(kGermanFlag, 40) + QStringLiteral(".wav"),
         QStringLiteral("a") + repeated(kGermanFlag, 28) + QStringLiteral(".wav"),
         QStringLiteral("a") + repeated(kGermanFlag, 28) + QStringLiteral(".wav")},
        // One character longer than the room: cut between its code points.
        {"a letter with 300 marks", QStringLiteral("x") + repeated(kAcute, 300) + QStringLiteral(".wav"),
         QStringLiteral("x") + repeated(kAcute, 115) + QStringLiteral(".wav"),
         QStringLiteral("x") + repeated(kAcute, 115) + QStringLiteral(".wav")},
        {"umlauts and a dash", QString::fromUtf8("Übersicht – Grüße 2024.pdf"), QString::fromUtf8("Übersicht – Grüße 2024.wav"),
         QString::fromUtf8("Übersicht – Grüße 2024.pdf")},
        {"a long name with a long tail", repeated(QStringLiteral("a"), 300) + QStringLiteral(".") + repeated(QStringLiteral("b"), 40),
         repeated(QStringLiteral("a"), 116) + QStringLiteral(".wav"), repeated(QStringLiteral("a"), 120)},
        {"quotes, tildes and CJK", QStringLiteral("~\"") + repeated(kHan, 120) + QStringLiteral("\".wav"),
         QStringLiteral("'") + repeated(kHan, 81) + QStringLiteral(".wav"), QStringLiteral("'") + repeated(kHan, 81) + QStringLiteral(".wav")},
        // The joiner that would end the room joins the 57th emoji to the next: both go.
        {"a lone surrogate and a joiner at the cut", repeated(kGrin, 57) + QChar(0xD83D) + QChar(0x200D) + kGrin + QStringLiteral(".wav"),
         repeated(kGrin, 56) + QStringLiteral(".wav"), repeated(kGrin, 56) + QStringLiteral(".wav")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString voice = SafeFileName::withExtension(c.name, QStringLiteral("wav"), QStringLiteral("Sprachnachricht"));
        const QString plain = SafeFileName::of(c.name, QStringLiteral("Datei"));
        EXPECT_EQ(voice, c.voice);
        EXPECT_EQ(plain, c.plain);
        for (const QString& name : {voice, plain}) {
            SCOPED_TRACE(name.toStdString());
            EXPECT_LE(name.toUtf8().size(), SafeFileName::kMaxBytes);
            EXPECT_LE(name.size(), SafeFileName::kMaxUnits);
            EXPECT_TRUE(QStringView(name).isValidUtf16());
            EXPECT_FALSE(name.contains(QLatin1Char('"')) || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')));
            EXPECT_FALSE(name.startsWith(QLatin1Char('.')) || name.startsWith(QLatin1Char('~')) || name.startsWith(QLatin1Char(' ')));
            // Made safe once, a name stays as it is: the dialog offers what this gave.
            EXPECT_EQ(SafeFileName::of(name, QStringLiteral("Datei")), name);
            // Written as it shows.
            QTemporaryDir folder;
            ASSERT_TRUE(folder.isValid());
            QSaveFile file(QDir(folder.path()).filePath(name));
            const bool written = file.open(QIODevice::WriteOnly) && file.write("RIFF") == 4 && file.commit();
            EXPECT_TRUE(written) << file.errorString().toStdString();
            EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{name});
        }
    }
}

// The real dialog, for a user whose home folder has no Downloads and no Music folder, started
// from another working directory: it opens in the home folder and offers the plain name.
TEST(SaveLocation, TheSaveDialogStartsInTheHomeFolderWithAPlainName) {
    QTemporaryDir home;
    QTemporaryDir elsewhere;
    QStringList offered;
    QString shownFolder;
    auto result = std::make_shared<std::optional<std::optional<QString>>>();
    {
        ScopedHome scoped(home.path(), elsewhere.path());
        QWidget window;
        window.resize(800, 600);
        window.show();
        QtFilePicker picker(&window);
        startDetached([](QtFilePicker& p, std::shared_ptr<std::optional<std::optional<QString>>> out) -> QCoro::Task<void> {
            *out = co_await p.chooseSaveLocation(QStringLiteral("Sprachnachricht speichern"), QStringLiteral("../../.bashrc"));
        }(picker, result), QStringLiteral("asking where to save"));
        QFileDialog* dialog = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (dialog = window.findChild<QFileDialog*>()) && dialog->isVisible(); }));
        shownFolder = dialog->directory().absolutePath();
        offered = dialog->selectedFiles();
        dialog->reject();
        ASSERT_TRUE(waitUntil([&] { return result->has_value(); }));
    }
    EXPECT_EQ(shownFolder, QDir(home.path()).absolutePath());
    ASSERT_EQ(offered.size(), 1);
    EXPECT_EQ(QFileInfo(offered.first()).fileName(), QStringLiteral("bashrc"));
    EXPECT_EQ(QFileInfo(offered.first()).absolutePath(), QDir(home.path()).absolutePath());
    EXPECT_EQ(**result, std::nullopt);
}

// The real dialog reads the name it is offered as the one file it names, in the folder it shows:
// Enter on the offered name answers exactly that path, with no question about replacing a file
// and no other folder. Quotes would make it a list of names (the first quoted one taken), a
// leading "~" a home folder.
TEST(SaveLocation, TheDialogReadsTheOfferedNameAsOneFileInItsFolder) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString rc = QDir(home.path()).filePath(QStringLiteral(".bashrc"));
    {
        QFile f(rc);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("# mine\n");
    }
    ScopedHome scoped(home.path());
    QWidget window;
    window.resize(800, 600);
    window.show();
    QtFilePicker picker(&window);
    const QString names[] = {
        QStringLiteral("a\".bashrc\"b.wav"),
        QStringLiteral("\".bashrc\""),
        QStringLiteral("\"x\" \"y\""),
        QStringLiteral("a\".wav"),
        QStringLiteral("~root"),
        QStringLiteral("~"),
        QStringLiteral("~/.bashrc"),
        QStringLiteral("*.wav"),
        QStringLiteral("a..b.wav"),
        repeated(kHan, 100) + QStringLiteral(".wav"),
        repeated(kFamily, 20) + QStringLiteral(".wav"),
    };
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const QString expected = SafeFileName::of(name, QStringLiteral("Datei"));
        auto result = std::make_shared<std::optional<std::optional<QString>>>();
        startDetached([](QtFilePicker& p, QString offered, std::shared_ptr<std::optional<std::optional<QString>>> out) -> QCoro::Task<void> {
            *out = co_await p.chooseSaveLocation(QStringLiteral("Datei speichern"), offered);
        }(picker, name, result), QStringLiteral("asking where to save"));
        QFileDialog* dialog = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (dialog = visibleFileDialog()) != nullptr; }));
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(edit, nullptr);
        if (edit->text().isEmpty()) edit->setText(QStringLiteral("Datei"));  // nothing offered: the person types a name
        const QString startFolder = dialog->directory().absolutePath();
        QuestionAnswerer answerer;
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_Return);
        // Ends with a path, or the dialog moved to another folder and waits there.
        waitUntil([&] { return result->has_value() || dialog->directory().absolutePath() != startFolder; });
        if (!result->has_value()) {
            ADD_FAILURE() << "the dialog went to " << dialog->directory().absolutePath().toStdString();
            dialog->reject();
            ASSERT_TRUE(waitUntil([&] { return result->has_value(); }));
            continue;
        }
        EXPECT_EQ(answerer.asked, QStringList());
        EXPECT_EQ(**result, std::optional<QString>(QDir(home.path()).filePath(expected)));
    }
    QFile f(rc);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("# mine\n"));
}

}  // namespace
}  // namespace brenvoly::testing
