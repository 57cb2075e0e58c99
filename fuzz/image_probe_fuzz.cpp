// Fuzzes the image dimension probe. The file layer's calls are replaced (the platform's fault seam)
// so that a "file" is the fuzz input: open gives a dummy descriptor and read copies the input into
// the probe's buffer. Every byte of the buffer past what the read delivered is poisoned for
// AddressSanitizer, so looking at a byte that was not read aborts, as does a read past the buffer.
// A scan that did not end would show as a libFuzzer timeout. The probe must also open and read a
// file once, however often it is asked.

#include <fuzzer/FuzzedDataProvider.h>
#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "engine/image_probe.h"
#include "platform/sys_calls.h"

namespace {

using namespace pelkano;

constexpr int kFakeFd = 1000;
const unsigned char* gContent = nullptr;
std::size_t gContentSize = 0;
unsigned char* gBuffer = nullptr;
int gReads = 0;

int FakeOpenat(int, const char*, int, mode_t) {
    return kFakeFd;
}
int FakeClose(int fd) {
    return fd == kFakeFd ? 0 : -1;
}
ssize_t FakeRead(int fd, void* buf, size_t len) {
    if (fd != kFakeFd || len > kJpegScanBytes) {
        std::abort();
    }
    ++gReads;
    gBuffer = static_cast<unsigned char*>(buf);
    ASAN_UNPOISON_MEMORY_REGION(gBuffer, kJpegScanBytes);
    const std::size_t n = std::min(len, gContentSize);
    std::memcpy(gBuffer, gContent, n);
    ASAN_POISON_MEMORY_REGION(gBuffer + n, kJpegScanBytes - n);
    return static_cast<ssize_t>(n);
}

const char* const kNames[] = {"a.gif", "b.BMP", "c.png", "d.jpg", "e.JPEG", "f.jpe", "g.txt", "h"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static auto probe = std::make_unique<ImageProbe>();
    FuzzedDataProvider in(data, size);
    const char* name = kNames[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kNames) - 1)];
    const std::string content = in.ConsumeRemainingBytesAsString();
    gContent = reinterpret_cast<const unsigned char*>(content.data());
    gContentSize = content.size();
    gReads = 0;

    platform::ScopedSysCalls restore;
    platform::Sys().openat = FakeOpenat;
    platform::Sys().close = FakeClose;
    platform::Sys().read = FakeRead;

    FileFacts facts;
    facts.Reset(-1, name, "/fuzz");
    probe->ProbeImage(facts);
    probe->ProbeImage(facts);
    if (gBuffer != nullptr) {
        ASAN_UNPOISON_MEMORY_REGION(gBuffer, kJpegScanBytes);
    }
    if (gReads > 1 || facts.probeState == 0 || facts.probeState > 6) {
        std::fprintf(stderr, "image probe: %d reads, probeState %d\n", gReads, facts.probeState);
        std::abort();
    }
    return 0;
}
