/*
 * A test sets the public switches first, lets the code under test call in, then reads back the
 * calls, path and format. The methods are coroutines, so a failure reaches the caller when it
 * awaits the task, not at the call itself.
 */
#pragma once
// A recorder and a microphone permission that only play their part: the recorder writes a small
// file where a real one would record.
#include <QFile>
#include <QStringList>
#include <chrono>
#include <optional>
#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>
#include <stdexcept>

#include "desktop/platform/audio_recorder.h"
#include "desktop/platform/microphone_permission.h"

namespace brenvoly::testing {

class FakeAudioRecorder : public AudioRecorder {
public:
    QStringList calls;
    QString path;
    RecordingFormat format;
    bool failStart = false;
    bool failStop = false;
    bool writeFile = true;
    QByteArray content = QByteArrayLiteral("RIFF....WAVEfake-voice");

    QCoro::Task<void> start(const QString& p, const RecordingFormat& f) override {
        // Noted before the failure check, so a start that fails still counts as a call.
        calls << QStringLiteral("start");
        if (failStart) {
            throw std::runtime_error("no input device");
        }
        path = p;
        format = f;
        // With `writeFile` off, start succeeds but leaves no file at `path`.
        if (writeFile) {
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly)) {
                throw std::runtime_error("cannot create file");
            }
            // The file is complete once start returns; stop adds nothing to it.
            file.write(content);
        }
        co_return;
    }
    QCoro::Task<void> stop() override {
        calls << QStringLiteral("stop");
        if (failStop) {
            throw std::runtime_error("stop failed");
        }
        co_return;
    }
    QCoro::Task<void> cancel() override {
        // Leaves the file from start in place, so removing it is up to the caller.
        calls << QStringLiteral("cancel");
        co_return;
    }
};

class FakeMicrophonePermission : public MicrophonePermission {
public:
    bool granted = true;
    bool fail = false;
    // Unset, the request finishes without suspending; set, it stays pending that long and the test
    // can act meanwhile.
    std::optional<std::chrono::milliseconds> delay;
    int requests = 0;

    QCoro::Task<bool> request() override {
        ++requests;
        if (delay) {
            co_await QCoro::sleepFor(*delay);
        }
        // Read after the delay, so `fail` and `granted` can still be changed while the request is
        // pending.
        if (fail) {
            throw std::runtime_error("permission service unavailable");
        }
        co_return granted;
    }
};

}  // namespace brenvoly::testing
