// SPDX-License-Identifier: GPL-3.0-or-later
// pelkano-run: runs the job of a settings file without a window, as the window would if it were
// opened on that file and its start button pressed at once, then saves the file as the window's
// close does.

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/card_notice.h"
#include "app/run_history.h"
#include "engine/digest/digest_recording.h"
#include "engine/digest/digest_set.h"
#include "engine/run/gather_run.h"
#include "engine/run/run_summary.h"
#include "engine/session/job_session.h"
#include "engine/watch/card_watch.h"
#include "model/settings_file.h"
#include "platform/desktop_notification.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/settings_folder.h"
#include "platform/whole_file.h"

namespace {

using namespace pelkano;

constexpr int kExitOk = 0;
constexpr int kExitFailures = 1;
constexpr int kExitUsage = 2;

RunState gRunState;

// From the signal handler: a lock-free atomic store.
void RequestStop() {
    gRunState.store(RunPhase::kStopRequested);
}

std::string ContinueReasonText(ContinueReason why) {
    switch (why) {
        case ContinueReason::kNone:
            break;
        case ContinueReason::kCopyModeChanged:
            return "the copy mode changed since";
        case ContinueReason::kFolderChanged:
            return "the destination's folder changed since";
        case ContinueReason::kCopyChanged:
            return "its copy changed or is gone since";
        case ContinueReason::kSourceChanged:
            return "it changed since it was copied";
        case ContinueReason::kCopyUnproven:
            return "the run ended as its copy got its name, and the file there cannot be proven "
                   "to be that copy";
    }
    return {};
}

const char kHelpText[] =
    "Usage: pelkano-run [--user | --dir DIR] [--dry-run] [--verbose] [--no-journal]\n"
    "       pelkano-run [--user | --dir DIR] [--verbose] --record-digest FILE FOLDER...\n"
    "       pelkano-run [--user | --dir DIR] --undo [RUN] [--dry-run] [--verbose]\n"
    "       pelkano-run --list-runs\n"
    "       pelkano-run [--user | --dir DIR] [--verbose] --watch\n"
    "\n"
    "Runs the job kept in DIR/Pelkano.ini (default: the current directory) without a window: "
    "every\n"
    "enabled search folder is walked and its files are moved, copied or copied and deleted into "
    "their\n"
    "destinations, as the program's start button would. Afterwards the settings file is saved, so "
    "the\n"
    "counters reached persist.\n"
    "\n"
    "  --dir DIR   the folder holding Pelkano.ini\n"
    "  --user      the user's settings folder, $XDG_CONFIG_HOME/pelkano (by default\n"
    "              ~/.config/pelkano), made when missing\n"
    "  --dry-run   decide every file and print the planned actions; change nothing on disk, the\n"
    "              settings file included\n"
    "  --verbose   print one line per file on standard output\n"
    "  --no-journal  keep no journal of this run (it cannot be undone)\n"
    "  --undo [RUN]  reverse the newest run of DIR/Pelkano.ini not undone yet, or the run RUN as\n"
    "              --list-runs names it; with --dry-run print what it would do\n"
    "  --list-runs list the runs kept, newest first\n"
    "  --watch     run no job now; each time a file system is mounted that holds an enabled\n"
    "              search folder (a card inserted), run the job on the search folders it holds,\n"
    "              tell the desktop what it did, and wait for the next; a card that stays\n"
    "              mounted is gathered once. While another run of the job is going, a card is\n"
    "              passed over with a line saying so.\n"
    "              SIGINT or SIGTERM ends the watch (a run going stops after its current file)\n"
    "  --help      show this text\n"
    "  --version   show the program's version\n"
    "\n"
    "  --record-digest FILE FOLDER...\n"
    "              record every file under the folders in the digest file FILE (taken relative "
    "to\n"
    "              DIR when not absolute, as the rules' digest paths are) instead of running the "
    "job,\n"
    "              so that a digest condition knows an archive gathered before; files recorded\n"
    "              already are not recorded twice. Links to folders are followed.\n"
    "\n"
    "Every run that changes something keeps a journal in $XDG_STATE_HOME/pelkano/journal\n"
    "(default ~/.local/state/pelkano/journal), so that it can be undone. When the last run of the\n"
    "job was killed, the next run first finishes what it left half done: sources of completed\n"
    "copies are deleted (or, copying, not copied again) and its counters are restored.\n"
    "Ctrl-C stops the run at the next file; the counters reached are saved.\n"
    "\n"
    "Exit status: 0 every file operation succeeded; 1 some operation failed (each failure is "
    "printed on\n"
    "standard error with its path and reason); 2 the arguments are wrong, the settings file "
    "cannot\n"
    "be read (or is larger than 64 MiB; with --user: or its folder cannot be made; with\n"
    "--record-digest: FILE is not a digest file or cannot be read), or another run of the same "
    "job\n"
    "is going.\n";

// Why a folder pattern is refused, in the runner's words.
std::string FolderPatternProblemText(FolderPatternProblem problem) {
    switch (problem) {
        case FolderPatternProblem::kNone:
            break;
        case FolderPatternProblem::kAbsolute:
            return "is refused: it must be relative to the destination folder";
        case FolderPatternProblem::kDotName:
            return "is refused: a folder named . or .. would lead out of the destination";
        case FolderPatternProblem::kEmptyName:
            return "is refused: it names an empty folder (// or a / at the end)";
        case FolderPatternProblem::kUnknownToken:
            return "is refused: it holds a token other than {YYYY} {YY} {MM} {DD}";
        case FolderPatternProblem::kBadCharacter:
            return "is refused: it holds a line break or a NUL";
        case FolderPatternProblem::kTooLong:
            return "is refused: it is too long (a folder name may take " +
                   std::to_string(kNameCapacity) + " bytes, the folders " +
                   std::to_string(kPathCapacity) + ")";
    }
    return "is refused";
}

// Console output of a run. Lines from the worker and the status line share one lock so that they
// never interleave; the status line is drawn only on a terminal.
class Console : public RunObserver {
  public:
    Console(bool verbose, bool dryRun) : verbose_(verbose || dryRun), dryRun_(dryRun) {
        live_ = platform::StandardErrorIsTerminal();
    }

