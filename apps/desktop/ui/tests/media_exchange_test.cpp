// Two complete Apps on the loopback test server send each other a picture, a video and a file
// through the real attachment path: the composer's sheet, the platform's file picker and its
// real Qt file dialog, in which the test chooses the file as a person does. The only stand-in
// is the system's opener at the far end (it records the address it is handed). On the other
// side the picture shows decoded and opens in the viewer; the video and the file open, and
// what they open serves the very bytes that were sent.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "app_root_harness.h"
#include "brenvoly_ui/chat/chat_composer.h"
#include "brenvoly_ui/chat/chat_icon_button.h"
#include "brenvoly_ui/chat/chat_timeline_view.h"
#include "brenvoly_ui/chat/image_lightbox.h"
#include "chat_panel_fakes.h"
#include "desktop/platform/qt_file_picker.h"
#include "desktop/ui/chat_panel.h"
#include "desktop/ui/main_screen.h"
#include "desktop/ui/server_media_loader.h"
#include "brenvoly_ui/common/snackbar.h"
#include "shared/models/jid.h"
#include "shared/util/json_util.h"
#include "picker_waits.h"
#include "support/media_samples.h"
#include "support/task_wait.h"
#include "support/wait_until.h"

namespace brenvoly::testing {
namespace {

const QString kAlice = normalizeJid(QStringLiteral("alice"));
const QString kBob = normalizeJid(QStringLiteral("bob"));

QString metaText(const Message& m, const char* key) {
    if (!m.metadata() || !m.metadata()->is_object() || !m.metadata()->contains(key)) return {};
    const Json& v = (*m.metadata())[key];
    return v.is_string() ? QString::fromStdString(v.get<std::string>()) : QString::fromStdString(v.dump());
}

struct Side {
    std::shared_ptr<FakeUrlLauncher> opener = std::make_shared<FakeUrlLauncher>();
    std::unique_ptr<AppRoot> root;
};

class MediaExchangeTest : public ::testing::Test {
protected:
    void SetUp() override {
        env.server.addAccount(QStringLiteral("alice"), QStringLiteral("pw-alice"));
        env.server.addAccount(QStringLiteral("bob"), QStringLiteral("pw-bob"));
        start(a, QStringLiteral("a"), QStringLiteral("alice"));
        start(b, QStringLiteral("b"), QStringLiteral("bob"));
    }

    void start(Side& side, const QString& folder, const QString& user) {
        AppRoot::Customize c;
        c.plugins = [opener = side.opener](AppView& view) {
            // The platform's own picker over the App's window, as the host registers it.
            view.registrarFor(QStringLiteral("file_selector")).provide<FilePicker>(std::make_shared<QtFilePicker>(&view));
            view.registrarFor(QStringLiteral("url_launcher")).provide<UrlLauncher>(opener);
        };
        side.root = std::make_unique<AppRoot>(env, dir.path() + QLatin1Char('/') + folder, c);
        ASSERT_TRUE(side.root->waitReady());
        side.root->window().resize(1200, 800);
        side.root->window().show();
        ASSERT_TRUE(side.root->loginThroughScreen(user, QStringLiteral("pw-") + user));
        ASSERT_TRUE(side.root->waitLoginSetUp(user));
        ASSERT_TRUE(waitUntil([&side] { return side.root->screen<MainScreen>() != nullptr; }));
    }

    static ChatPanel* open(AppRoot& r, const QString& jid) {
        MainScreen* main = r.screen<MainScreen>();
        main->_selectChat(jid);
        EXPECT_TRUE(waitUntil([main, jid] { return main->chatPanel()->peer() == jid && main->chatPanel()->isVisible(); }));
        return main->chatPanel();
    }

    // A file on disk, as the person has it.
    QString writeFile(const QString& name, const QByteArray& bytes) {
        const QString path = QDir(files.path()).filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }

