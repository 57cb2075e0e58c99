// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/run_options.h"

namespace pelkano {

RunOptions RunOptionsOf(const JobTables& tables, std::string_view extensionList) {
    const ParameterBlock& p = tables.parameters;
    RunOptions o;
    switch (p[kParamCopyMode]) {
        case kCopyModeMove:
            o.copyMode = kCopyModeMove;
            break;
        case kCopyModeCopyDelete:
            o.copyMode = kCopyModeCopyDelete;
            break;
        // Any other stored number ends up here, so the run never receives a CopyMode outside the
        // three it knows.
        default:
            o.copyMode = kCopyModeCopy;
            break;
    }
    o.byRules = p[kParamExtMode] != 0;
    o.currentTarget = p[kParamTarget];
    o.removeEmptiedFolders = p[kParamDelFolder] != 0;
    o.extensionList = std::string(CutToCapacity(extensionList, kExtensionFilterCapacity));
    // The switch alone decides: while it is 0, a date still held in kParamDate0 is ignored and
    // createdFrom stays absent. The upper end works the same way with its own switch.
    if (p[kParamSwDate0] != 0) {
        o.createdFrom = static_cast<PackedDate>(p[kParamDate0]);
    }
    if (p[kParamSwDate1] != 0) {
        o.createdBefore = static_cast<PackedDate>(p[kParamDate1]);
    }
    o.rules = RunRulesOf(tables.rules());
    o.targets = RunTargetsOf(tables);
    return o;
}

std::vector<Target> RunTargetsOf(const JobTables& tables) {
    std::vector<Target> targets = tables.targets();
    // By reference, so the flag is cleared in the returned copies; the other fields keep the
    // tables' values.
    for (Target& t : targets) {
        t.prepared = false;
    }
    return targets;
}

RunOptions PrepareRun(JobTables& tables, FormValues& form, bool withGeometry) {
    // Must come first: RunOptionsOf reads only the tables and the list passed to it, so edits not
    // yet collected would miss the run.
    CollectSettings(tables, form, withGeometry);
    RunOptions options = RunOptionsOf(tables, form.extensionList);
    // RunOptionsOf leaves these three at their defaults, so they are taken from the form here.
    options.verifyCopies = form.verifyCopies;
    options.companions = form.companions;
    options.sidecarExtensions = form.sidecarExtensions;
    return options;
}

}  // namespace pelkano
