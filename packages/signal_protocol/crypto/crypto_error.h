#pragma once
// Failures reported by the cryptographic library. AuthenticationError is the AES-GCM open
// failure (wrong key, altered ciphertext, tag, nonce or associated data); no partial
// plaintext is ever handed out with it.
#include <stdexcept>
#include <string>

namespace brenvoly::signal_protocol {

class CryptoError : public std::runtime_error {
public:
    explicit CryptoError(const std::string& what) : std::runtime_error(what) {}
};

class AuthenticationError : public CryptoError {
public:
    AuthenticationError() : CryptoError("AES-GCM authentication failed") {}
};

}  // namespace brenvoly::signal_protocol
