/*
 * Builds the X3DH exceptions so that what() carries the "X3DHException: " prefix while message()
 * returns the bare text.
 */
#include "signal_protocol/x3dh/x3dh_exceptions.h"

namespace brenvoly::signal_protocol {

X3DHException::X3DHException(const std::string& message)
    : std::runtime_error("X3DHException: " + message), message_(message) {}

InvalidPreKeyBundleException::InvalidPreKeyBundleException(const std::string& message)
    : X3DHException(message) {}

}  // namespace brenvoly::signal_protocol