    void StartStatus() {
        if (!live_) {
            return;
        }
        statusThread_ = std::thread([this] {
            std::unique_lock lock(mutex_);
            while (!stopStatus_) {
                DrawStatus();
                wake_.wait_for(lock, std::chrono::milliseconds(250));
            }
            ClearStatus();
        });
    }
    void StopStatus() {
        {
            std::lock_guard lock(mutex_);
            stopStatus_ = true;
        }
        wake_.notify_all();
        if (statusThread_.joinable()) {
            statusThread_.join();
        }
    }

    // The progress lines are worded as the window words them, in the user's language.
    void OnSearchFolderStarted(const std::string& path) override {
        summary.OnSearchFolderStarted(path);
        Line(stderr, (japanese_ ? "抽出中 " : "Searching ") + path);
    }
    void OnFolderEntered(const std::string& name) override {
        std::lock_guard lock(mutex_);
        folder_ = name;
    }
    void OnRunFinished(int32_t) override { Line(stderr, japanese_ ? "抽出完了" : "Done"); }

    void OnFile(const FileEvent& e) override {
        summary.OnFile(e);
        if (RunSummary::IsFailure(e)) {
            std::string text =
                "error: " + std::string(FailureStepName(e.step)) + " " + e.SourcePath();
            if (!e.destination.empty()) {
                text += " -> " + std::string(e.destination);
            }
            text += ": " + e.error.message();
            Line(stderr, text);
            return;
        }
        if (!verbose_) {
            return;
        }
        const char* verb = "leave";
        switch (e.action) {
            case FileAction::kMoved:
                verb = "move";
                break;
            case FileAction::kCopied:
                verb = "copy";
                break;
            case FileAction::kCopiedDeleted:
                verb = "copy+delete";
                break;
            case FileAction::kDeleted:
                verb = "delete";
                break;
            case FileAction::kTrashed:
                verb = "trash";
                break;
            case FileAction::kLeft:
            case FileAction::kFailed:
                break;
        }
        std::string text = std::string(verb) + " " + e.SourcePath();
        if (!e.destination.empty()) {
            text += " -> " + std::string(e.destination);
        }
        if (e.action == FileAction::kLeft && e.left == LeftReason::kNotRegularFile) {
            text += " (not a regular file)";
        } else if (e.action == FileAction::kLeft && e.left == LeftReason::kCopiedByKilledRun) {
            text += " (copied by a run that was cut short; its copy is kept)";
        } else if (e.action == FileAction::kLeft && e.left == LeftReason::kUnticked) {
            text += " (unticked in the preview)";
        } else if (e.action == FileAction::kLeft && e.left == LeftReason::kNoSuchTarget) {
            text +=
                " (rule names target " + std::to_string(e.target + 1) + ", which does not exist)";
        }
        if (e.byWriteTime) {
            text += " (no capture date: filed by its last-write day)";
        }
        if (!e.sidecarOf.empty()) {
            text += " (sidecar of " + std::string(e.sidecarOf) + ")";
        }
        Line(stdout, text);
    }
    void OnFolderRemoved(const std::string& path) override {
        summary.OnFolderRemoved(path);
        if (verbose_) {
            Line(stdout, "remove-folder " + path);
        }
    }
    void OnFolderSkipped(const std::string& path, FolderSkip why, std::error_code error) override {
        summary.OnFolderSkipped(path, why, error);
        const std::string whyText(FolderSkipName(why));
        if (RunSummary::IsFailure(why)) {
            Line(stderr, "error: folder " + path + " " + whyText + ": " + error.message());
        } else {
            Line(stderr, "note: folder " + path + " passed over: " + whyText);
        }
    }
    void OnFolderPatternRefused(int target, const std::string& pattern,
                                FolderPatternProblem problem) override {
        Line(stderr, "error: destination " + std::to_string(target + 1) + ": folder pattern '" +
                         pattern + "' " + FolderPatternProblemText(problem) +
                         "; it receives no files");
    }
    void OnUnfinishedCopiesRemoved(const std::string& folder, std::size_t count) override {
        Line(stderr, "note: removed " + std::to_string(count) +
                         " unfinished copies left by an earlier run in " + folder);
    }

