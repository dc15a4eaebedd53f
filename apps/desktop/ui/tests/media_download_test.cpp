// The App's downloads of a peer's media against servers that misbehave: an answer that trickles
// in a byte at a time or never comes ends at the download's deadline, a redirect to another
// server is not followed (one on the same server is), and a voice message that cannot be fetched
// or played stops its card in the timeline and says so.
#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "brenvoly_ui/chat/chat_timeline_view.h"
#include "brenvoly_ui/chat/message_group.h"
#include "desktop/platform/audio_player.h"
#include "desktop/ui/server_media_loader.h"
#include "desktop/ui/server_voice_player.h"
#include "support/media_samples.h"
#include "support/task_wait.h"
#include "support/test_media_routes.h"
#include "support/test_server.h"
#include "support/wait_until.h"

namespace brenvoly::testing {
namespace {

using namespace std::chrono_literals;

class MediaDownloadTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.listen()); }
    TestServer server;
    TestMediaRoutes media{server};
    QtAudioPlayerFactory audio;
};

// A server that sends a byte now and then, or nothing at all, keeps no download open beyond its
// deadline: the voice fetch answers none, the picture shows as failed, and the connection is
// closed.
TEST_F(MediaDownloadTest, ADownloadThatDoesNotEndIsGivenUpAtItsDeadline) {
    ServerVoicePlayer voice(audio, server.clientTlsConfiguration(), 1500ms);
    ServerMediaLoader::Limits limits;
    limits.deadline = 1500ms;
    ServerMediaLoader pictures(server.clientTlsConfiguration(), limits);
    for (const QString kind : {QStringLiteral("trickle"), QStringLiteral("hold")}) {
        SCOPED_TRACE(kind.toStdString());
        EXPECT_EQ(waitTask(voice.audio(media.address(kind, QStringLiteral("a.wav"))), 20s), std::nullopt);
        QSignalSpy finished(&pictures, &MediaLoader::finished);
        const QString picture = media.address(kind, QStringLiteral("b.png"));
        EXPECT_EQ(pictures.state(picture), MediaLoader::State::loading);
        ASSERT_TRUE(finished.wait(20000));
        EXPECT_EQ(pictures.state(picture), MediaLoader::State::failed);
        EXPECT_TRUE(waitUntil([this] { return media.openSlowConnections() == 0; }, 10000));
    }
    EXPECT_GT(media.trickled(), 0);
}