    // The attachment sheet's entry `entry`, then the file `path` chosen in the file dialog.
    static void attach(ChatPanel* panel, const QString& entry, const QString& path) {
        panel->composer()->attachButton()->click();
        QPushButton* button = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            for (QPushButton* p : panel->window()->findChildren<QPushButton*>()) {
                if (p->isVisible() && p->text() == entry) button = p;
            }
            return button != nullptr;
        }));
        button->click();
        QFileDialog* dialog = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (dialog = visibleFileDialog()) != nullptr; }));
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->setFocus();
        name->setText(path);
        QTest::keyClick(name, Qt::Key_Return);
    }

    static std::optional<Message> received(AppRoot& r, const QString& peer, const QString& fileName) {
        for (const Message& m : r.chat().getMessagesForConversation(peer)) {
            if (metaText(m.forDisplay(), "fileName") == fileName) return m;
        }
        return std::nullopt;
    }

    // The point of the message's media on the timeline's viewport (scrolled into view).
    static QPoint mediaPoint(ChatPanel* p, const QString& id) {
        ChatTimelineView* view = p->timeline();
        view->scrollToMessage(id);
        const int row = view->rowOfMessage(id);
        EXPECT_GE(row, 0);
        const QRect rect = view->rowRect(row);
        return (rect.topLeft() + view->bubbleAt(row)->mediaRect().center()).toPoint();
    }

    static QString addressOf(ChatPanel* p, const QString& id) {
        const int row = p->timeline()->rowOfMessage(id);
        return row >= 0 && p->timeline()->bubbleAt(row) ? p->timeline()->bubbleAt(row)->media().address : QString();
    }

    // What the server hands out for `address` to a client with the test's trust and no login.
    QByteArray download(const QString& address) {
        QNetworkAccessManager network;
        QNetworkRequest request{QUrl(address)};
        request.setSslConfiguration(env.server.clientTlsConfiguration());
        QNetworkReply* reply = network.get(request);
        const bool done = waitUntil([reply] { return reply->isFinished(); });
        const QByteArray bytes = done && reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray();
        delete reply;
        return bytes;
    }

    QTemporaryDir dir;
    QTemporaryDir files;
    AppServerEnv env;
    Side a;
    Side b;
};