    void OnContinued(const ContinuedFile& f) override {
        if (f.action == ContinuedAction::kLeft) {
            Line(stderr, "note: " + std::string(f.source) + " left as it is: " +
                             ContinueReasonText(f.why) + " (run " + std::string(f.run) + ")");
        } else if (verbose_) {
            Line(stdout, (f.action == ContinuedAction::kSourceDeleted ? "finish " : "keep ") +
                             std::string(f.source) + " -> " + std::string(f.destination) +
                             " (copied by run " + std::string(f.run) + ")");
        }
    }
    void OnContinuationDone(const ContinuationSummary& s) override {
        // "continued the run 20261216-101500: 14 copies completed, counter of destination 0
        // restored to 251"
        std::string text = "continued the run " + s.runs.front();
        for (std::size_t i = 1; i < s.runs.size(); ++i) {
            text += (i + 1 == s.runs.size() ? " and " : ", ") + s.runs[i];
        }
        text += ": " + std::to_string(s.copiesCompleted) +
                (s.copiesCompleted == 1 ? " copy completed" : " copies completed");
        for (const ContinuationSummary::Counter& c : s.counters) {
            text += ", counter of destination " + std::to_string(c.target) + " restored to " +
                    std::to_string(c.to);
        }
        if (s.left != 0) {
            text += ", " + std::to_string(s.left) + " left as they are";
        }
        if (s.copyModeChanged) {
            text += "; the copy mode changed since, so its copies stay as they are";
        }
        for (const int t : s.foldersChanged) {
            text += "; the folder of destination " + std::to_string(t) +
                    " changed since, so what went there stays and its counter too";
        }
        Line(stderr, text);
    }

    void OnDigestProblem(const std::string& path, DigestProblem problem,
                         std::error_code error) override {
        summary.OnDigestProblem(path, problem, error);
        std::string text = "error: digest " + (path.empty() ? std::string() : path + " ") +
                           DigestProblemText(problem);
        if (error) {
            text += ": " + error.message();
        }
        Line(stderr, text);
    }

