/*
 * Drives the recording service with a fake recorder, a fake permission and a clock the test sets,
 * so file names and elapsed times are exact and no sound is needed. Results are read from three
 * places: the service's answers and signals, the recorder's list of calls, and what lies in the
 * temporary folder. The last two tests use the Qt recorder instead; they test opposite conditions
 * on the default audio input, so a given machine runs one and skips the other.
 */
#include "desktop/services/audio_recording_service.h"

#include <QAudioDevice>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMediaDevices>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "desktop/tests/fake_audio_recorder.h"
#include "support/task_wait.h"

namespace brenvoly {
namespace {

using testing::FakeAudioRecorder;
using testing::FakeMicrophonePermission;

// Member order matters here: the service is built from the recorder, the permission, the folder
// and the clock, so these are declared before it. The spy comes last and is attached before a test
// body acts, so it sees the first signal too. Destruction runs backwards, which removes the folder
// after the service is gone.
class AudioRecordingServiceTest : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    std::shared_ptr<FakeAudioRecorder> recorder = std::make_shared<FakeAudioRecorder>();
    std::shared_ptr<FakeMicrophonePermission> permission = std::make_shared<FakeMicrophonePermission>();
    QDateTime now = QDateTime::fromMSecsSinceEpoch(1'765'000'000'123);
    // The lambda reads `now` at the time of the call, so a test moves the clock by assigning to
    // the member.
    AudioRecordingService service{recorder, permission, tmp.path(), [this] { return now; }};
    QSignalSpy states{&service, &AudioRecordingService::stateChanged};

    // Flattens the recorded signals to strings, so one comparison checks their number, order and
    // values.
    QStringList published() const {
        QStringList out;
        for (const auto& args : states) {
            out << (args.at(0).toBool() ? "true" : "false");
        }
        return out;
    }
};

TEST_F(AudioRecordingServiceTest, RecordsIntoAPrivateFolderAndAnswersTheBytes) {
    EXPECT_EQ(service.elapsed().count(), 0);
    ASSERT_TRUE(QCoro::waitFor(service.startRecording()));
    EXPECT_TRUE(service.isRecording());
    EXPECT_EQ(published(), QStringList{"true"});

    // The name carries the start time in full milliseconds: the fixture's clock stands at
    // 1765000000123.
    const QString expected = tmp.filePath("brenvoly_voice/voice_1765000000123.wav");
    EXPECT_EQ(recorder->path, expected);
    EXPECT_EQ(service.currentPath(), expected);
    EXPECT_EQ(recorder->format.sampleRate, 44100);
    EXPECT_EQ(recorder->format.channelCount, 1);
    // The OR is false only when all three kinds of sound processing are off.
    EXPECT_FALSE(recorder->format.autoGain || recorder->format.echoCancel || recorder->format.noiseSuppress);
    // For a folder owned by the running user, Qt reports the owner's rights a second time as the
    // User flags, so mode 0700 reads back as these six. A right for group or others would break
    // the equality.
    EXPECT_EQ(QFile::permissions(tmp.filePath("brenvoly_voice")),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadUser |
                  QFileDevice::WriteUser | QFileDevice::ExeUser);

    // Elapsed time is the clock minus the start time, so moving the clock by 1500 ms gives exactly
    // 1500 without sleeping.
    now = now.addMSecs(1500);
    EXPECT_EQ(service.elapsed().count(), 1500);

    // A second start leaves the running recording alone.
    EXPECT_TRUE(QCoro::waitFor(service.startRecording()));
    EXPECT_EQ(recorder->calls, QStringList{"start"});
    EXPECT_EQ(states.count(), 1);

    const auto bytes = QCoro::waitFor(service.stopRecording());
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(*bytes, recorder->content);
    EXPECT_FALSE(service.isRecording());
    EXPECT_EQ(service.elapsed().count(), 0);
    EXPECT_EQ(published(), (QStringList{"true", "false"}));
    EXPECT_FALSE(QFile::exists(expected));  // read, then deleted: the bytes are sent from memory
    EXPECT_EQ(recorder->calls, (QStringList{"start", "stop"}));
}

// The folder stays private and holds nothing once a recording is sent or cancelled, and files
// left by an earlier run are gone when the service starts.
TEST(AudioRecordingFolder, PrivateAndEmptyAfterSendCancelAndStart) {
    QTemporaryDir tmp;
    const QString folder = tmp.filePath("brenvoly_voice");
    ASSERT_TRUE(QDir().mkpath(folder));
    // One leftover follows the service's own naming and the other, further down, is a hidden file
    // that does not; constructing the service has to clear both.
    QFile leftover(folder + "/voice_1.wav");
    ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
    leftover.write("RIFF");
    leftover.close();
    QFile planted(folder + "/.hidden");
    ASSERT_TRUE(planted.open(QIODevice::WriteOnly));
    planted.close();

    auto recorder = std::make_shared<FakeAudioRecorder>();
    auto permission = std::make_shared<FakeMicrophonePermission>();
    // The clock advances by one millisecond on each read, so names taken from it differ between
    // the recordings of the loop.
    qint64 ms = 1'765'000'000'000;
    AudioRecordingService service{recorder, permission, tmp.path(), [&] { return QDateTime::fromMSecsSinceEpoch(ms++); }};
    // Without the Hidden and System filters the listing would skip dot files and broken links, and
    // the planted file could survive unnoticed.
    auto entries = [&] { return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot); };
    EXPECT_TRUE(entries().isEmpty()) << entries().join(' ').toStdString();

