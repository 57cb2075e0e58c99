// SPDX-License-Identifier: GPL-3.0-or-later
// Reads the capture time of every file under a tree as a run reads it: the walk in name order,
// each file's facts asked for their capture time through the run's one metadata reader, the file
// released after it. Prints how many files had one. The contender of bench/run's capture-date row
// beside floor_probe (walk, stat, open, read 4 KiB).
//
//   capture_times DIR

#include <fcntl.h>

#include <cstdio>
#include <string>

#include "engine/content/metadata_reader.h"
#include "engine/core/file_facts.h"
#include "engine/run/folder_listing.h"
#include "platform/fs.h"

namespace {

using namespace pelkano;

long files = 0;
long dated = 0;
MetadataReader reader;
FileFacts facts;

void Walk(int parentFd, const std::string& name, const std::string& path) {
    platform::Directory dir;
    if (dir.Open(parentFd, name.c_str())) {
        return;
    }
    FolderListing listing;
    listing.Read(dir);
    for (std::size_t i = 0; i < listing.size(); ++i) {
        const platform::DirEntry e = listing[i];
        const std::string_view entryName(e.name, e.nameLength);
        if (e.type == platform::EntryType::kDirectory) {
            Walk(dir.fd(), std::string(entryName), path + "/" + std::string(entryName));
        } else if (e.type == platform::EntryType::kFile) {
            facts.Reset(dir.fd(), entryName, path);
            ++files;
            dated += facts.captureTime().has_value() ? 1 : 0;
            reader.Release();
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: capture_times DIR\n");
        return 2;
    }
    facts.SetMetadataReader(&reader);
    Walk(AT_FDCWD, argv[1], argv[1]);
    std::printf("%ld files, %ld with a capture time\n", files, dated);
    return dated > 0 ? 0 : 1;
}
