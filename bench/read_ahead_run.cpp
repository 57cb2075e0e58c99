// SPDX-License-Identifier: GPL-3.0-or-later
// A run over a tree as pelkano-run makes it (no journal), with the walk's read-ahead forced on or
// off, so that bench/run can show what reading ahead costs or gains on a given file system.
//
//   read_ahead_run always|never walk TREE        date filter that selects nothing (every file
//   stat'ed) read_ahead_run always|never copy TREE DEST   copy every .jpg into DEST, names kept

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "engine/placement/file_ops.h"
#include "engine/run/gather_run.h"

namespace {

using namespace pelkano;

class Counter : public RunObserver {
  public:
    void OnFile(const FileEvent& e) override {
        ++files;
        failed += e.action == FileAction::kFailed ? 1 : 0;
    }
    long files = 0;
    long failed = 0;
};

}  // namespace

int main(int argc, char** argv) {
    const bool copy = argc == 5 && std::strcmp(argv[2], "copy") == 0;
    if ((argc != 4 && !copy) ||
        (std::strcmp(argv[1], "always") != 0 && std::strcmp(argv[1], "never") != 0)) {
        std::fprintf(stderr, "usage: read_ahead_run always|never walk TREE | copy TREE DEST\n");
        return 2;
    }
    JobTables tables;
    tables.AddFolder(argv[3], 1);
    Target& t = tables.targets()[0];
    t.folder = copy ? argv[4] : "/nonexistent-destination";
    RunOptions options = RunOptionsOf(tables, copy ? "jpg" : "");
    options.copyMode = kCopyModeCopy;
    if (!copy) {
        options.createdFrom = PackDate(2999, 1, 1);
    }
    RunState state;
    Counter counter;
    GatherRun run(tables, options, state, counter, std::make_unique<RealFileOps>());
    ReadAheadSettings readAhead;
    readAhead.use =
        std::strcmp(argv[1], "always") == 0 ? ReadAheadUse::kAlways : ReadAheadUse::kNever;
    run.SetReadAhead(readAhead);
    run.Execute();
    std::printf("%ld files, %ld failed\n", counter.files, counter.failed);
    return counter.failed == 0 ? 0 : 1;
}
