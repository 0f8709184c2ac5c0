// libFuzzer target of the device request path: bytes as they come off the
// device socket, through the frame decoder and the device.
#include "standins/virtualmouse/fuzz/stream_check.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string broken = velkoran::standins::checkStream(data, size);
    if (!broken.empty()) {
        std::fprintf(stderr, "property broken: %s\n", broken.c_str());
        std::abort();
    }
    return 0;
}