    void Line(FILE* stream, const std::string& text) {
        std::lock_guard lock(mutex_);
        ClearStatus();
        std::fprintf(stream, "%s\n", text.c_str());
        std::fflush(stream);
    }

    void Summary() {
        char text[512];
        std::snprintf(
            text, sizeof text,
            "%s%llu moved, %llu copied, %llu deleted, %llu trashed, %llu left, %llu failed; "
            "%llu folders removed",
            dryRun_ ? "dry run, nothing changed: " : "",
            static_cast<unsigned long long>(summary.moved()),
            static_cast<unsigned long long>(summary.copied()),
            static_cast<unsigned long long>(summary.deleted()),
            static_cast<unsigned long long>(summary.trashed()),
            static_cast<unsigned long long>(summary.left()),
            static_cast<unsigned long long>(summary.failures()),
            static_cast<unsigned long long>(summary.foldersRemoved()));
        Line(stderr, text);
    }

    bool verbose() const { return verbose_; }
    // Keeps the first failures for the card watcher's notice.
    RunSummary summary{5};

  private:
    // Callers hold mutex_.
    void DrawStatus() {
        // Handled first: read after it, seen is never below it.
        const uint64_t handled = summary.handled();
        const uint64_t seen = summary.seen();
        std::fprintf(stderr, "\r\033[K%llu files seen, %llu handled  %s",
                     static_cast<unsigned long long>(seen),
                     static_cast<unsigned long long>(handled), folder_.c_str());
        std::fflush(stderr);
        statusShown_ = true;
    }
    void ClearStatus() {
        if (statusShown_) {
            std::fputs("\r\033[K", stderr);
            statusShown_ = false;
        }
    }

