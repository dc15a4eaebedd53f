// The App's picture loader against the loopback test server: pictures from a peer are checked by
// their header before anything is decoded, what is shown is scaled to the shown size, and the
// cache keeps to its byte bound however many pictures pass through it.
#include <QImage>
#include <gtest/gtest.h>

#include "desktop/config/app_config.h"
#include "desktop/ui/server_media_loader.h"
#include "shared/api/file_upload_service_base.h"
#include "support/log_capture.h"
#include "support/media_samples.h"
#include "support/rest_test_env.h"
#include "support/task_wait.h"
#include "support/test_rest_api.h"
#include "support/test_server.h"
#include "support/wait_until.h"

namespace brenvoly::testing {
namespace {

quint32 crc32(const QByteArray& data) {
    quint32 crc = 0xFFFFFFFFu;
    for (const char ch : data) {
        crc ^= static_cast<quint8>(ch);
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

QByteArray be32(quint32 v) {
    QByteArray out(4, '\0');
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
    return out;
}

QByteArray chunk(const QByteArray& type, const QByteArray& data) {
    return be32(static_cast<quint32>(data.size())) + type + data + be32(crc32(type + data));
}

// A valid black-and-white PNG of `width` x `height`: a few kilobytes for millions of pixels,
// so a loader that decodes it first pays for the whole declared size.
QByteArray hugeLookingPng(quint32 width, quint32 height) {
    const QByteArray header = be32(width) + be32(height) + QByteArray("\x01\x00\x00\x00\x00", 5);  // 1 bit grey
    const QByteArray row(1 + static_cast<int>((width + 7) / 8), '\0');
    QByteArray raw;
    raw.reserve(row.size() * static_cast<qsizetype>(height));
    for (quint32 y = 0; y < height; ++y) raw += row;
    const QByteArray zlib = qCompress(raw, 9).mid(4);  // qCompress puts the length in front
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", zlib) + chunk("IEND", {});
}

class ServerMediaLoaderTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.listen()); }

    // Serves `bytes` at `path` and answers its https address.
    QString serve(const QString& path, const QByteArray& bytes) {
        rest.setAnswer(QStringLiteral("GET"), path, 200, bytes);
        return QStringLiteral("https://%1:%2%3").arg(server.host()).arg(server.port()).arg(path);
    }
    static MediaLoader::State settled(ServerMediaLoader& loader, const QString& url) {
        EXPECT_TRUE(waitUntil([&] { return loader.state(url) != MediaLoader::State::loading; }));
        return loader.state(url);
    }

