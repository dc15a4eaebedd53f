#include "support/test_process_end.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#if defined(__SANITIZE_ADDRESS__)
#define BRENVOLY_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BRENVOLY_LEAK_CHECK 1
#endif
#endif

#ifdef BRENVOLY_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#include <chrono>
#include <thread>
#if defined(__linux__)
#include <dirent.h>
#endif
#endif

namespace brenvoly::testing {

#ifdef BRENVOLY_LEAK_CHECK
namespace {

// The number of threads of this process (-1 where it cannot be read).
int threadCount() {
#if defined(__linux__)
    DIR* dir = opendir("/proc/self/task");
    if (!dir) return -1;
    int count = 0;
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] != '.') ++count;
    }
    closedir(dir);
    return count;
#else
    return -1;
#endif
}

// LeakSanitizer stops every thread for its check, and a thread that ends meanwhile can bring the
// check down ("Tracer caught signal 11"). Threads still winding down after the last test (the
// media framework's, the network's) get up to 5 s to finish: the check starts once the number
// of threads has held still for 300 ms.
void letThreadsSettle() {
    using namespace std::chrono_literals;
    int last = threadCount();
    if (last < 0) return;
    auto still = 0ms;
    for (auto waited = 0ms; waited < 5000ms && still < 300ms; waited += 50ms) {
        std::this_thread::sleep_for(50ms);
        const int now = threadCount();
        still = now == last ? still + 50ms : 0ms;
        last = now;
    }
}

}  // namespace
#endif

void endTestProcess(int status) {
#ifdef BRENVOLY_LEAK_CHECK
    letThreadsSettle();
    // Reports what leaked and answers non-zero when anything did (ASAN_OPTIONS decide whether a
    // finding also aborts at once).
    if (__lsan_do_recoverable_leak_check() != 0) status = 1;
#endif
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(status);
}

}  // namespace brenvoly::testing
