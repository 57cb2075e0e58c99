// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzzes the metadata reader over every format it reads, for image sizes and capture times alike.
// The file layer's calls are replaced (the platform's fault seam) so that a "file" is the fuzz
// input: open gives a dummy descriptor, pread copies the asked range of the input into the
// reader's buffer, fstat reports the input's size. After each read every byte of the buffer past
// what the read delivered is poisoned for AddressSanitizer, so looking at a byte that was not read
// aborts, as does a read past the buffer. A walk that did not end would show as a libFuzzer
// timeout. Checked besides: one open per file however often and whatever it is asked about; for
// each of the two questions at most kProbeMaxReads reads and kProbeMaxReadBytes bytes; reads from
// the start of the file of at most a window, every other one within the file's size; a size
// result that is -1 or a format; a capture time that is a valid calendar time; and answers that
// do not change when asked again.
//
// Input: the file's content, then (taken from the end) a byte choosing the name and a byte of
// flags: bit 0 makes fstat report a size larger than the content, as for a file that shrank after
// it was examined (reads then deliver less than asked); bit 1 asks for the capture time before
// the size.

#include <fuzzer/FuzzedDataProvider.h>
#include <sanitizer/asan_interface.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "engine/content/capture_time.h"
#include "engine/content/metadata_reader.h"
#include "platform/sys_calls.h"

namespace {

using namespace pelkano;

constexpr int kFakeFd = 1000;
const unsigned char* gContent = nullptr;
std::size_t gContentSize = 0;
uint64_t gReportedSize = 0;
unsigned char* gBuffer = nullptr;  // the probe's buffer, the same for every read
int gOpens = 0;
int gReads = 0;
int gStats = 0;
uint64_t gBytes = 0;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "image probe: %s (reads %d, stats %d, opens %d)\n", what, gReads, gStats,
                 gOpens);
    std::abort();
}

int FakeOpenat(int, const char*, int, mode_t) {
    ++gOpens;
    return kFakeFd;
}
int FakeClose(int fd) {
    if (fd != kFakeFd) {
        Fail("a close of a wrong file");
    }
    return 0;
}
ssize_t FakeRead(int, void*, size_t) {
    Fail("a plain read instead of a positioned one");
}
ssize_t FakePread(int fd, void* buf, size_t len, off_t offset) {
    if (fd != kFakeFd || len > kProbeBufferBytes || offset < 0) {
        Fail("a read of a wrong file or beyond the buffer");
    }
    auto* at = static_cast<unsigned char*>(buf);
    if (gBuffer == nullptr) {
        gBuffer = at;
    } else if (at != gBuffer) {
        Fail("a read outside the reader's buffer");
    }
    ++gReads;
    gBytes += len;
    const auto start = static_cast<uint64_t>(offset);
    // Each question starts with a window from the start of the file, which may reach past its
    // end; every other read lies within the file.
    if (!(start == 0 && len <= kProbeWindowBytes) && start + len > gReportedSize) {
        Fail("a read past the file's size");
    }
    ASAN_UNPOISON_MEMORY_REGION(gBuffer, kProbeBufferBytes);
    const std::size_t n =
        start >= gContentSize ? 0 : std::min<std::size_t>(len, gContentSize - start);
    std::memcpy(gBuffer, gContent + start, n);
    ASAN_POISON_MEMORY_REGION(gBuffer + n, kProbeBufferBytes - n);
    return static_cast<ssize_t>(n);
}
int FakeFstat(int fd, struct stat* st) {
    if (fd != kFakeFd) {
        Fail("fstat of a wrong file");
    }
    ++gStats;
    *st = {};
    st->st_size = static_cast<off_t>(gReportedSize);
    st->st_mode = S_IFREG | 0644;
    return 0;
}

const char* const kNames[] = {"a.gif",  "b.BMP", "c.png",  "d.jpg",  "e.JPEG", "f.jpe",  "g.heic",
                              "h.HEIF", "i.hif", "j.avif", "k.webp", "l.tif",  "m.TIFF", "n.dng",
                              "o.txt",  "p",     "q.cr3",  "r.mp4",  "s.MOV",  "t.m4v",  "u.3gp",
                              "v.cr2",  "w.nef", "x.orf",  "y.rw2",  "z.arw"};

bool SameTime(const std::optional<CaptureTime>& a, const std::optional<CaptureTime>& b) {
    return a.has_value() == b.has_value() && (!a || *a == *b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static auto reader = std::make_unique<MetadataReader>();
    FuzzedDataProvider in(data, size);
    const char* name = kNames[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kNames) - 1)];
    const uint8_t flags = in.ConsumeIntegral<uint8_t>();
    const bool shrank = (flags & 1) != 0;
    const bool timeFirst = (flags & 2) != 0;
    const std::string content = in.ConsumeRemainingBytesAsString();
    gContent = reinterpret_cast<const unsigned char*>(content.data());
    gContentSize = content.size();
    gReportedSize = content.size() + (shrank ? 100000 : 0);
    gOpens = gReads = gStats = 0;
    gBytes = 0;

    platform::ScopedSysCalls restore;
    platform::Sys().openat = FakeOpenat;
    platform::Sys().close = FakeClose;
    platform::Sys().read = FakeRead;
    platform::Sys().pread = FakePread;
    platform::Sys().fstat = FakeFstat;

    FileFacts facts;
    facts.SetMetadataReader(reader.get());
    facts.Reset(-1, name, "/fuzz");
    std::optional<CaptureTime> time;
    if (timeFirst) {
        time = facts.captureTime();
        reader->ProbeImage(facts);
    } else {
        reader->ProbeImage(facts);
        time = facts.captureTime();
    }
    const FileFacts first = facts;
    reader->ProbeImage(facts);
    const std::optional<CaptureTime> again = facts.captureTime();
    reader->Release();
    if (gBuffer != nullptr) {
        ASAN_UNPOISON_MEMORY_REGION(gBuffer, kProbeBufferBytes);
    }
    if (gOpens > 1 || gReads > 2 * kProbeMaxReads || gStats > 2 ||
        gBytes > 2 * (kProbeMaxReadBytes + kProbeWindowBytes)) {
        Fail("too many opens, reads, bytes or stats");
    }
    if (facts.probeState == 0 || facts.probeState > kImageFormatLast || facts.probeState < -1 ||
        (facts.probeState < 0 && (facts.imageWidth != 0 || facts.imageHeight != 0))) {
        Fail("a result that is no format");
    }
    if (facts.probeState != first.probeState || facts.imageWidth != first.imageWidth ||
        facts.imageHeight != first.imageHeight || !SameTime(time, again)) {
        Fail("a second question changed the answer");
    }
    if (time && !IsValidCaptureTime(*time)) {
        Fail("a capture time that is no calendar time");
    }
    return 0;
}
