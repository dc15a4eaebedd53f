// Envelope bytes as they arrive in an "encrypted_message" frame: the probes, the decryption on
// an existing session and the responder's path must fail only with the package's exceptions.
#include "fuzz_fixture.h"

#include <cstdlib>

using namespace brenvoly::signal_protocol;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto& f = fuzzing::fixture();
    const ByteView input(data, size);
    const bool preKey = SignalSession::isPreKeyMessage(input);
    const auto otk = SignalSession::preKeyOneTimeId(input);
    if (otk && !preKey) std::abort();

    // A failed decryption leaves the session exactly as it was.
    SignalSession session = *f.bobSession;
    const std::string before = session.toJson().dump();
    try {
        session.decrypt(input);
    } catch (const SignalException&) {
        if (session.toJson().dump() != before) std::abort();
    } catch (const CryptoError&) {
        if (session.toJson().dump() != before) std::abort();
    }

    try {
        std::optional<KeyPairBytes> oneTime;
        if (otk && *otk == 5) oneTime = f.bobOneTime;
        SignalSession::receiveInitial(input, f.bob, oneTime, f.bobSignedPreKey.keyPair);
    } catch (const SignalException&) {
    } catch (const X3DHException&) {
    } catch (const CryptoError&) {
    }
    return 0;
}