TEST_F(MediaExchangeTest, APictureAVideoAndAFileArriveShowAndOpenOnTheOtherSide) {
    const QByteArray picture = pngOf(64, 48, Qt::darkCyan);
    const QByteArray video = QByteArrayLiteral("....ftypisom-video-bytes");
    const QByteArray text = QByteArrayLiteral("Einkauf: Brot, Milch");
    ChatPanel* pa = open(*a.root, kBob);
    attach(pa, QStringLiteral("Bild"), writeFile(QStringLiteral("ostsee.png"), picture));
    ASSERT_TRUE(waitUntil([this] { return received(*b.root, kAlice, QStringLiteral("ostsee.png")).has_value(); }));
    attach(pa, QStringLiteral("Video"), writeFile(QStringLiteral("urlaub.mp4"), video));
    ASSERT_TRUE(waitUntil([this] { return received(*b.root, kAlice, QStringLiteral("urlaub.mp4")).has_value(); }));
    attach(pa, QStringLiteral("Datei"), writeFile(QStringLiteral("notizen.txt"), text));
    ASSERT_TRUE(waitUntil([this] { return received(*b.root, kAlice, QStringLiteral("notizen.txt")).has_value(); }));

    const Message image = *received(*b.root, kAlice, QStringLiteral("ostsee.png"));
    const Message film = *received(*b.root, kAlice, QStringLiteral("urlaub.mp4"));
    const Message note = *received(*b.root, kAlice, QStringLiteral("notizen.txt"));
    EXPECT_EQ(image.forDisplay().type(), MessageType::image);
    EXPECT_EQ(film.forDisplay().type(), MessageType::video);
    EXPECT_EQ(note.forDisplay().type(), MessageType::file);

    // The picture shows on both sides: fetched, decoded, not the broken state.
    ChatPanel* pb = open(*b.root, kAlice);
    ASSERT_TRUE(waitUntil([pb, image] { return pb->timeline()->rowOfMessage(image.id()) >= 0; }));
    const QString imageAddress = addressOf(pb, image.id());
    ASSERT_FALSE(imageAddress.isEmpty());
    auto* loaderB = pb->findChild<ServerMediaLoader*>();
    ASSERT_NE(loaderB, nullptr);
    pb->timeline()->scrollToMessage(image.id());
    ASSERT_TRUE(waitUntil([loaderB, imageAddress] {
        return loaderB->state(imageAddress) != MediaLoader::State::loading;
    }));
    ASSERT_EQ(loaderB->state(imageAddress), MediaLoader::State::loaded);
    EXPECT_EQ(loaderB->pixmap(imageAddress).size(), QSize(64, 48));
    auto* loaderA = pa->findChild<ServerMediaLoader*>();
    ASSERT_NE(loaderA, nullptr);
    const auto own = received(*a.root, kBob, QStringLiteral("ostsee.png"));
    ASSERT_TRUE(own.has_value());
    ASSERT_TRUE(waitUntil([pa, own] { return pa->timeline()->rowOfMessage(own->id()) >= 0; }));
    const QString ownAddress = addressOf(pa, own->id());
    ASSERT_FALSE(ownAddress.isEmpty());
    ASSERT_TRUE(waitUntil([loaderA, ownAddress] { return loaderA->state(ownAddress) != MediaLoader::State::loading; }));
    EXPECT_EQ(loaderA->state(ownAddress), MediaLoader::State::loaded);

    // A tap on the picture opens the viewer with it.
    QTest::mouseClick(pb->timeline()->viewport(), Qt::LeftButton, {}, mediaPoint(pb, image.id()));
    ASSERT_TRUE(waitUntil([pb] { return pb->lightbox() && pb->lightbox()->isVisible(); }));
    EXPECT_EQ(loaderB->state(imageAddress), MediaLoader::State::loaded);
    QTest::keyClick(pb->lightbox(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([pb] { return !pb->lightbox(); }));

    // The video and the file open: the opener gets their address, and the address serves what
    // was sent.
    const struct {
        Message message;
        QByteArray bytes;
    } opened[] = {{film, video}, {note, text}};
    for (const auto& o : opened) {
        const qsizetype before = b.opener->launched.size();
        QTest::mouseClick(pb->timeline()->viewport(), Qt::LeftButton, {}, mediaPoint(pb, o.message.id()));
        ASSERT_TRUE(waitUntil([this, before] { return b.opener->launched.size() == before + 1; }));
        const QUrl url = b.opener->launched.last();
        EXPECT_EQ(url.toString(), addressOf(pb, o.message.id()));
        EXPECT_EQ(download(url.toString()), o.bytes);
    }
    EXPECT_EQ(download(imageAddress), picture);
}

// A peer's voice message whose name holds ".bashrc" in double quotes (a hostile client writes
// any name into the message), saved with the card's "Speichern", Enter in the real save dialog
// and Yes to any question, as a person does. The dialog starts in the home folder (it has no
// Downloads and no Music folder). The home folder's .bashrc stays as it was; the audio lands
// beside it under a plain, visible name, the one the notice names.
TEST_F(MediaExchangeTest, APeersVoiceMessageNamedWithQuotesIsSavedUnderAPlainNameBesideBashrc) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString rc = QDir(home.path()).filePath(QStringLiteral(".bashrc"));
    const QByteArray rcText = "alias ls='ls --color'\n";
    {
        QFile f(rc);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(rcText);
    }
    ScopedHome scoped(home.path());
    const QByteArray wav = wavOf(1, 1, 16, QByteArray(16000, '\x10'));

    // Alice's App uploads the audio as a voice message; then a message naming it otherwise.
    ChatPanel* pa = open(*a.root, kBob);
    pa->_handleSendVoice(wav, 1);
    std::optional<Message> uploaded;
    ASSERT_TRUE(waitUntil([&] {
        for (const Message& m : b.root->chat().getMessagesForConversation(kAlice)) {
            if (m.forDisplay().type() == MessageType::audio) uploaded = m.forDisplay();
        }
        return uploaded.has_value();
    }));
    const QString hostileName = QStringLiteral("a\".bashrc\"b.wav");
    const Json body{{"type", "audio"}, {"fileUrl", metaText(*uploaded, "fileUrl").toStdString()},
                    {"fileName", hostileName.toStdString()}, {"duration", 1}};
    waitTask(a.root->chat().sendMessage(kBob, json::fromStd(json::dump(body))));
    std::optional<Message> voice;
    ASSERT_TRUE(waitUntil([&] {
        for (const Message& m : b.root->chat().getMessagesForConversation(kAlice)) {
            if (metaText(m.forDisplay(), "fileName") == hostileName) voice = m.forDisplay();
        }
        return voice.has_value();
    }));
    ASSERT_EQ(voice->type(), MessageType::audio);

    // Bob saves it by keys.
    ChatPanel* pb = open(*b.root, kAlice);
    ChatTimelineView* view = pb->timeline();
    ASSERT_TRUE(waitUntil([&] { return view->rowOfMessage(voice->id()) >= 0; }));
    view->scrollToMessage(voice->id());
    const int row = view->rowOfMessage(voice->id());
    int save = -1;
    const auto controls = view->controlsOf(row);
    for (int i = 0; i < controls.size(); ++i) {
        if (controls[i].name == QStringLiteral("Speichern")) save = i;
    }
    ASSERT_GE(save, 0);
    view->setFocus();
    view->setFocusedRow(row, save);
    QTest::keyClick(view, Qt::Key_Space);
    QFileDialog* dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (dialog = visibleFileDialog()) != nullptr; }));
    EXPECT_EQ(dialog->directory().absolutePath(), QDir(home.path()).absolutePath());
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(edit, nullptr);
    const QString offered = edit->text();
    QuestionAnswerer answerer;
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Return);
    const QString savedNotice = QStringLiteral("Sprachnachricht gespeichert: ");
    QString notice;
    ASSERT_TRUE(waitUntil([&] {
        ui::Snackbar* bar = ui::Snackbar::current(&b.root->window());
        notice = bar ? bar->text() : QString();
        return notice.startsWith(savedNotice) || notice == ChatTimelineView::voiceNotSavedNotice();
    }));

    QFile after(rc);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), rcText);
    EXPECT_EQ(answerer.asked, QStringList());
    const QString plain = QStringLiteral("a'.bashrc'b.wav");
    EXPECT_EQ(offered, plain);
    EXPECT_EQ(notice, savedNotice + plain);
    EXPECT_EQ(QDir(home.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{QStringLiteral(".bashrc"), plain}));
    QFile saved(QDir(home.path()).filePath(plain));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), wav);
}

}  // namespace
}  // namespace brenvoly::testing
