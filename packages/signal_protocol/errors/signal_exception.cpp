/*
 * Builds both texts of a failure: the prefixed one goes to std::runtime_error for what(), the bare
 * one is kept beside it.
 */
#include "signal_protocol/errors/signal_exception.h"

namespace brenvoly::signal_protocol {

SignalException::SignalException(const std::string& message)
    : SignalException("SignalException", message) {}

SignalException::SignalException(const std::string& typeName, const std::string& message)
    : std::runtime_error(typeName + ": " + message), message_(message) {}

}  // namespace brenvoly::signal_protocol
