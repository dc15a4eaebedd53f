#pragma once
// Failures of the X3DH key agreement. InvalidPreKeyBundleException keeps the text form of
// X3DHException ("X3DHException: " + message), so callers can match on one prefix.
#include <stdexcept>
#include <string>

namespace brenvoly::signal_protocol {

class X3DHException : public std::runtime_error {
public:
    explicit X3DHException(const std::string& message);
    const std::string& message() const noexcept { return message_; }

private:
    std::string message_;
};

class InvalidPreKeyBundleException : public X3DHException {
public:
    explicit InvalidPreKeyBundleException(const std::string& message);
};

}  // namespace brenvoly::signal_protocol