    bool verbose_;
    bool dryRun_;
    const bool japanese_ = NoticeLanguageOfUser() == NoticeLanguage::kJapanese;
    bool live_ = false;
    bool statusShown_ = false;
    bool stopStatus_ = false;
    std::string folder_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::thread statusThread_;
};

// --record-digest: the console side of recording folders into a digest file.
class RecordingConsole : public DigestRecordingObserver {
  public:
    explicit RecordingConsole(Console& console) : console_(console) {}
    void OnFolder(const std::string& text) override { console_.OnFolderEntered(text); }
    void OnFileRecorded(const std::string& path, bool added) override {
        const std::size_t slash = path.rfind('/');
        const std::string_view folder(path.data(), slash == std::string::npos ? 0 : slash);
        const std::string_view name = std::string_view(path).substr(slash + 1);
        // A file recorded now counts as handled (its content copied into the digest file), one
        // recorded already as left.
        console_.summary.OnFile(
            FileEvent{added ? FileAction::kCopied : FileAction::kLeft, folder, name, {}, {}});
        if (console_.verbose()) {
            console_.Line(stdout, (added ? "record " : "already-recorded ") + path);
        }
    }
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
    if (!store.usable()) {
        std::fprintf(stderr, "pelkano-run: %s %s%s%s\n", path.c_str(),
                     DigestProblemText(store.problem()).c_str(), store.loadError() ? ": " : "",
                     store.loadError().message().c_str());
        return kExitUsage;
    }
    platform::OnFirstInterrupt(RequestStop);
    Console console(verbose, false);
    RecordingConsole recording(console);
    console.StartStatus();
    const uint64_t added = RecordFolders(store, folders, gRunState, recording);
    console.StopStatus();
    if (auto ec = store.Close(); ec && !recording.writeFailed()) {
        recording.OnWriteFailed(path, ec);
    }
    const uint64_t failed = console.summary.failures();
    char text[256];
    std::snprintf(text, sizeof text, "%llu recorded, %llu recorded already, %llu failed",
                  static_cast<unsigned long long>(added),
                  static_cast<unsigned long long>(console.summary.left()),
                  static_cast<unsigned long long>(failed));
    console.Line(stderr, text);
    return failed != 0 || recording.writeFailed() ? kExitFailures : kExitOk;
}

int Usage(const std::string& message) {
    std::fprintf(stderr, "pelkano-run: %s\nTry 'pelkano-run --help'.\n", message.c_str());
    return kExitUsage;
}

enum class Command { kRun, kDryRun, kRecordDigest, kUndo, kListRuns, kWatch, kHelp, kVersion };

// The command line, parsed. dir is the settings folder once ResolveSettingsDir has run.
struct CommandLine {
    Command command = Command::kRun;
    std::string dir;
    bool dirGiven = false;
    bool user = false;
    bool dryRun = false;
    bool verbose = false;
    bool journal = true;
    std::string digestFile;
    std::vector<std::string> digestFolders;
    std::string runId;  // --undo RUN
};

// Fills line from the arguments. On a usage error prints it and returns false with status set to
// the exit status. --help and --version end the parse where they stand.
bool ParseCommandLine(int argc, char** argv, CommandLine& line, int& status) {
    bool recordDigest = false;
    bool undo = false;
    bool listRuns = false;
    bool watch = false;
    auto usage = [&status](const std::string& message) {
        status = Usage(message);
        return false;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            line.command = Command::kHelp;
            return true;
        } else if (arg == "--version") {
            line.command = Command::kVersion;
            return true;
        } else if (arg == "--dry-run") {
            line.dryRun = true;
        } else if (arg == "--verbose" || arg == "-v") {
            line.verbose = true;
        } else if (arg == "--no-journal") {
            line.journal = false;
        } else if (arg == "--undo") {
            undo = true;
            if (i + 1 < argc && argv[i + 1][0] != '-') {
                line.runId = argv[++i];
            }
        } else if (arg == "--list-runs") {
            listRuns = true;
        } else if (arg == "--watch") {
            watch = true;
        } else if (arg == "--dir") {
            if (i + 1 >= argc) {
                return usage("--dir needs a folder");
            }
            line.dir = argv[++i];
            line.dirGiven = true;
        } else if (arg.rfind("--dir=", 0) == 0) {
            line.dir = arg.substr(6);
            line.dirGiven = true;
        } else if (arg == "--user") {
            line.user = true;
        } else if (arg == "--record-digest") {
            if (i + 2 >= argc) {
                return usage("--record-digest needs a digest file and at least one folder");
            }
            recordDigest = true;
            line.digestFile = argv[++i];
            while (i + 1 < argc && std::strncmp(argv[i + 1], "--", 2) != 0) {
                line.digestFolders.emplace_back(argv[++i]);
            }
            if (line.digestFolders.empty()) {
                return usage("--record-digest needs at least one folder");
            }
        } else {
            return usage("unknown argument '" + arg + "'");
        }
    }
    if (line.user && line.dirGiven) {
        return usage("--user and --dir cannot be combined");
    }
    if (recordDigest) {
        line.command = Command::kRecordDigest;
    } else if (listRuns) {
        line.command = Command::kListRuns;
    } else if (undo) {
        line.command = Command::kUndo;
    } else if (watch) {
        line.command = Command::kWatch;
    } else {
        line.command = line.dryRun ? Command::kDryRun : Command::kRun;
    }
    return true;
}

// Sets line.dir to the settings folder the switches chose (--user: made when missing; none: the
// current directory). On failure prints why and returns false.
bool ResolveSettingsDir(CommandLine& line) {
    if (line.user) {
        const platform::SettingsFolder folder =
            platform::ChooseSettingsFolder(platform::SettingsPlace::kUser);
        if (folder.path.empty()) {
            std::fputs("pelkano-run: --user: no home folder (set HOME or XDG_CONFIG_HOME)\n",
                       stderr);
            return false;
        }
        if (folder.error) {
            std::fprintf(stderr, "pelkano-run: cannot make the settings folder %s: %s\n",
                         folder.path.c_str(), folder.error.message().c_str());
            return false;
        }
        line.dir = folder.path;
    }
    if (line.dir.empty()) {
        if (auto ec = platform::CurrentDirectory(line.dir)) {
            std::fprintf(stderr, "pelkano-run: cannot find the current directory: %s\n",
                         ec.message().c_str());
            return false;
        }
    }
    return true;
}

