// Writes the seed corpus of the fuzz targets into <dir>/<target>/ from the fixed conversation.
#include "fuzz_fixture.h"

#include <filesystem>
#include <fstream>
#include <iostream>

using namespace brenvoly::signal_protocol;
namespace fs = std::filesystem;

namespace {
void write(const fs::path& dir, const std::string& name, const Bytes& bytes) {
    fs::create_directories(dir);
    // The temporary stream closes at the end of the statement, which flushes the file. Binary mode
    // keeps line-end bytes from being translated.
    std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                       static_cast<std::streamsize>(bytes.size()));
}
void write(const fs::path& dir, const std::string& name, const std::string& text) { write(dir, name, fuzzing::bytesOf(text)); }
}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: fuzz_seed_writer <corpus dir>\n";
        return 2;
    }
    const fs::path root = argv[1];
    const auto& f = fuzzing::fixture();

    write(root / "fuzz_envelope", "pre_key", f.preKeyEnvelope);
    write(root / "fuzz_envelope", "message", f.message);
    // Byte 65 is the flag. Once it is 0x00, the id in bytes 66 to 69 must go too, or it would be
    // read as the start of the ratchet message.
    Bytes noOtk = f.preKeyEnvelope;
    noOtk[65] = 0x00;
    noOtk.erase(noOtk.begin() + 66, noOtk.begin() + 70);
    write(root / "fuzz_envelope", "pre_key_no_otk", noOtk);
    // 68 bytes cover the 66-byte fixed part but only half of the four-byte id that the flag
    // announces.
    write(root / "fuzz_envelope", "short_pre_key", Bytes(f.preKeyEnvelope.begin(), f.preKeyEnvelope.begin() + 68));

    write(root / "fuzz_ratchet_message", "message", Bytes(f.message.begin() + 1, f.message.end()));
    // Bytes 1 to 40 are exactly the 40-byte ratchet header, leaving an empty payload.
    write(root / "fuzz_ratchet_message", "header_only", Bytes(f.message.begin() + 1, f.message.begin() + 41));

    write(root / "fuzz_session_json", "initiator.json", f.aliceSession->toJson().dump());
    write(root / "fuzz_session_json", "responder.json", f.bobSession->toJson().dump());
    // A session that has decrypted nothing still holds its handshake header, unlike the fixture's
    // Alice.
    Json pending = SignalSession::initiate(f.alice, f.bundle).toJson();
    write(root / "fuzz_session_json", "pending.json", pending.dump());

    write(root / "fuzz_pre_key_bundle", "bundle.json", f.bundleJson.dump());
    Json noOneTime = f.bundleJson;
    noOneTime.erase("oneTimePreKey");
    write(root / "fuzz_pre_key_bundle", "no_one_time.json", noOneTime.dump());
    Json idOnly = f.bundleJson;
    // Names a one-time key by id without giving its public key.
    idOnly["oneTimePreKey"] = {{"keyId", 3}};
    write(root / "fuzz_pre_key_bundle", "id_only.json", idOnly.dump());
    return 0;
}