    const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                               QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser;
    struct Case {
        const char* name;
        bool send;
    };
    // The third case shows that the folder is still usable after a cancelled recording.
    for (const Case& c : {Case{"sent", true}, Case{"cancelled", false}, Case{"sent again", true}}) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(QCoro::waitFor(service.startRecording()));
        ASSERT_TRUE(QFile::exists(service.currentPath()));
        // The file has to lie directly in the private folder, since a subfolder could have rights
        // of its own.
        EXPECT_EQ(QFileInfo(service.currentPath()).absolutePath(), QFileInfo(folder).absoluteFilePath());
        EXPECT_EQ(QFile::permissions(folder), ownerOnly);
        if (c.send) {
            const auto bytes = QCoro::waitFor(service.stopRecording());
            ASSERT_TRUE(bytes.has_value());
            EXPECT_EQ(*bytes, recorder->content);
        } else {
            QCoro::waitFor(service.cancelRecording());
        }
        EXPECT_TRUE(entries().isEmpty()) << entries().join(' ').toStdString();
        EXPECT_EQ(QFile::permissions(folder), ownerOnly);
    }
}

// Without a private folder nothing is recorded, and nothing lands in the working folder.
TEST(AudioRecordingFolder, NoFolderNoRecording) {
    auto recorder = std::make_shared<FakeAudioRecorder>();
    AudioRecordingService service{recorder, std::make_shared<FakeMicrophonePermission>(), QString()};
    EXPECT_FALSE(QCoro::waitFor(service.startRecording()));
    EXPECT_TRUE(recorder->calls.isEmpty());
    // Joined to an empty base, the folder name would be a relative path and resolve against the
    // working directory, which is where this looks.
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("brenvoly_voice")));
}

TEST_F(AudioRecordingServiceTest, StopAndCancelWhenIdleDoNothing) {
    // No recording is answered as nullopt, which a caller can tell from a recording of zero bytes.
    EXPECT_FALSE(QCoro::waitFor(service.stopRecording()).has_value());
    QCoro::waitFor(service.cancelRecording());
    EXPECT_EQ(states.count(), 0);
    EXPECT_TRUE(recorder->calls.isEmpty());
}

TEST_F(AudioRecordingServiceTest, CancelDeletesTheFile) {
    ASSERT_TRUE(QCoro::waitFor(service.startRecording()));
    const QString path = recorder->path;
    ASSERT_TRUE(QFile::exists(path));
    QCoro::waitFor(service.cancelRecording());
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_FALSE(service.isRecording());
    EXPECT_EQ(service.elapsed().count(), 0);
    EXPECT_EQ(published(), (QStringList{"true", "false"}));
    EXPECT_EQ(recorder->calls, (QStringList{"start", "cancel"}));
}

TEST_F(AudioRecordingServiceTest, StopFailuresAndMissingFiles) {
    recorder->failStop = true;
    ASSERT_TRUE(QCoro::waitFor(service.startRecording()));
    auto bytes = QCoro::waitFor(service.stopRecording());
    ASSERT_TRUE(bytes.has_value());  // a failed stop is ignored; the file is read
    EXPECT_EQ(*bytes, recorder->content);

    recorder->failStop = false;
    // Now the stop succeeds but there is no file to read, which has to end as nullopt.
    recorder->writeFile = false;
    // The second recording is named voice_1765000010123.wav, so a file of the first one cannot be
    // read in its place.
    now = now.addSecs(10);
    ASSERT_TRUE(QCoro::waitFor(service.startRecording()));
    EXPECT_FALSE(QCoro::waitFor(service.stopRecording()).has_value());
}

TEST_F(AudioRecordingServiceTest, RefusalsAndFailuresToStart) {
    struct Case {
        const char* name;
        bool granted;
        bool recorderFails;
    } cases[] = {{"permission refused", false, false}, {"recorder fails", true, true}};
    // Both cases run on the same service, so the second also shows that a refusal leaves nothing
    // behind that blocks the next attempt.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        permission->granted = c.granted;
        recorder->failStart = c.recorderFails;
        EXPECT_FALSE(QCoro::waitFor(service.startRecording()));
        EXPECT_FALSE(service.isRecording());
        EXPECT_EQ(states.count(), 0);
        EXPECT_EQ(service.elapsed().count(), 0);
        const QDir folder(tmp.filePath("brenvoly_voice"));
        // Whether the folder is created before the failure is left open; what counts is that it
        // holds no file.
        EXPECT_TRUE(!folder.exists() || folder.isEmpty());
    }
    EXPECT_EQ(recorder->calls, QStringList{"start"});  // refused permission never reaches the recorder
}

