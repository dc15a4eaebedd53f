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
#endif

namespace brenvoly::testing {

void endTestProcess(int status) {
#ifdef BRENVOLY_LEAK_CHECK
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
