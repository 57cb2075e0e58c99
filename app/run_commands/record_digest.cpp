// SPDX-License-Identifier: GPL-3.0-or-later
// --record-digest: records folders into a digest file instead of running the job.

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "app/run_commands/commands.h"
#include "app/run_commands/console.h"
#include "engine/digest/digest_recording.h"
#include "engine/digest/digest_set.h"
#include "platform/fs.h"
#include "platform/process.h"

namespace pelkano::runner {
namespace {

// --record-digest: the console side of recording folders into a digest file.
class RecordingConsole : public DigestRecordingObserver {
  public:
    // Keeps only a reference, so the Console must outlive this object.
    explicit RecordingConsole(Console& console) : console_(console) {}
    void OnFolder(const std::string& text) override { console_.OnFolderEntered(text); }
    // Updates the summary directly instead of calling Console::OnFile, which would print "copy" or
    // "leave" when verbose; the wording for recording is printed below instead. Folder and name
    // are views into path, so the event is good only during this call.
    void OnFileRecorded(const std::string& path, bool added) override {
        const std::size_t slash = path.rfind('/');
        const std::string_view folder(path.data(), slash == std::string::npos ? 0 : slash);
        // For "/a/b.jpg" the slash is at 2, giving folder "/a" and name "b.jpg". Without a slash,
        // npos + 1 wraps to 0, so the folder is empty and the name is the whole path.
        const std::string_view name = std::string_view(path).substr(slash + 1);
        // A file recorded now counts as handled (its content copied into the digest file), one
        // recorded already as left.
        console_.summary.OnFile(
            FileEvent{added ? FileAction::kCopied : FileAction::kLeft, folder, name, {}, {}});
        if (console_.verbose()) {
            console_.Line(stdout, (added ? "record " : "already-recorded ") + path);
        }
    }
    // Goes through Console::OnFile, unlike a recorded file, so that the failure is both counted
    // and printed as an error.
    void OnFileFailed(const std::string& path, std::error_code error) override {
        const std::size_t slash = path.rfind('/');
        const std::string_view folder(path.data(), slash == std::string::npos ? 0 : slash);
        const std::string_view name = std::string_view(path).substr(slash + 1);
        console_.OnFile(
            FileEvent{FileAction::kFailed, folder, name, {}, error, FailureStep::kRead});
    }
    void OnFolderSkipped(const std::string& path, FolderSkip why, std::error_code error) override {
        console_.OnFolderSkipped(path, why, error);
    }
    void OnWriteFailed(const std::string& path, std::error_code error) override {
        // Remembered for RecordDigest, which uses it for the exit status and to avoid reporting a
        // second write error on closing.
        writeFailed_ = true;
        console_.Line(stderr, "error: cannot write " + path + ": " + error.message());
    }
    bool writeFailed() const { return writeFailed_; }

  private:
    Console& console_;
    bool writeFailed_ = false;
};

int RecordDigest(const std::string& dir, const std::string& file,
                 const std::vector<std::string>& folders, bool verbose) {
    const std::string path = ResolveDigestPath(file, dir);
    DigestStore store;
    store.Load(path);
    // Checked before the signal handler and status thread are set up, so a digest file that cannot
    // be used ends the command with nothing to undo.
    if (!store.usable()) {
        std::fprintf(stderr, "pelkano-run: %s %s%s%s\n", path.c_str(),
                     DigestProblemText(store.problem()).c_str(), store.loadError() ? ": " : "",
                     store.loadError().message().c_str());
        return kExitUsage;
    }
    // An interrupt stores a stop request in gRunState, the same state RecordFolders is given
    // below. The process is not ended by it, so the store is still closed and the totals printed.
    platform::OnFirstInterrupt(RequestStop);
    Console console(verbose, false);
    RecordingConsole recording(console);
    console.StartStatus();
    const uint64_t added = RecordFolders(store, folders, gRunState, recording);
    // Must come before the function returns, as the Console may not be destroyed while its thread
    // is joinable.
    console.StopStatus();
    // A closing error is reported only if no write error was, so one broken file does not give two
    // messages. Going through OnWriteFailed also sets the flag that the exit status depends on.
    if (auto ec = store.Close(); ec && !recording.writeFailed()) {
        recording.OnWriteFailed(path, ec);
    }
    const uint64_t failed = console.summary.failures();
    char text[256];
    // The first number comes from RecordFolders; the other two come from the summary, where files
    // recorded already were counted as left.
    std::snprintf(text, sizeof text, "%llu recorded, %llu recorded already, %llu failed",
                  static_cast<unsigned long long>(added),
                  static_cast<unsigned long long>(console.summary.left()),
                  static_cast<unsigned long long>(failed));
    console.Line(stderr, text);
    return failed != 0 || recording.writeFailed() ? kExitFailures : kExitOk;
}

}  // namespace

// --record-digest FILE FOLDER...: folders that are not absolute are taken from the current
// directory.
int RecordDigestCommand(CommandLine& line) {
    if (line.dryRun) {
        return Usage("--record-digest cannot be combined with --dry-run");
    }
    std::string cwd;
    // Rewrites the folders in place, which is why the command line is not const here. With /home/u
    // as current directory, "DCIM" is joined to it, while "/mnt/card" stays as it is.
    for (std::string& folder : line.digestFolders) {
        if (folder.empty() || folder[0] != '/') {
            // The directory is asked for at the first relative folder and then reused, so a
            // command with only absolute folders works even where it cannot be found.
            if (cwd.empty() && platform::CurrentDirectory(cwd)) {
                return Usage("cannot find the current directory for '" + folder + "'");
            }
            folder = platform::JoinPath(cwd, folder);
        }
    }
    return RecordDigest(line.dir, line.digestFile, line.digestFolders, line.verbose);
}

}  // namespace pelkano::runner
