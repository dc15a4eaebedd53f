// SignalSession.fromJson on arbitrary text: malformed state fails with SignalException; a state
// that loads writes the same JSON again and can be used.
#include "fuzz_fixture.h"

#include <cstdlib>

using namespace brenvoly::signal_protocol;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto& f = fuzzing::fixture();
    const Json json = Json::parse(data, data + size, nullptr, false);
    if (json.is_discarded()) return 0;
    std::optional<SignalSession> session;
    try {
        session = SignalSession::fromJson(json);
    } catch (const SignalException&) {
        return 0;
    }
    const std::string text = session->toJson().dump();
    if (SignalSession::fromJson(Json::parse(text)).toJson().dump() != text) std::abort();
    try {
        session->decrypt(f.message);
    } catch (const SignalException&) {
    } catch (const CryptoError&) {
    }
    try {
        session->encrypt(fuzzing::bytesOf("x"));
    } catch (const SignalException&) {
    } catch (const CryptoError&) {
    }
    return 0;
}