// --record-digest FILE FOLDER...: folders that are not absolute are taken from the current
// directory.
int RecordDigestCommand(CommandLine& line) {
    if (line.dryRun) {
        return Usage("--record-digest cannot be combined with --dry-run");
    }
    std::string cwd;
    for (std::string& folder : line.digestFolders) {
        if (folder.empty() || folder[0] != '/') {
            if (cwd.empty() && platform::CurrentDirectory(cwd)) {
                return Usage("cannot find the current directory for '" + folder + "'");
            }
            folder = platform::JoinPath(cwd, folder);
        }
    }
    return RecordDigest(line.dir, line.digestFile, line.digestFolders, line.verbose);
}

int UndoRunCommand(const CommandLine& line) {
    platform::OnFirstInterrupt(RequestStop);
    return UndoCommand(line.dir, line.runId, line.dryRun, line.verbose, gRunState);
}

// Loads dir/Pelkano.ini into fresh tables and form. On failure prints why and returns false.
bool LoadJob(const std::string& dir, std::unique_ptr<JobTables>& tables, FormValues& form) {
    tables = std::make_unique<JobTables>();
    form = FormValues();
    std::error_code loadError;
    if (LoadSettings(dir, *tables, form, &loadError) == LoadStatus::kLoaded) {
        return true;
    }
    std::fprintf(stderr, "pelkano-run: cannot read %s: %s\n", SettingsPath(dir).c_str(),
                 DescribeSettingsError(loadError).c_str());
    return false;
}

// Called with the run's summary once a run has ended and its summary line is printed.
using RunEndedFn = std::function<void(const RunSummary&)>;

// The job once, as the window's start button would run it: under the job's lock (none for a dry
// run, which changes nothing on disk, the settings file included), with a journal unless switched
// off, and the counters saved afterwards. heldLock: the caller took the job's lock already (or
// found it could not be taken for a reason other than another run) and stops the run itself; the
// interrupt key is then left as the caller set it. searchFolders: when not empty, the run walks
// only these of the enabled search folders (see RunOptions::searchFolders).
int GatherOnce(const CommandLine& line, bool dryRun, platform::FileLock* heldLock = nullptr,
               const RunEndedFn& ended = {}, const std::vector<std::string>& searchFolders = {}) {
    const std::string& dir = line.dir;
    const std::string settingsPath = SettingsPath(dir);
    std::unique_ptr<JobTables> tablesHeld;
    FormValues form;
    if (heldLock == nullptr && !LoadJob(dir, tablesHeld, form)) {
        return kExitUsage;
    }
    // One run of a job at a time: the lock is held until the counters are saved, and the file is
    // read again under it, so that the run starts from the counters the last run saved.
    platform::FileLock ownLock;
    if (heldLock != nullptr) {
        if (!LoadJob(dir, tablesHeld, form)) {
            return kExitUsage;
        }
    } else if (!dryRun) {
        if (auto ec = LockJob(dir, ownLock)) {
            if (ec == std::errc::resource_unavailable_try_again) {
                std::fprintf(stderr,
                             "pelkano-run: another run of this job is going (%s); nothing done\n",
                             settingsPath.c_str());
                return kExitUsage;
            }
            std::fprintf(stderr, "pelkano-run: note: running without the job's lock: %s\n",
                         ec.message().c_str());
        }
        if (!LoadJob(dir, tablesHeld, form)) {
            return kExitUsage;
        }
    }
    JobTables& tables = *tablesHeld;
    RunOptions options = PrepareRun(tables, form, false);
    options.searchFolders = searchFolders;

    if (heldLock == nullptr) {
        platform::OnFirstInterrupt(RequestStop);
    }

    Console console(line.verbose, dryRun);
    JobSession session({dir, JournalFolder(), dryRun, line.journal}, gRunState, console);
    if (auto ec = session.Begin(tables, std::move(options))) {
        const std::string folder = JournalFolder();
        std::fprintf(stderr,
                     "pelkano-run: %s (in %s); nothing was done. --no-journal runs without one.\n",
                     ec.message().c_str(), folder.empty() ? "no state folder" : folder.c_str());
        return kExitFailures;
    }
    console.StartStatus();
    session.Execute();
    console.StopStatus();
    const int32_t counter = session.End(tables);

    int exitStatus = console.summary.AnyFailure() ? kExitFailures : kExitOk;
    if (!dryRun) {
        // As at the window's close: the counter field shows the run's end, and everything is saved.
        form.destination.counter = FormatNumber(counter);
        CollectSettings(tables, form, false);
        if (auto ec = SaveSettings(dir, tables, form)) {
            console.Line(stderr, "error: cannot save " + settingsPath + ": " + ec.message());
            exitStatus = kExitFailures;
        }
    }
    console.Summary();
    if (ended) {
        ended(console.summary);
    }
    if (const JournalWriter* journal = session.journal()) {
        if (auto ec = journal->status()) {
            console.Line(stderr, "error: " + ec.message() + " (" + journal->path() + ")");
            exitStatus = kExitFailures;
        } else if (journal->kept()) {
            console.Line(stderr, "run " + journal->id() + " kept; pelkano-run --undo reverses it");
        }
    }
    return exitStatus;
}

