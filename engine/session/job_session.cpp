// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/session/job_session.h"

#include "engine/journal/journal_files.h"
#include "engine/journal/journaling_file_ops.h"

namespace pelkano {

// Sets up one run, lets it walk and takes its counters back, in the order Begin, Execute, End.
// Begin draws the targets from the tables, picks real or dry-run file operations and hands
// everything to a GatherRun, which run_ holds for the later calls. Execute and End use run_
// unchecked, so they need a Begin that returned no error.
std::error_code JobSession::Begin(JobTables& tables, RunOptions options) {
    // The counters a killed run took are restored before the journal records them as this run's
    // start, and before the run takes its copy of the targets.
    std::unique_ptr<Continuation> continuation =
        Continuation::Prepare(setup_.journalFolder, JournalSettingsPath(setup_.settingsDir),
                              options.copyMode, tables, setup_.tablesReadNs);
    options.targets = RunTargetsOf(tables);
    std::unique_ptr<FileOps> ops;
    if (setup_.dryRun) {
        ops = std::make_unique<DryRunFileOps>();
    } else {
        ops = std::make_unique<RealFileOps>(options.verifyCopies);
        if (setup_.journal) {
            // Started before the GatherRun is made, so an error returns with no walk prepared by
            // this call.
            if (auto ec = StartRunJournal(
                    setup_.journalFolder, setup_.settingsDir, tables, options.copyMode, ops,
                    journal_, continuation ? continuation->continued() : ContinuedRuns())) {
                return ec;
            }
        }
    }
    // Taken before options is moved from; End needs it.
    currentTarget_ = options.currentTarget;
    run_ = std::make_unique<GatherRun>(tables, std::move(options), runState_, observer_,
                                       std::move(ops));
    run_->SetSettingsDir(setup_.settingsDir);
    // Given away only now, since the journal call above still reads it. It may be null.
    run_->SetContinuation(std::move(continuation));
    if (setup_.readAhead != nullptr) {
        run_->SetReadAhead(*setup_.readAhead);
    }
    if (setup_.batchLimits != nullptr) {
        run_->SetBatchLimits(*setup_.batchLimits);
    }
    return {};
}

void JobSession::Execute() {
    run_->Execute();
}

int32_t JobSession::End(JobTables& tables) {
    const std::vector<Target>& reached = run_->targets();
    std::vector<Target>& own = tables.targets();
    // Targets pair up by position, and the shorter list ends the loop.
    for (std::size_t i = 0; i < reached.size() && i < own.size(); ++i) {
        own[i].counter = reached[i].counter;
    }
    // Checked for a negative value before the cast, which would make it huge. With three targets,
    // -1 or 3 returns 0.
    if (currentTarget_ >= 0 && static_cast<std::size_t>(currentTarget_) < reached.size()) {
        return reached[static_cast<std::size_t>(currentTarget_)].counter;
    }
    return 0;
}

}  // namespace pelkano
