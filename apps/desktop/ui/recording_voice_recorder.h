/*
 * Declares a VoiceRecorder that keeps no recording state of its own and asks the service each
 * time.
 */
#pragma once
// The composer's voice recorder over the App's AudioRecordingService.
#include <QPointer>

#include "brenvoly_ui/chat/voice_recorder.h"
#include "desktop/services/audio_recording_service.h"

namespace brenvoly {

class RecordingVoiceRecorder : public VoiceRecorder {
    Q_OBJECT
public:
    explicit RecordingVoiceRecorder(AudioRecordingService& service, QObject* parent = nullptr);

    QCoro::Task<bool> startRecording() override;
    QCoro::Task<std::optional<QByteArray>> stopRecording() override;
    QCoro::Task<void> cancelRecording() override;
    std::chrono::milliseconds elapsed() const override;

private:
    // Turns null when the service is destroyed; the calls then answer false, nullopt or 0 ms.
    QPointer<AudioRecordingService> service_;
};

}  // namespace brenvoly
