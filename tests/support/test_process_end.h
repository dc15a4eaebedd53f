#pragma once
// The end of a test binary: once the tests ran and the application object is gone, the process
// ends without running the remaining static destructors. PulseAudio's client library, loaded
// by Qt Multimedia and GStreamer, can assert in its own threads while those run
// (pulse/operation.c, pulse/mainloop.c) after every test has passed. In a sanitizer build the
// leak check runs first, so leaks still fail the run.

namespace brenvoly::testing {

[[noreturn]] void endTestProcess(int status);

}  // namespace brenvoly::testing
