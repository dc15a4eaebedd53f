/*
 * Runs one upload service against the test server on this machine, first unconfigured and then
 * with an address and a session token, and expects an upload result only the second time.
 */
#include "desktop/services/file_upload_service.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "support/rest_test_env.h"

namespace brenvoly {
namespace {

TEST(FileUploadService, UploadsWithTheSessionTokenOnceTheServerIsSet) {
    testing::RestTestEnv env;
    const QString token = env.login(QStringLiteral("anna"));
    FileUploadService upload(env.http());
    EXPECT_TRUE(upload.baseUrl().isEmpty());
    EXPECT_FALSE(upload.defaultToken().has_value());
    // Without a server address nothing is sent.
    EXPECT_FALSE(QCoro::waitFor(upload.uploadFile("abc", QStringLiteral("a.txt"), QStringLiteral("text/plain"))));

    // The address is host and port without a scheme; getFileUrl must still build a URL that starts
    // with the server's origin.
    upload.setServerInfo(QStringLiteral("127.0.0.1:%1").arg(env.port()));
    upload.setDefaultToken(token);
    const auto result =
        QCoro::waitFor(upload.uploadFile("RIFF-voice", QStringLiteral("voice_1.wav"), QStringLiteral("audio/wav")));
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(upload.getFileUrl(result->url).startsWith(env.origin()));
    // Sizes count in steps of 1024: 1536 / 1024 = 1.5.
    EXPECT_EQ(FileUploadService::formatFileSize(1536), "1.5 KB");
}

}  // namespace
}  // namespace brenvoly