// Set from the signal handler when SIGINT or SIGTERM ends the watch: a run going stops at its
// next file, and no other starts.
std::atomic<bool> gWatchStopped{false};
static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler stores into it");

void RequestWatchStop() {
    gWatchStopped.store(true);
    gRunState.store(RunPhase::kStopRequested);
}

std::string CardNames(const std::vector<Card>& cards) {
    std::string names;
    for (const Card& card : cards) {
        names += (names.empty() ? "" : ", ") + card.Name() + " at " + card.mount.mountPoint;
    }
    return names;
}

// Tells the desktop what a watched run did, and prints the same line; without a session bus or a
// notification service only the line is printed.
void NotifyRunEnded(const std::vector<Card>& cards, const RunSummary& summary) {
    const Notice notice =
        WatchedRunNotice(NoticeLanguageOfUser(), cards, summary, gWatchStopped.load());
    std::fprintf(stderr, "%s: %s\n", notice.summary.c_str(), notice.body.c_str());
    if (auto ec = platform::ShowDesktopNotification(notice.summary, notice.body)) {
        std::fprintf(stderr, "pelkano-run: note: no desktop notification: %s\n",
                     ec == std::errc::not_connected ? "no session bus" : ec.message().c_str());
    }
    std::fflush(stderr);
}

// The enabled search folders of dir/Pelkano.ini as it stands now (none when it cannot be read).
std::vector<std::string> CurrentSearchFolders(const std::string& dir) {
    std::unique_ptr<JobTables> tables;
    FormValues form;
    return LoadJob(dir, tables, form) ? EnabledSearchFolders(*tables) : std::vector<std::string>();
}

// --verbose: the file systems just mounted that hold no search folder.
void SayMountsWithoutCards(const CardWatch& watch, const std::vector<Card>& cards) {
    for (const MountEntry& mount : watch.lastNewMounts()) {
        const bool isCard = std::any_of(cards.begin(), cards.end(), [&mount](const Card& card) {
            return card.mount.mountPoint == mount.mountPoint;
        });
        if (!isCard) {
            std::fprintf(stderr, "mounted %s: holds no search folder\n", mount.mountPoint.c_str());
        }
    }
    std::fflush(stderr);
}

// Takes the job's lock for a run of cards and claims them from other watchers of the job. False,
// after saying why, when the cards are not this watcher's to gather now; cards keeps those it may.
bool ClaimCardsForRun(const std::string& dir, CardWatch& watch, std::vector<Card>& cards,
                      platform::FileLock& lock) {
    if (auto ec = LockJob(dir, lock)) {
        if (ec == std::errc::resource_unavailable_try_again) {
            std::fprintf(stderr, "card %s: another run of this job is going (%s); not gathered\n",
                         CardNames(cards).c_str(), SettingsPath(dir).c_str());
            return false;
        }
        std::fprintf(stderr, "pelkano-run: note: running without the job's lock: %s\n",
                     ec.message().c_str());
        return true;
    }
    const std::string names = CardNames(cards);
    cards = watch.ClaimCards(lock, std::move(cards));
    if (cards.empty()) {
        std::fprintf(stderr, "card %s: gathered by another watcher of this job\n", names.c_str());
        return false;
    }
    return true;
}

