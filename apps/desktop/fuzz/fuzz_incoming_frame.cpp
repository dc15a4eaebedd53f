// The incoming frame path of the chat engine: `handleIncomingMessage` with arbitrary JSON frames
// (an object is one frame; an array of objects is several, handed over in order), each input
// on a new engine with memory fakes and new SQLite files. Inputs are read as the WebSocket
// client reads a received text: JSON objects nested no deeper than its bound.
#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "frame_fuzz_engine.h"
#include "shared/util/json_util.h"

using namespace brenvoly;

namespace {
int argc = 1;
char arg0[] = "fuzz_incoming_frame";
char* argv[] = {arg0, nullptr};
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QCoreApplication app(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::optional<Json> input = json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!input || !(input->is_object() || input->is_array())) {
        return 0;
    }
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::abort();
    }
    {
        fuzzing::FrameFuzzEngine bob(dir.path());
        if (input->is_object()) {
            bob.deliver(*input);
        } else {
            for (const Json& frame : *input) {
                if (frame.is_object()) {
                    bob.deliver(frame);
                }
            }
        }
    }
    // Whatever the engine still had queued runs into a destroyed engine, as at a real shutdown.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    return 0;
}
