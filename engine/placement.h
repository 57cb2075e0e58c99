// Puts one file into one target: builds the destination path (numbered subfolder, sequential or
// kept name), claims a free name ("[n]" suffixes on a clash) and moves, copies, or copies and then
// deletes the source. Nothing existing is ever replaced: every destination is claimed atomically,
// and a source is deleted only after its copy is complete and flushed to disk.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/file_facts.h"
#include "engine/file_ops.h"
#include "engine/run_events.h"
#include "model/job_tables.h"

namespace pelkano {

// The next name to try after a clash on path, changed in place: the suffix "[n]" goes before the
// first "." of the last path component, replacing a suffix "[n]" that stands there already, so that
// photo.jpg gives photo[0].jpg, then photo[1].jpg, and a clash on photo[3].jpg tries photo[3].jpg,
// then photo[4].jpg.
class UniqueNameSequence {
  public:
    explicit UniqueNameSequence(std::string& path);
    // Writes the next candidate into the path.
    void Next();

  private:
    std::string& path_;
    std::size_t position_ = 0;  // where the suffix starts
    std::string extension_;     // from the first "." of the name on
    int64_t n_ = 0;
};

class Placement {
  public:
    Placement(JobTables& tables, int32_t copyMode, FileOps& ops, RunObserver* observer)
        : tables_(tables), copyMode_(copyMode), ops_(ops), observer_(observer) {}

    // Places the file in target targetIndex. Returns -1 when the file counts as gone from its
    // folder, 0 when it counts as still there. The target's counter advances once per call, also
    // when the operation fails, except when the target has no folder at all (then the file stays
    // and nothing changes).
    int PlaceFile(FileFacts& facts, int targetIndex);

    // Deletes the file at once / sends it to the desktop's trash. Failures are reported to the
    // observer.
    void DeleteFile(FileFacts& facts);
    void RecycleFile(FileFacts& facts);

    // Source deletions of copy-then-delete and of moves across file systems wait until the end of
    // the folder: BeginFolder marks where a folder's list starts; FinishFolder flushes the copies
    // made since then and then deletes their sources. A source whose copy could not be flushed is
    // kept.
    std::size_t BeginFolder() const { return pending_.size(); }
    void FinishFolder(std::size_t mark);

  private:
    struct Pending {
        int dirFd;
        std::string name;
        std::string folder;  // full path of the source's folder
        std::string destination;
        std::string flushPath;
        FileAction action;         // kMoved (across file systems) or kCopiedDeleted
        platform::FileStat stamp;  // the source as it was just before its copy
    };

    void Report(FileAction action, FileFacts& facts, std::string_view destination = {},
                std::string_view what = {}, std::error_code error = {});
    // Claims a name from path on, trying "[n]" suffixes while it is taken, and moves or copies the
    // file there. Before a copy whose source is to be deleted, stamp receives the source's facts.
    std::error_code Claim(FileFacts& facts, std::string& path, bool& copied,
                          platform::FileStat& stamp);

    JobTables& tables_;
    int32_t copyMode_;
    FileOps& ops_;
    RunObserver* observer_;
    std::vector<Pending> pending_;
};

}  // namespace pelkano