// --watch: runs no job at start; each time file systems are mounted that hold an enabled search
// folder of the job, runs the job on the folders those cards hold, as RunCommand would, under the
// job's lock, then waits again. When another run of the job holds the lock the cards are passed
// over with a line saying so; a card another watcher of the job gathered is not gathered again.
// SIGINT and SIGTERM end the watch at once, or after the current file of a run (its counters
// saved).
int WatchCommand(const CommandLine& line) {
    if (line.dryRun) {
        return Usage("--watch cannot be combined with --dry-run");
    }
    const std::string& dir = line.dir;
    {
        std::unique_ptr<JobTables> tables;
        FormValues form;
        if (!LoadJob(dir, tables, form)) {
            return kExitUsage;
        }
    }
    platform::OnFirstStopSignal(RequestWatchStop);
    CardWatch watch;
    if (auto ec = watch.Start(CurrentSearchFolders(dir))) {
        std::fprintf(stderr, "pelkano-run: cannot read the mount table: %s\n",
                     ec.message().c_str());
        return kExitFailures;
    }
    std::fprintf(stderr, "watching for cards that hold a search folder of %s\n",
                 SettingsPath(dir).c_str());
    std::fflush(stderr);
    while (!gWatchStopped.load()) {
        const platform::MountTable::Wake wake = watch.Wait(platform::StopSignalFd());
        if (wake == platform::MountTable::Wake::kStopped || gWatchStopped.load()) {
            break;
        }
        if (wake == platform::MountTable::Wake::kFailed) {
            std::fprintf(stderr, "pelkano-run: cannot wait for the mount table: %s\n",
                         std::strerror(errno));
            return kExitFailures;
        }
        // The settings as they stand now: the search folders may have changed since the last run.
        std::error_code readError;
        std::vector<Card> cards = watch.TakeNewCards(CurrentSearchFolders(dir), &readError);
        if (readError) {
            std::fprintf(stderr, "pelkano-run: cannot read the mount table: %s\n",
                         readError.message().c_str());
        }
        if (line.verbose) {
            SayMountsWithoutCards(watch, cards);
        }
        platform::FileLock lock;
        if (cards.empty() || !ClaimCardsForRun(dir, watch, cards, lock)) {
            continue;
        }
        std::fprintf(stderr, "card %s mounted: running the job\n", CardNames(cards).c_str());
        std::fflush(stderr);
        // Only the folders on the cards just mounted: a card that stayed mounted was gathered.
        GatherOnce(
            line, false, &lock,
            [&cards](const RunSummary& summary) { NotifyRunEnded(cards, summary); },
            SearchFoldersOf(cards));
    }
    std::fputs("watch ended\n", stderr);
    return kExitOk;
}

int RunCommand(const CommandLine& line) {
    return GatherOnce(line, false);
}

// --dry-run: every file decided and the plan printed, nothing changed.
int DryRunCommand(const CommandLine& line) {
    return GatherOnce(line, true);
}

}  // namespace

int main(int argc, char** argv) {
    CommandLine line;
    int status = kExitOk;
    if (!ParseCommandLine(argc, argv, line, status)) {
        return status;
    }
    switch (line.command) {
        case Command::kHelp:
            std::fputs(kHelpText, stdout);
            return kExitOk;
        case Command::kVersion:
            std::puts("pelkano-run " PELKANO_VERSION);
            return kExitOk;
        default:
            break;
    }
    if (!ResolveSettingsDir(line)) {
        return kExitUsage;
    }
    switch (line.command) {
        case Command::kRecordDigest:
            return RecordDigestCommand(line);
        case Command::kListRuns:
            return ListRunsCommand();
        case Command::kUndo:
            return UndoRunCommand(line);
        case Command::kDryRun:
            return DryRunCommand(line);
        case Command::kWatch:
            return WatchCommand(line);
        case Command::kRun:
        case Command::kHelp:
        case Command::kVersion:
            break;
    }
    return RunCommand(line);
}
