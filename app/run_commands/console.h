// SPDX-License-Identifier: GPL-3.0-or-later
// The runner's console: the lines a run prints, its status line on a terminal, its summary.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "app/card_notice.h"
#include "engine/run/gather_run.h"
#include "engine/run/run_summary.h"
#include "platform/process.h"

namespace pelkano::runner {

// Why a continued file was left as it is, in the runner's words.
std::string ContinueReasonText(ContinueReason why);

// Why a file failed, in the runner's words: a copy that read back otherwise names its folder.
std::string FileFailureReason(const FileEvent& e);

// Why a folder pattern is refused, in the runner's words.
std::string FolderPatternProblemText(FolderPatternProblem problem);

// Console output of a run. Lines from the worker and the status line share one lock so that they
// never interleave; the status line is drawn only on a terminal.
class Console : public RunObserver {
  public:
    // A dry run turns verbose on, since its per-file lines are the plan the user asked for. Only
    // standard error is tested for a terminal, because the status line is written there;
    // redirecting standard output does not switch it off.
    Console(bool verbose, bool dryRun) : verbose_(verbose || dryRun), dryRun_(dryRun) {
        live_ = platform::StandardErrorIsTerminal();
    }

    // Starts the thread that redraws the status line about four times a second. Once started, it
    // must be ended with StopStatus before the Console is destroyed, because destroying a
    // std::thread that is still joinable terminates the program.
    void StartStatus() {
        if (!live_) {
            return;
        }
        statusThread_ = std::thread([this] {
            // The lock is held for the whole loop and given up only inside wait_for, so drawing
            // and clearing always happen under mutex_.
            std::unique_lock lock(mutex_);
            while (!stopStatus_) {
                DrawStatus();
                // Waiting releases mutex_, which is when Line and OnFolderEntered get their turn.
                // A spurious wake does no harm: the status is just drawn a little early.
                wake_.wait_for(lock, std::chrono::milliseconds(250));
            }
            // Removes the last status before the thread ends, so that what is printed after
            // StopStatus starts on an empty line.
            ClearStatus();
        });
    }
    // Ends the status thread and waits for it. Without a running thread it only sets the flag, so
    // callers need not know whether a terminal was found.
    void StopStatus() {
        {
            // The flag is set under the lock so that the thread cannot test it, miss the
            // notification and then sleep a full interval. The block ends before the join: the
            // thread needs mutex_ to return from its wait, so joining with it held would deadlock.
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
        // Nothing is printed here; the name appears at the next redraw.
        folder_ = name;
    }
    void OnRunFinished(int32_t) override { Line(stderr, japanese_ ? "抽出完了" : "Done"); }

    // Counts the file first, so that quiet runs have full totals too. A failure then goes to
    // standard error whatever the verbosity, while other outcomes go to standard output and only
    // when verbose.
    void OnFile(const FileEvent& e) override {
        summary.OnFile(e);
        if (RunSummary::IsFailure(e)) {
            std::string text =
                "error: " + std::string(FailureStepName(e.step)) + " " + e.SourcePath();
            if (!e.destination.empty()) {
                text += " -> " + std::string(e.destination);
            }
            text += ": " + FileFailureReason(e);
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
            // A left file keeps the initial "leave", as does a kFailed event that
            // RunSummary::IsFailure did not catch above.
            case FileAction::kLeft:
            case FileAction::kFailed:
                break;
        }
        std::string text = std::string(verb) + " " + e.SourcePath();
        if (!e.destination.empty()) {
            text += " -> " + std::string(e.destination);
        }
        // Only these four reasons are explained; a file left for another reason prints "leave" and
        // its path alone.
        if (e.action == FileAction::kLeft && e.left == LeftReason::kNotRegularFile) {
            text += " (not a regular file)";
        } else if (e.action == FileAction::kLeft && e.left == LeftReason::kCopiedByKilledRun) {
            text += " (copied by a run that was cut short; its copy is kept)";
        } else if (e.action == FileAction::kLeft && e.left == LeftReason::kUnticked) {
            text += " (unticked in the preview)";
        } else if (e.action == FileAction::kLeft && e.left == LeftReason::kNoSuchTarget) {
            // Targets are numbered from 0 inside and from 1 for the user, so target 2 is printed
            // as 3.
            text +=
                " (rule names target " + std::to_string(e.target + 1) + ", which does not exist)";
        }
        // This note and the sidecar note do not depend on the action, so one line can carry both
        // after its reason.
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
    // Both kinds of skipped folder are printed even when not verbose. Only those RunSummary counts
    // as failures are called errors and carry the system's message.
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
        // The problem text continues the sentence after the quoted pattern. An absolute pattern
        // for target 0 reads: destination 1: folder pattern '/x' is refused: it must be relative
        // to the destination folder; it receives no files.
        Line(stderr, "error: destination " + std::to_string(target + 1) + ": folder pattern '" +
                         pattern + "' " + FolderPatternProblemText(problem) +
                         "; it receives no files");
    }
    void OnUnfinishedCopiesRemoved(const std::string& folder, std::size_t count) override {
        Line(stderr, "note: removed " + std::to_string(count) +
                         " unfinished copies left by an earlier run in " + folder);
    }

    // A file left as it is gets reported even when not verbose; one finished or kept as planned is
    // mentioned only when verbose.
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
    // Builds the whole report as one string and prints it with one call, so no other line can
    // split it. The runs must not be empty, since the first one is read without a check.
    void OnContinuationDone(const ContinuationSummary& s) override {
        // "continued the run 20261216-101500: 14 copies completed, counter of destination 0
        // restored to 251"
        std::string text = "continued the run " + s.runs.front();
        for (std::size_t i = 1; i < s.runs.size(); ++i) {
            // The last run is joined with "and", the ones before it with commas: for runs A, B and
            // C, index 1 adds ", B" and index 2 adds " and C".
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
        // An empty path is left out together with the space after it, so the text never has a
        // double space there.
        std::string text = "error: digest " + (path.empty() ? std::string() : path + " ") +
                           DigestProblemText(problem);
        if (error) {
            text += ": " + error.message();
        }
        Line(stderr, text);
    }

    // Prints one whole line under the lock, first wiping the status, which the thread draws again
    // at its next turn. Callers must not hold mutex_, since it is not recursive. The status is
    // cleared on standard error even for a line meant for standard output, because both may show
    // on the same terminal.
    void Line(FILE* stream, const std::string& text) {
        std::lock_guard lock(mutex_);
        ClearStatus();
        // The text is passed as an argument, not as the format, so a percent sign in a file name
        // is printed as it is.
        std::fprintf(stream, "%s\n", text.c_str());
        // Flushing each line keeps standard output in step with standard error when both go to the
        // same place.
        std::fflush(stream);
    }

    // Prints the totals as a single line. Seven counters of at most 20 digits and the fixed words
    // stay well within the 512 bytes; a longer text would be cut by snprintf, not overflow.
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
        std::string line = text;
        if (verifying_) {
            line += "; " + std::to_string(summary.verified()) + " verified";
        }
        Line(stderr, line);
    }
    // The summary says how many copies were read back and proven.
    void ShowVerified() { verifying_ = true; }

    bool verbose() const { return verbose_; }
    // Keeps the first failures for the card watcher's notice.
    RunSummary summary{5};

  private:
    // Callers hold mutex_.
    void DrawStatus() {
        // Handled first: read after it, seen is never below it.
        const uint64_t handled = summary.handled();
        const uint64_t seen = summary.seen();
        // Returns to the start of the line and erases it before writing. No line break follows, so
        // the next redraw or ClearStatus can replace the text in place.
        std::fprintf(stderr, "\r\033[K%llu files seen, %llu handled  %s",
                     static_cast<unsigned long long>(seen),
                     static_cast<unsigned long long>(handled), folder_.c_str());
        std::fflush(stderr);
        statusShown_ = true;
    }
    void ClearStatus() {
        // Without a status on screen nothing is written, which keeps escape sequences out of a
        // redirected standard error.
        if (statusShown_) {
            std::fputs("\r\033[K", stderr);
            statusShown_ = false;
        }
    }

    bool verbose_;
    bool dryRun_;
    // Stays false unless ShowVerified is called, and the summary then leaves out the verified
    // count.
    bool verifying_ = false;
    // Looked up once per Console. It affects only the search and finish lines; the others are in
    // English.
    const bool japanese_ = NoticeLanguageOfUser() == NoticeLanguage::kJapanese;
    bool live_ = false;
    bool statusShown_ = false;
    // Never set back to false, so a Console is good for one StartStatus and StopStatus pair.
    bool stopStatus_ = false;
    // Written by the run and read by the status thread, so both sides take mutex_ for it.
    std::string folder_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::thread statusThread_;
};

}  // namespace pelkano::runner
