// How a run tells the outside world what it does. The worker calls these on its own thread and
// never waits for a window: a window implementation queues the calls to its UI thread; the runner
// prints them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

namespace pelkano {

// Display updates of a run, in the order the worker makes them.
class RunListener {
  public:
    virtual ~RunListener() = default;
    // The search folder being walked, as "抽出中 <path>".
    virtual void ShowSearchFolder(const std::string& text) = 0;
    // The folder just entered: the full path for a search folder, the bare name for a subfolder.
    virtual void ShowFolder(const std::string& text) = 0;
    // The run has ended; counter is the current target's next number.
    virtual void RunFinished(int32_t counter) = 0;
};

enum class FileAction {
    kMoved,          // moved to destination
    kCopied,         // copied to destination, source kept
    kCopiedDeleted,  // copied to destination, then the source deleted
    kDeleted,        // deleted at once
    kTrashed,        // sent to the desktop's trash
    kLeft,           // not selected, or a rule said to leave it
    kFailed,         // an operation failed; the file stays where it was unless said otherwise
};

// One file's outcome. The texts are views that live only for the duration of the call.
struct FileEvent {
    FileAction action = FileAction::kLeft;
    std::string_view folder;       // full path of the folder holding the file ("" for the root)
    std::string_view name;         // the file's name
    std::string_view destination;  // where it went (moved, copied), or was meant to go (failed)
    std::string_view what;  // for kFailed: the step that failed ("move", "copy", "delete", ...)
    std::error_code error;  // for kFailed

    std::string SourcePath() const {
        std::string path(folder);
        path.push_back('/');
        path.append(name);
        return path;
    }
};

// What happens to each file and folder. Observing never changes a decision.
class RunObserver {
  public:
    virtual ~RunObserver() = default;
    virtual void OnFile(const FileEvent& event) = 0;
    // A subfolder that the run removed because it ended empty.
    virtual void OnFolderRemoved(const std::string& path) = 0;
    // A folder passed over: a target's own folder, a folder already on the walk's path, or one that
    // could not be opened (error set).
    virtual void OnFolderSkipped(const std::string& path, const std::string& why,
                                 std::error_code error) = 0;
    // Unfinished copies that runs killed earlier had left in a destination folder, removed now.
    virtual void OnUnfinishedCopiesRemoved(const std::string& /*folder*/, std::size_t /*count*/) {}
    // A digest file the run cannot use (it cannot be read, or is not a digest file: its condition
    // fails for every file) or could not write to. Said once per file and problem; path is empty
    // when a digest condition names no file.
    virtual void OnDigestProblem(const std::string& /*path*/, const std::string& /*why*/,
                                 std::error_code /*error*/) {}
};

}  // namespace pelkano
