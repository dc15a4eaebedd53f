/*
 * Turns a ratchet message into its flat byte form and back. serialize() begins with the same bytes
 * as header(), which the AES-GCM seal covers, so the field order must agree in both and with the
 * fixed offsets deserialize() reads.
 */
#include "signal_protocol/double_ratchet/ratchet_message.h"

#include "signal_protocol/errors/signal_exception.h"

namespace brenvoly::signal_protocol {

namespace {
// Most significant byte first: 258 goes out as 0, 0, 1, 2.
void putU32(Bytes& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 24));
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}
std::uint32_t getU32(const std::uint8_t* p) {
    // Each byte is widened before shifting, since 128 or more moved up 24 places would not fit a
    // signed int.
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | std::uint32_t(p[3]);
}
}  // namespace

Bytes RatchetMessage::header() const {
    Bytes out;
    out.reserve(kHeaderSize);
    out.insert(out.end(), dh.begin(), dh.end());
    putU32(out, pn);
    putU32(out, n);
    return out;
}

Bytes RatchetMessage::serialize() const {
    Bytes out;
    out.reserve(kHeaderSize + payload.size());
    out.insert(out.end(), dh.begin(), dh.end());
    putU32(out, pn);
    putU32(out, n);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

RatchetMessage RatchetMessage::deserialize(ByteView bytes) {
    // Exactly 40 bytes pass and give an empty payload, which DoubleRatchet::decryptWith() then
    // refuses.
    if (bytes.size() < kHeaderSize) throw SignalException("RatchetMessage too short");
    RatchetMessage m;
    m.dh.assign(bytes.begin(), bytes.begin() + 32);
    m.pn = getU32(bytes.data() + 32);
    m.n = getU32(bytes.data() + 36);
    m.payload.assign(bytes.begin() + kHeaderSize, bytes.end());
    return m;
}

}  // namespace brenvoly::signal_protocol