// A redirect is followed only on the server the address was resolved against: to another host
// (here "localhost" for the same machine, which the test certificate also names) it is refused
// and the target is never asked; on the same server it is followed.
TEST_F(MediaDownloadTest, ARedirectToAnotherServerIsNotFollowed) {
    ServerVoicePlayer voice(audio, server.clientTlsConfiguration());
    ServerMediaLoader pictures(server.clientTlsConfiguration());
    const QByteArray wav = wavOf(1, 1, 16);
    struct Case {
        const char* what;
        QString target;
        bool followed;
    } cases[] = {
        {"another host", QStringLiteral("https://localhost:%1/media/bytes/x").arg(server.port()), false},
        {"another scheme", QStringLiteral("http://127.0.0.1:%1/media/bytes/x").arg(server.port()), false},
        {"the same server", QStringLiteral("https://127.0.0.1:%1/media/bytes/x").arg(server.port()), true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        media.requests.clear();
        media.redirectTarget = QUrl(c.target);
        media.bytes = wav;
        const std::optional<QByteArray> got =
            waitTask(voice.audio(media.address(QStringLiteral("redirect"), QStringLiteral("v%1.wav").arg(++n))), 20s);
        EXPECT_EQ(got.has_value(), c.followed);
        if (got) EXPECT_EQ(*got, wav);
        media.bytes = pngOf(4, 4, Qt::red);
        QSignalSpy finished(&pictures, &MediaLoader::finished);
        const QString picture = media.address(QStringLiteral("redirect"), QStringLiteral("p%1.png").arg(n));
        pictures.state(picture);
        ASSERT_TRUE(finished.wait(20000));
        EXPECT_EQ(pictures.state(picture), c.followed ? MediaLoader::State::loaded : MediaLoader::State::failed);
        EXPECT_EQ(media.requests.value(QStringLiteral("/media/bytes/x")), c.followed ? 2 : 0);
    }
}

// Media are asked for as they are stored; an answer compressed all the same is refused before
// any of it is decoded, so its size is what travels. The same bytes sent plain are taken.
TEST_F(MediaDownloadTest, ACompressedAnswerIsRefusedUndecoded) {
    ServerVoicePlayer voice(audio, server.clientTlsConfiguration());
    ServerMediaLoader pictures(server.clientTlsConfiguration());
    const QByteArray wav = wavOf(1, 1, 16);
    media.bytes = wav;
    EXPECT_EQ(waitTask(voice.audio(media.address(QStringLiteral("gzip"), QStringLiteral("a.wav"))), 20s), std::nullopt);
    EXPECT_EQ(media.lastAcceptEncoding, QByteArray("identity"));
    EXPECT_EQ(waitTask(voice.audio(media.address(QStringLiteral("bytes"), QStringLiteral("b.wav"))), 20s),
              std::optional<QByteArray>(wav));

    media.bytes = pngOf(4, 4, Qt::red);
    QSignalSpy finished(&pictures, &MediaLoader::finished);
    const QString picture = media.address(QStringLiteral("gzip"), QStringLiteral("c.png"));
    pictures.state(picture);
    ASSERT_TRUE(finished.wait(20000));
    EXPECT_EQ(pictures.state(picture), MediaLoader::State::failed);
}

// An answer that brings fewer bytes than its Content-Length announced is no download, whether
// its connection ends early (a TLS close, a torn socket, a close it announced) or its own framing
// ends in order before that length (a chunked stream, a 204), which the network layer reports
// as no error: the voice fetch answers none and the picture shows as failed, as the REST
// exchange refuses such an answer. The same bytes sent whole are taken.
TEST_F(MediaDownloadTest, AnAnswerShorterThanItsAnnouncedLengthIsNoDownload) {
    ServerVoicePlayer voice(audio, server.clientTlsConfiguration());
    ServerMediaLoader pictures(server.clientTlsConfiguration());
    const QByteArray wav = wavOf(1, 1, 16, QByteArray(4000, '\x11'));
    const QByteArray png = pngOf(32, 32, Qt::red);
    using Form = TestMediaRoutes::ShortForm;
    struct Case {
        const char* what;
        Form form;
        qint64 shortBy;
    } cases[] = {
        {"a TLS close, one byte short", Form::closed, 1},
        {"a TLS close, half of it missing", Form::closed, 4000},
        {"a torn socket", Form::torn, 1},
        {"an announced close", Form::announcedClose, 1},
        {"a chunked stream ended in order, one byte short", Form::chunked, 1},
        {"a chunked stream ended in order, half of it missing", Form::chunked, 4000},
        {"no content", Form::noContent, 1},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        media.shortForm = c.form;
        media.shortBy = c.shortBy;
        media.bytes = wav;
        const QString name = QStringLiteral("s%1").arg(++n);
        const std::optional<QByteArray> got = waitTask(voice.audio(media.address(QStringLiteral("short"), name + QStringLiteral(".wav"))), 20s);
        EXPECT_EQ(got.has_value(), false) << (got ? got->size() : -1) << " bytes taken";
        media.bytes = png;
        QSignalSpy finished(&pictures, &MediaLoader::finished);
        const QString picture = media.address(QStringLiteral("short"), name + QStringLiteral(".png"));
        pictures.state(picture);
        ASSERT_TRUE(finished.wait(20000));
        EXPECT_EQ(pictures.state(picture), MediaLoader::State::failed);
    }
    EXPECT_EQ(media.requests.size(), 2 * n);
    // Whole, the same bytes are taken.
    media.bytes = wav;
    EXPECT_EQ(waitTask(voice.audio(media.address(QStringLiteral("bytes"), QStringLiteral("w.wav"))), 20s),
              std::optional<QByteArray>(wav));
    media.bytes = png;
    QSignalSpy finished(&pictures, &MediaLoader::finished);
    const QString picture = media.address(QStringLiteral("bytes"), QStringLiteral("w.png"));
    pictures.state(picture);
    ASSERT_TRUE(finished.wait(20000));
    EXPECT_EQ(pictures.state(picture), MediaLoader::State::loaded);
}

// The voice card in the timeline with the App's own player: whatever keeps the audio from playing
// (no answer in time, nothing, bytes that are no sound, a WAV the player cannot take), the card
// stops and the notice says so.
TEST_F(MediaDownloadTest, AVoiceMessageThatCannotPlayStopsItsCardAndSaysSo) {
    ServerVoicePlayer voice(audio, server.clientTlsConfiguration(), 1500ms);
    BubbleEnvironment env;
    env.resolveMediaUrl = [](const QString& address) { return address; };
    ChatTimelineView view(env);
    QStringList notices;
    TimelineCallbacks cb;
    cb.onNotice = [&notices](const QString& text) { notices << text; };
    view.setCallbacks(cb);
    view.setVoicePlayer(&voice);
    view.setCurrentUserJid(QStringLiteral("me@brenvoly.de"));
    view.resize(600, 500);
    view.show();
    QByteArray random(4096, '\0');
    for (int i = 0; i < random.size(); ++i) random[i] = static_cast<char>((i * 7919 + 13) & 0xFF);
    struct Case {
        const char* what;
        QString kind;
        QByteArray bytes;
    } cases[] = {
        {"held answer", QStringLiteral("hold"), {}},
        {"random bytes", QStringLiteral("bytes"), random},
        {"empty file", QStringLiteral("bytes"), QByteArray()},
        {"65535 channels", QStringLiteral("bytes"), wavOf(1, 65535, 16)},
        {"64-bit float", QStringLiteral("bytes"), wavOf(3, 1, 64)},
        {"7-bit samples", QStringLiteral("bytes"), wavOf(1, 1, 7)},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        media.bytes = c.bytes;
        const QString id = QStringLiteral("v%1").arg(++n);
        Json body{{"type", "audio"},
                  {"fileUrl", media.address(c.kind, id + QStringLiteral(".wav")).toStdString()},
                  {"duration", 600}};
        const Message message = Message(id, QStringLiteral("peer@brenvoly.de"), QStringLiteral("me@brenvoly.de"),
                                        QString::fromStdString(body.dump()), MessageType::text,
                                        QDateTime::currentDateTimeUtc(), MessageStatus::delivered)
                                    .forDisplay();
        view.setEntries(buildChatEntries({message}, std::nullopt));
        QApplication::processEvents();
        const int row = view.rowOfMessage(id);
        ASSERT_GE(row, 0);
        notices.clear();
        view.setFocus();
        view.setFocusedRow(row, 0);
        QTest::keyClick(&view, Qt::Key_Return);
        EXPECT_TRUE(view.viewStateOf(id)->voicePlaying);
        ASSERT_TRUE(waitUntil([&] { return !notices.isEmpty(); }, 20000));
        EXPECT_EQ(notices, QStringList{ChatTimelineView::voiceNotPlayedNotice()});
        EXPECT_FALSE(view.viewStateOf(id)->voicePlaying);
        EXPECT_EQ(view.viewStateOf(id)->voiceProgress, 0);
        EXPECT_TRUE(voice.playingId().isEmpty());
    }

}

}  // namespace
}  // namespace brenvoly::testing
