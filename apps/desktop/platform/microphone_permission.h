#pragma once
// Microphone access as the app asks for it. Linux desktops have no permission prompt: access is
// granted when there is a microphone to use.
#include <qcoro/qcorotask.h>

namespace brenvoly {

class MicrophonePermission {
public:
    virtual ~MicrophonePermission() = default;
    // True when the app may record from the microphone now.
    virtual QCoro::Task<bool> request() = 0;
};

class SystemMicrophonePermission : public MicrophonePermission {
public:
    QCoro::Task<bool> request() override;
};

}  // namespace brenvoly
