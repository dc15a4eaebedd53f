#pragma once
// A voice recorder for tests: answers at once, or holds a stop until released.
#include <QByteArray>
#include <qcoro/qcorosignal.h>

#include "brenvoly_ui/chat/voice_recorder.h"

namespace brenvoly {

class FakeRecorder final : public VoiceRecorder {
    Q_OBJECT
public:
    bool allowStart = true;
    bool holdStop = false;
    QByteArray bytes = QByteArray("RIFF....WAVEfmt ", 16);
    std::chrono::milliseconds elapsedValue{0};
    bool recording = false;
    int starts = 0;
    int stops = 0;
    int cancels = 0;

    QCoro::Task<bool> startRecording() override {
        ++starts;
        if (!allowStart) {
            co_return false;
        }
        recording = true;
        emit stateChanged(true);
        co_return true;
    }
    QCoro::Task<std::optional<QByteArray>> stopRecording() override {
        ++stops;
        if (holdStop) {
            co_await qCoro(this, &FakeRecorder::released);
        }
        const bool was = recording;
        recording = false;
        emit stateChanged(false);
        if (!was) {
            co_return std::nullopt;
        }
        QByteArray copy = bytes;  // co_return of a member would move it out
        co_return copy;
    }
    QCoro::Task<void> cancelRecording() override {
        ++cancels;
        recording = false;
        emit stateChanged(false);
        co_return;
    }
    std::chrono::milliseconds elapsed() const override { return elapsedValue; }

    // Another caller stops the recorder.
    void stopElsewhere() {
        recording = false;
        emit stateChanged(false);
    }

signals:
    void released();
};

}  // namespace brenvoly
