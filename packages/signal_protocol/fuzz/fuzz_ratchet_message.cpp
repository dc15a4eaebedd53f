// RatchetMessage.deserialize and the ratchet's decrypt on arbitrary bytes.
#include "fuzz_fixture.h"

#include <cstdlib>

using namespace brenvoly::signal_protocol;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto& f = fuzzing::fixture();
    const ByteView input(data, size);
    RatchetMessage message;
    try {
        message = RatchetMessage::deserialize(input);
    } catch (const SignalException&) {
        if (size >= RatchetMessage::kHeaderSize) std::abort();
        return 0;
    }
    // The layout has no slack: serialising gives back the very same bytes.
    const Bytes again = message.serialize();
    if (again.size() != size || !bytesEqual(again, input)) std::abort();

    DoubleRatchet ratchet = f.bobSession->ratchet();
    const std::string before = ratchet.toJson().dump();
    try {
        ratchet.decrypt(message);
    } catch (const SignalException&) {
        if (ratchet.toJson().dump() != before) std::abort();
    } catch (const CryptoError&) {
        if (ratchet.toJson().dump() != before) std::abort();
    }
    return 0;
}