    TestServer server;
    TestRestApi rest{server};
};

TEST_F(ServerMediaLoaderTest, PicturesBeyondTheBoundAreRefusedByTheirHeaderAndTheRestIsScaledDown) {
    const ServerMediaLoader::Limits limits;
    EXPECT_EQ(limits.maxSide, 8192);
    EXPECT_EQ(limits.maxPixels, 24'000'000);
    const struct {
        const char* name;
        quint32 width;
        quint32 height;
        bool shown;
    } cases[] = {
        {"/files/a/zu-breit.png", 9000, 8, false},      // one side beyond 8192
        {"/files/b/zu-viel.png", 6000, 4100, false},    // 24.6 million pixels
        {"/files/c/gerade-noch.png", 6000, 4000, true}, // exactly 24 million: shown, scaled down
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = hugeLookingPng(c.width, c.height);
        ASSERT_LT(bytes.size(), 200 * 1024);
        // The header alone decides: the refusal names the declared size.
        QString refusal;
        const QImage direct = ServerMediaLoader::decode(bytes, limits, &refusal);
        EXPECT_EQ(direct.isNull(), !c.shown) << refusal.toStdString();
        if (!c.shown) {
            EXPECT_TRUE(refusal.startsWith(QStringLiteral("%1 x %2 ").arg(c.width).arg(c.height)));
        }

        ServerMediaLoader loader(server.clientTlsConfiguration());
        LogCapture log;
        const QString url = serve(QString::fromLatin1(c.name), bytes);
        if (c.shown) {
            ASSERT_EQ(settled(loader, url), MediaLoader::State::loaded);
            EXPECT_EQ(loader.pixmap(url).width(), 1600);
            EXPECT_NEAR(loader.pixmap(url).height(), 1067, 1);
        } else {
            // The broken-image state, and nothing kept.
            EXPECT_EQ(settled(loader, url), MediaLoader::State::failed);
            EXPECT_TRUE(loader.pixmap(url).isNull());
            EXPECT_EQ(loader.cachedBytes(), 0);
            EXPECT_TRUE(log.contains(QStringLiteral("Picture not shown: ") + refusal));
        }
    }
}

TEST_F(ServerMediaLoaderTest, OnlyRasterPicturesAreDecoded) {
    const QByteArray drawing = QByteArrayLiteral(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"><rect width=\"10\" height=\"10\"/></svg>");
    QString refusal;
    EXPECT_TRUE(ServerMediaLoader::decode(drawing, ServerMediaLoader::Limits{}, &refusal).isNull());
    EXPECT_FALSE(refusal.isEmpty());
    EXPECT_TRUE(ServerMediaLoader::decode(QByteArrayLiteral("kein Bild"), ServerMediaLoader::Limits{}, &refusal).isNull());
    EXPECT_EQ(ServerMediaLoader::decode(pngOf(20, 10, Qt::red), ServerMediaLoader::Limits{}).size(), QSize(20, 10));
}

TEST_F(ServerMediaLoaderTest, TheCacheKeepsToItsByteBound) {
    ServerMediaLoader::Limits limits;
    limits.shownSide = 100;
    limits.cacheBytes = 100 * 1024;  // two pictures of 100 x 100 at 4 bytes
    ServerMediaLoader loader(server.clientTlsConfiguration(), limits);
    ASSERT_EQ(loader.limits().cacheBytes, 100 * 1024);
    QStringList urls;
    for (int i = 0; i < 8; ++i) {
        urls << serve(QStringLiteral("/files/%1/bild.png").arg(i), pngOf(300, 300, QColor(i * 30, 0, 0)));
        ASSERT_EQ(settled(loader, urls.last()), MediaLoader::State::loaded);
        EXPECT_EQ(loader.pixmap(urls.last()).size(), QSize(100, 100));
        EXPECT_LE(loader.cachedBytes(), limits.cacheBytes);
        EXPECT_GT(loader.cachedBytes(), 0);
    }
    EXPECT_EQ(loader.cachedPictures(), 2);
    // The most recent stay; an older one is fetched again when asked for.
    EXPECT_FALSE(loader.pixmap(urls.at(7)).isNull());
    EXPECT_FALSE(loader.pixmap(urls.at(6)).isNull());
    EXPECT_TRUE(loader.pixmap(urls.at(0)).isNull());
    EXPECT_EQ(settled(loader, urls.at(0)), MediaLoader::State::loaded);
    EXPECT_LE(loader.cachedBytes(), limits.cacheBytes);
    EXPECT_EQ(loader.cachedPictures(), 2);
}

// The way a picture travels in the App: uploaded with the sender's login, its answered address
// made absolute by the media-address resolver, and loaded by the receiver with that address
// alone (the address is what the open action hands to the system's opener too).
TEST(ServerMediaLoaderUploadTest, AnUploadedPictureLoadsByItsAddressWithoutALogin) {
    RestTestEnv env;
    const QString token = env.login(QStringLiteral("anna"));
    FileUploadServiceBase upload(env.http());
    upload.setServerInfo(QStringLiteral("%1:%2").arg(env.host()).arg(env.port()));
    const auto result = waitTask(upload.uploadFile(pngOf(64, 48, Qt::darkCyan), QStringLiteral("ostsee.png"),
                                                   QStringLiteral("image/png"), token));
    ASSERT_TRUE(result.has_value());
    ASSERT_TRUE(result->url.startsWith(QLatin1String("/files/")));
    const QString address = AppConfig::resolveMediaUrl(upload.getFileUrl(result->url), env.host(), env.port());
    ASSERT_TRUE(address.startsWith(env.origin() + QStringLiteral("/files/")));

    ServerMediaLoader loader(env.server.clientTlsConfiguration());
    ASSERT_TRUE(waitUntil([&] { return loader.state(address) != MediaLoader::State::loading; }));
    ASSERT_EQ(loader.state(address), MediaLoader::State::loaded);
    EXPECT_EQ(loader.pixmap(address).size(), QSize(64, 48));
    // The fetch carried no login.
    bool fetched = false;
    for (const RestRequest& r : env.api.requests()) {
        if (r.method == QLatin1String("GET") && r.path.startsWith(QLatin1String("/files/"))) {
            fetched = true;
            EXPECT_TRUE(r.header(QStringLiteral("authorization")).isEmpty());
        }
    }
    EXPECT_TRUE(fetched);
}

}  // namespace
}  // namespace brenvoly::testing
