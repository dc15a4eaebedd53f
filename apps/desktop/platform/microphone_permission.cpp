/*
 * Asks Qt for the default audio input on each call; a null device means no.
 */
#include "desktop/platform/microphone_permission.h"

#include <QAudioDevice>
#include <QMediaDevices>

namespace brenvoly {

QCoro::Task<bool> SystemMicrophonePermission::request() {
    co_return !QMediaDevices::defaultAudioInput().isNull();
}

}  // namespace brenvoly
