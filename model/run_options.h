// SPDX-License-Identifier: GPL-3.0-or-later
// What a run is asked to do, as typed values. The settings file and the window keep these as
// named integers and typed text; the run never sees either, only this record.
#pragma once

#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "model/form_values.h"
#include "model/job_tables.h"
#include "model/run_rules.h"
#include "model/text.h"

namespace pelkano {

struct RunOptions {
    // What placing a file does with its source.
    CopyMode copyMode = kCopyModeCopy;
    // Extended mode: the rule table decides every file. Simple mode: the extension list and the
    // creation dates select files for currentTarget.
    bool byRules = false;
    int currentTarget = 0;
    // Subfolders of a search folder that a run leaves empty are removed.
    bool removeEmptiedFolders = false;
    // Simple mode: the extensions selected, as the user wrote the list (at most 511 bytes).
    std::string extensionList;
    // Simple mode: a file is selected only when its creation day is on or after createdFrom and
    // before createdBefore; an absent end does not limit.
    std::optional<PackedDate> createdFrom;
    std::optional<PackedDate> createdBefore;
    // Extended mode: the rule table as it stands at the run's start, as typed rules; a run never
    // changes it.
    std::vector<RunRule> rules;
    // The run's own copy of the targets, each unprepared: the run advances their counters and
    // hands them back when it ends, and never touches the tables' own.
    std::vector<Target> targets;
    // When not empty, only the enabled search folders with these paths are walked (a run a card
    // started walks the folders on that card); empty: every enabled one.
    std::vector<std::string> searchFolders;
    // Every copy is read back from its storage (not from memory) and compared with the bytes read
    // from the source; a copy that differs fails and its source stays.
    bool verifyCopies = false;
    // Files unticked in the preview, by their full source paths: each is left where it is,
    // whatever the settings would do with it (a sidecar too, whatever its photo's fate), and
    // takes no number of a counter. Empty for a run not started from the preview.
    std::unordered_set<std::string> unticked;
    // Companions: the files of one folder whose names share a stem (RAW and JPEG, a Live Photo's
    // picture and film, their sidecars) are placed together under one number, one date folder and
    // one "[n]" suffix; sidecars follow the photo they belong to. Off: every file on its own.
    bool companions = false;
    // The extensions that make a file a sidecar when companions are kept, as a list of items.
    std::string sidecarExtensions{kDefaultSidecarExtensions};
};

// The tables' targets as a run takes them: copies, each to be prepared anew on its first use.
std::vector<Target> RunTargetsOf(const JobTables& tables);

// The options the tables describe, with the simple layout's extension list. A copy mode outside the
// three known ones copies (as a run always has with such a value).
RunOptions RunOptionsOf(const JobTables& tables, std::string_view extensionList = {});

// The run-start steps on the tables: the controls are collected into the tables (the current
// target takes the destination fields with their repairs), and the options are taken from the
// result.
RunOptions PrepareRun(JobTables& tables, FormValues& form, bool withGeometry);

}  // namespace pelkano
