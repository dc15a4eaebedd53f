#pragma once
// The protocol layer's typed failures. The text form (what()) is the type name, ": " and the
// message, e.g. "SignalException: Empty envelope"; message() gives the bare message.
#include <stdexcept>
#include <string>

namespace brenvoly::signal_protocol {

class SignalException : public std::runtime_error {
public:
    explicit SignalException(const std::string& message);
    const std::string& message() const noexcept { return message_; }

protected:
    SignalException(const std::string& typeName, const std::string& message);

private:
    std::string message_;
};

}  // namespace brenvoly::signal_protocol
