// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzzes the digest file reader: digest files travel between machines and may be cut short or be
// something else entirely. Any bytes must load without a crash; every line the reader takes as a
// record must be written back by the writer as a line that reads as the same record, and a loaded
// record must be found again by its content.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/digest/digest_store.h"

namespace {

using namespace pelkano;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "digest reader: %s\n", what);
    std::abort();
}

bool Same(const ContentDigest& a, const ContentDigest& b) {
    return a.size == b.size && a.leadingCrc == b.leadingCrc && a.sha256 == b.sha256 &&
           a.hasThumbnail == b.hasThumbnail && (!a.hasThumbnail || a.thumbnail == b.thumbnail);
}

// The input as a file the store can open: an anonymous file in memory, named by its descriptor.
int gFile = -1;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<ContentDigest> records;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        ContentDigest d;
        if (!ParseDigestLine(line, d)) {
            continue;
        }
        ContentDigest again;
        const std::string written = DigestLine(d, "/a/path");
        if (written.find('\n') != std::string::npos || !ParseDigestLine(written, again) ||
            !Same(d, again)) {
            Fail("a record does not read back as itself once written");
        }
        records.push_back(d);
    }

    if (gFile < 0) {
        gFile = ::memfd_create("digest", 0);
        if (gFile < 0) {
            Fail("no memory file");
        }
    }
    if (::ftruncate(gFile, 0) != 0 ||
        ::pwrite(gFile, data, size, 0) != static_cast<ssize_t>(size)) {
        Fail("cannot write the memory file");
    }
    DigestStore store;
    store.Load("/proc/self/fd/" + std::to_string(gFile));
    if (store.usable()) {
        // A whole line after the header was read as a record (the last one may be cut short).
        for (std::size_t i = 0; i + 1 < records.size(); ++i) {
            if (!store.HasSize(records[i].size)) {
                Fail("a record line loaded but its size is not known");
            }
        }
    }
    return 0;
}
