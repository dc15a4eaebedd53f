// A peer's pre-key bundle JSON: parsing and the session set-up from it fail only with the
// package's exceptions.
#include "fuzz_fixture.h"

using namespace brenvoly::signal_protocol;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto& f = fuzzing::fixture();
    const Json json = Json::parse(data, data + size, nullptr, false);
    if (json.is_discarded()) return 0;
    std::optional<PreKeyBundle> bundle;
    try {
        bundle = PreKeyBundleParser::parse(json);
    } catch (const X3DHException&) {
        return 0;
    }
    if (!bundle) return 0;
    try {
        SignalSession session = SignalSession::initiate(f.alice, *bundle);
        session.encrypt(fuzzing::bytesOf("x"));
    } catch (const X3DHException&) {
    } catch (const CryptoError&) {
    }
    return 0;
}
