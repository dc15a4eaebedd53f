#include "signal_protocol/crypto/base64.h"

#include <openssl/evp.h>

namespace brenvoly::signal_protocol {

std::string base64Encode(ByteView bytes) {
    if (bytes.empty()) return {};
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                                        static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(written));
    return out;
}

namespace {
bool isAlphabet(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/';
}
}  // namespace

std::optional<Bytes> base64Decode(std::string_view text) {
    if (text.empty()) return Bytes{};
    if (text.size() % 4 != 0 || text.size() > static_cast<std::size_t>(INT32_MAX)) return std::nullopt;
    std::size_t fill = 0;
    if (text.back() == '=') fill = text[text.size() - 2] == '=' ? 2 : 1;
    for (std::size_t i = 0; i < text.size() - fill; ++i) {
        if (!isAlphabet(text[i])) return std::nullopt;
    }
    // EVP_DecodeBlock skips surrounding blanks and ignores fill; the checks above make sure
    // there is nothing for it to be lenient about.
    Bytes out(text.size() / 4 * 3);
    const int decoded = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                        static_cast<int>(text.size()));
    if (decoded < 0 || static_cast<std::size_t>(decoded) != out.size()) return std::nullopt;
    out.resize(out.size() - fill);
    // Canonical form only: the unused bits of the last group must be zero.
    if (fill > 0 && base64Encode(out) != text) return std::nullopt;
    return out;
}

}  // namespace brenvoly::signal_protocol
