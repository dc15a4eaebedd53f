/*
 * Adapts AudioRecordingService to the VoiceRecorder interface by passing calls and state changes
 * through. The service is not owned, so each call first checks that it still exists.
 */
#include "desktop/ui/recording_voice_recorder.h"

namespace brenvoly {

RecordingVoiceRecorder::RecordingVoiceRecorder(AudioRecordingService& service, QObject* parent)
    : VoiceRecorder(parent), service_(&service) {
    // Signal to signal: listeners of this recorder hear the service's changes without any state
    // being copied here.
    connect(&service, &AudioRecordingService::stateChanged, this, &VoiceRecorder::stateChanged);
}

QCoro::Task<bool> RecordingVoiceRecorder::startRecording() {
    if (!service_) co_return false;
    co_return co_await service_->startRecording();
}

QCoro::Task<std::optional<QByteArray>> RecordingVoiceRecorder::stopRecording() {
    if (!service_) co_return std::nullopt;
    co_return co_await service_->stopRecording();
}

QCoro::Task<void> RecordingVoiceRecorder::cancelRecording() {
    if (service_) co_await service_->cancelRecording();
}

std::chrono::milliseconds RecordingVoiceRecorder::elapsed() const {
    return service_ ? service_->elapsed() : std::chrono::milliseconds(0);
}

}  // namespace brenvoly