TEST_F(AudioRecordingServiceTest, AFailingPermissionRequestReachesTheCaller) {
    permission->fail = true;
    // A refusal is answered with false, but an error while asking is passed on as an exception,
    // which waitTask lets through to the test.
    EXPECT_THROW(testing::waitTask(service.startRecording()), std::runtime_error);
    EXPECT_FALSE(service.isRecording());
    // The next start is not blocked by the failed one.
    permission->fail = false;
    EXPECT_TRUE(QCoro::waitFor(service.startRecording()));
}

TEST_F(AudioRecordingServiceTest, TwoStartsAtOnceStartOneRecording) {
    // The delay keeps the first start suspended in its permission request. A QCoro task runs from
    // the call up to its first suspension, so both starts are under way before the first wait
    // below.
    permission->delay = std::chrono::milliseconds(20);
    auto first = service.startRecording();
    auto second = service.startRecording();
    EXPECT_TRUE(QCoro::waitFor(std::move(first)));
    EXPECT_TRUE(QCoro::waitFor(std::move(second)));
    EXPECT_EQ(recorder->calls, QStringList{"start"});
    // The second start shares the outcome of the first instead of asking again.
    EXPECT_EQ(permission->requests, 1);
    EXPECT_EQ(states.count(), 1);
}

TEST_F(AudioRecordingServiceTest, RefusesAFolderThatIsALink) {
    QTemporaryDir elsewhere;
    // The link sits where the private folder belongs. Following it would put the recording into a
    // folder whose rights the service did not set, so the target must stay empty.
    ASSERT_TRUE(QFile::link(elsewhere.path(), tmp.filePath("brenvoly_voice")));
    EXPECT_FALSE(QCoro::waitFor(service.startRecording()));
    EXPECT_TRUE(recorder->calls.isEmpty());
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
}

TEST(QtAudioRecorder, RecordsAWavFileFromTheMicrophone) {
    if (QMediaDevices::defaultAudioInput().isNull()) {
        GTEST_SKIP() << "no audio input device (no sound server running)";
    }
    QTemporaryDir tmp;
    auto recorder = std::make_shared<QtAudioRecorder>();
    AudioRecordingService service(recorder, std::make_shared<SystemMicrophonePermission>(), tmp.path());
    ASSERT_TRUE(QCoro::waitFor(service.hasPermission()));
    ASSERT_TRUE(QCoro::waitFor(service.startRecording()));
    const QString path = service.currentPath();
    // More than 4096 bytes means that samples have been written and not just the header. The wait
    // runs the event loop, which the recorder needs to make progress.
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo(path).size() > 4096; }, 15000));
    const auto bytes = QCoro::waitFor(service.stopRecording());
    ASSERT_TRUE(bytes.has_value());
    // A plain PCM WAV header takes 44 bytes, so a longer file holds samples. The offsets below
    // rely on this layout.
    ASSERT_GT(bytes->size(), 44);
    EXPECT_EQ(bytes->left(4), "RIFF");
    EXPECT_EQ(bytes->mid(8, 4), "WAVE");
    EXPECT_EQ(qFromLittleEndian<quint16>(bytes->constData() + 20), 1u);      // PCM
    EXPECT_EQ(qFromLittleEndian<quint16>(bytes->constData() + 22), 1u);      // mono
    EXPECT_EQ(qFromLittleEndian<quint32>(bytes->constData() + 24), 44100u);  // samples per second
    EXPECT_EQ(qFromLittleEndian<quint16>(bytes->constData() + 34), 16u);
    // The RIFF size leaves out the first 8 bytes and the data size the whole header: a file of
    // 5044 bytes states 5036 at offset 4 and 5000 at offset 40.
    EXPECT_EQ(qFromLittleEndian<quint32>(bytes->constData() + 4), static_cast<quint32>(bytes->size() - 8));
    EXPECT_EQ(qFromLittleEndian<quint32>(bytes->constData() + 40), static_cast<quint32>(bytes->size() - 44));
    EXPECT_FALSE(recorder->isRecording());
}

TEST(QtAudioRecorder, WithoutAMicrophoneNothingStarts) {
    if (!QMediaDevices::defaultAudioInput().isNull()) {
        GTEST_SKIP() << "a microphone is present";
    }
    QTemporaryDir tmp;
    AudioRecordingService service(std::make_shared<QtAudioRecorder>(), std::make_shared<SystemMicrophonePermission>(),
                                  tmp.path());
    EXPECT_FALSE(QCoro::waitFor(service.hasPermission()));
    EXPECT_FALSE(QCoro::waitFor(service.startRecording()));
    QtAudioRecorder recorder;
    // Called directly, the recorder reports the missing device by throwing, while the service
    // above answers false.
    EXPECT_THROW(testing::waitTask(recorder.start(tmp.filePath("x.wav"), RecordingFormat{})), std::runtime_error);
    EXPECT_FALSE(QFile::exists(tmp.filePath("x.wav")));
}

}  // namespace
}  // namespace brenvoly
