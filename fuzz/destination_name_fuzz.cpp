// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzzes the building of destination names: a target's folder, partition, numbering, head, foot,
// width and counter, a source name, and a destination that is taken a number of times in a row.
// Placement runs against a file layer that only records: every path it is asked to create, move or
// copy to must lie within the platform's limits (a path of at most 4095 bytes, every name at most
// 255), the claims must end after a bounded number of attempts, and the "[n]" suffix sequence must
// never repeat a name.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "engine/placement/placement.h"

namespace {

using namespace pelkano;

[[noreturn]] void Fail(const char* what, const std::string& path) {
    std::fprintf(stderr, "destination names: %s (%zu bytes): %.200s\n", what, path.size(),
                 path.c_str());
    std::abort();
}

// The target's own folder, and the folders under it that a run looks into: the user gave the
// folder, so a name in it may be beyond the limit (the OS then refuses the call); only the path
// must fit.
void CheckFolderLimit(const std::string& folder) {
    if (folder.size() > kPathCapacity) {
        Fail("folder beyond the limit", folder);
    }
}

void CheckLimits(const std::string& path) {
    if (path.size() > kPathCapacity) {
        Fail("path beyond the limit", path);
    }
}

// Whether the last name of path is longer than ext4 takes.
bool NameTooLong(const std::string& path) {
    return path.size() - path.rfind('/') - 1 > kNameCapacity;
}

// A destination layer that never touches the disk: the first `clashes` claims find their name taken
// just now, and a name claimed once stays taken.
class RecordingOps : public FileOps {
  public:
    RecordingOps(int clashes, bool crossDevice) : clashes_(clashes), crossDevice_(crossDevice) {}

    // The numbered subfolder: its own name is built here and must fit; the folder above it is the
    // target's, as the user gave it (a name in it beyond the limit makes the OS refuse the call).
    std::error_code MakeDirectory(const std::string& path) override {
        const std::size_t slash = path.rfind('/');
        if (path.size() > kPathCapacity || path.size() - slash - 1 > kNameCapacity) {
            Fail("numbered subfolder beyond the limits", path);
        }
        return {};
    }
    std::error_code Move(int, const char*, const std::string& dest) override {
        if (crossDevice_) {
            CheckLimits(dest);
            return std::make_error_code(std::errc::cross_device_link);
        }
        return Claim(dest);
    }
    std::error_code StageCopy(int, const char*, const std::string& folder, platform::ContentSink*,
                              platform::SourceAhead*) override {
        CheckFolderLimit(folder);
        return {};
    }
    std::error_code ClaimCopy(const std::string& dest) override { return Claim(dest); }
    void DiscardCopy() override {}
    std::vector<std::string> Subfolders(const std::string& folder) override {
        CheckFolderLimit(folder);
        return {};
    }
    std::error_code RemoveUnfinishedCopies(const std::string& folder,
                                           std::size_t& removed) override {
        CheckFolderLimit(folder);
        removed = 0;
        return {};
    }
    std::error_code Flush(const std::string& path) override {
        CheckLimits(path);
        return {};
    }
    std::error_code Delete(int, const char*) override { return {}; }
    std::error_code Trash(int, const char*, std::string_view, std::string*) override { return {}; }
    std::error_code RemoveDirectory(int, const char*) override { return {}; }

    int claims = 0;

  private:
    std::error_code Claim(const std::string& dest) {
        CheckLimits(dest);
        ++claims;
        if (NameTooLong(dest)) {
            return std::make_error_code(std::errc::filename_too_long);
        }
        if (!taken_.insert(dest).second || clashes_-- > 0) {
            return std::make_error_code(std::errc::file_exists);
        }
        return {};
    }

    int clashes_;
    bool crossDevice_;
    std::set<std::string> taken_;
};

// A directory entry's name: 1 to 255 bytes, no "/" and no NUL.
std::string EntryName(FuzzedDataProvider& in) {
    std::string name = in.ConsumeRandomLengthString(kNameCapacity);
    for (char& c : name) {
        if (c == '/' || c == '\0') {
            c = '_';
        }
    }
    if (name.empty()) {
        name = "x";
    }
    return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    JobTables tables;
    Target& t = tables.targets()[0];
    t.partition = in.ConsumeIntegral<int32_t>();
    t.numbering = in.ConsumeIntegral<int32_t>();
    t.digits = in.ConsumeIntegral<int32_t>();
    t.counter = in.ConsumeIntegral<int32_t>();
    // Head and foot as the settings file stores them; the folder as long as a path may be, with
    // one long run of a repeated byte so that the limits are reached without huge inputs.
    t.head = std::string(CutToCapacity(in.ConsumeRandomLengthString(64), kHeadFootCapacity));
    t.foot = std::string(CutToCapacity(in.ConsumeRandomLengthString(64), kHeadFootCapacity));
    std::string folder = "/" + in.ConsumeRandomLengthString(256);
    folder.append(in.ConsumeIntegralInRange<std::size_t>(0, kPathCapacity), 'd');
    folder += in.ConsumeRandomLengthString(64);
    t.folder = std::string(CutToCapacity(folder, kPathCapacity));
    const int32_t copyMode = in.ConsumeIntegralInRange<int32_t>(0, 2);
    const int clashes = in.ConsumeIntegralInRange<int>(0, 40);
    const bool crossDevice = in.ConsumeBool();
    const int files = in.ConsumeIntegralInRange<int>(1, 3);

    RecordingOps ops(clashes, crossDevice);
    Placement placement(tables.targets(), static_cast<CopyMode>(copyMode), ops, IgnoredRunEvents());
    for (int i = 0; i < files; ++i) {
        const std::string name = EntryName(in);
        FileFacts facts;
        facts.Reset(-1, name, "/source");
        placement.PlaceFile(facts, 0);
    }
    placement.FinishFolder();
    // Each clash costs at most two attempts (the first suffix may repeat the clashing name), each
    // file can meet at most the names the earlier files took, and a name refused as too long is
    // cut at most eight times (each cut may start its suffixes again).
    if (ops.claims > (2 * clashes + 2) * (files + 1) * 9 + files * files + files * 8) {
        Fail("too many attempts", std::to_string(ops.claims));
    }

    // The suffix sequence alone, from any path: every candidate differs from the ones before it.
    std::string path = in.ConsumeRandomLengthString(512);
    std::set<std::string> seen;
    UniqueNameSequence sequence(path);
    for (int i = 0; i < 64 && sequence.Next(); ++i) {
        if (!seen.insert(path).second) {
            Fail("the suffix sequence repeated a name", path);
        }
    }
    return 0;
}
