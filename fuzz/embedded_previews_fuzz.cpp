// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzzes the readers of the pictures photo files carry (engine/content/embedded_previews.h): the
// Exif thumbnail of a JPEG, the previews in a TIFF-based raw's IFDs, CR3's THMB and PRVW boxes;
// and the check that a JPEG is whole. As in image_probe_fuzz, the file layer's calls are replaced
// so that the file is the fuzz input, and every byte of the reader's buffer past what a read
// delivered is poisoned for AddressSanitizer. Checked besides: each embedded image found lies
// within the file, is within the bounds on count and length and has a size; the orientation is
// 0-8; the preview chosen is one of those found; reads stay within the content readers' budget;
// and a second look gives the same answer.
//
// Input: the file's content, then (from the end) a byte of flags: bit 0 makes fstat report a size
// larger than the content, as for a file that shrank after it was examined.

#include <fuzzer/FuzzedDataProvider.h>
#include <sanitizer/asan_interface.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

#include "engine/content/byte_window.h"
#include "engine/content/embedded_previews.h"
#include "platform/fs.h"
#include "platform/sys_calls.h"

namespace {

using namespace pelkano;

constexpr int kFakeFd = 1000;
const unsigned char* gContent = nullptr;
std::size_t gContentSize = 0;
uint64_t gReportedSize = 0;
int gReads = 0;
uint64_t gBytes = 0;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "embedded previews: %s (reads %d)\n", what, gReads);
    std::abort();
}

int FakeOpenat(int, const char*, int, mode_t) {
    return kFakeFd;
}
int FakeClose(int fd) {
    if (fd != kFakeFd) {
        Fail("a close of a wrong file");
    }
    return 0;
}
ssize_t FakePread(int fd, void* buf, size_t len, off_t offset) {
    if (fd != kFakeFd || len > kProbeBufferBytes || offset < 0) {
        Fail("a read of a wrong file or beyond the buffer");
    }
    ++gReads;
    gBytes += len;
    auto* at = static_cast<unsigned char*>(buf);
    const auto start = static_cast<uint64_t>(offset);
    const std::size_t n =
        start >= gContentSize ? 0 : std::min<std::size_t>(len, gContentSize - start);
    ASAN_UNPOISON_MEMORY_REGION(at, kProbeBufferBytes);
    std::memcpy(at, gContent + start, n);
    ASAN_POISON_MEMORY_REGION(at + n, kProbeBufferBytes - n);
    return static_cast<ssize_t>(n);
}
int FakeFstat(int fd, struct stat* st) {
    if (fd != kFakeFd) {
        Fail("fstat of a wrong file");
    }
    *st = {};
    st->st_size = static_cast<off_t>(gReportedSize);
    st->st_mode = S_IFREG | 0644;
    return 0;
}

bool Same(const content::EmbeddedPreviews& a, const content::EmbeddedPreviews& b) {
    if (a.container != b.container || a.orientation != b.orientation ||
        a.structureRead != b.structureRead || a.images.size() != b.images.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.images.size(); ++i) {
        const auto& x = a.images[i];
        const auto& y = b.images[i];
        if (x.offset != y.offset || x.length != y.length || x.width != y.width ||
            x.height != y.height) {
            return false;
        }
    }
    return true;
}

content::EmbeddedPreviews Look() {
    gReads = 0;
    gBytes = 0;
    platform::ReadOnlyFile file;
    if (file.Open(AT_FDCWD, "fuzz")) {
        Fail("the open failed");
    }
    content::EmbeddedPreviews found = content::FindEmbeddedPreviews(file);
    // The buffer is freed poisoned; a later allocation there must not trip over it.
    if (gReads > kProbeMaxReads || gBytes > kProbeMaxReadBytes + kProbeWindowBytes) {
        Fail("more reads or bytes than the budget");
    }
    return found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const uint8_t flags = in.ConsumeIntegral<uint8_t>();
    const std::string content = in.ConsumeRemainingBytesAsString();
    gContent = reinterpret_cast<const unsigned char*>(content.data());
    gContentSize = content.size();
    gReportedSize = content.size() + ((flags & 1) != 0 ? 100000 : 0);

    platform::ScopedSysCalls restore;
    platform::Sys().openat = FakeOpenat;
    platform::Sys().close = FakeClose;
    platform::Sys().pread = FakePread;
    platform::Sys().fstat = FakeFstat;

    const content::EmbeddedPreviews first = Look();
    if (first.orientation > 8 || first.images.size() > content::kMaxEmbeddedImages) {
        Fail("an orientation or a count out of bounds");
    }
    for (const content::EmbeddedImage& e : first.images) {
        if (e.width == 0 || e.height == 0 || e.length > content::kMaxEmbeddedImageBytes ||
            e.offset > gReportedSize || e.length > gReportedSize - e.offset) {
            Fail("an embedded image outside the file or without a size");
        }
    }
    const content::EmbeddedImage* chosen = content::ChoosePreview(first, 128);
    if ((chosen == nullptr) != first.images.empty() ||
        (chosen != nullptr &&
         (chosen < first.images.data() || chosen >= first.images.data() + first.images.size()))) {
        Fail("a chosen preview that is not one of those found");
    }
    if (!Same(first, Look())) {
        Fail("a second look changed the answer");
    }
    const bool whole = content::JpegIsComplete(
        std::span(reinterpret_cast<const unsigned char*>(content.data()), content.size()));
    if (whole && (content.size() < 4 || static_cast<unsigned char>(content[0]) != 0xFF)) {
        Fail("a whole JPEG that does not start as one");
    }
    return 0;
}
