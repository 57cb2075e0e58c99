// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/form_values.h"

#include "model/folder_pattern.h"

namespace pelkano {

namespace {

// A field's text, cut to what the field takes; a text the field shows unchanged stays as it is
// (the settings file may hold a longer one than can be typed).
void TakeField(std::string& text, std::string_view field, std::size_t capacity) {
    if (field != text) {
        text = std::string(CutToCapacity(field, capacity));
    }
}

}  // namespace

void StoreTargetFields(JobTables& tables, int i, const DestinationFields& fields) {
    if (i < 0 || i >= static_cast<int>(tables.targets().size())) {
        return;
    }
    Target& t = tables.targets()[i];
    TakeField(t.head, fields.head, kHeadFootFieldCapacity);
    TakeField(t.foot, fields.foot, kHeadFootFieldCapacity);
    TakeField(t.folder, fields.folder, kPathCapacity);
    t.partition = ReadNumber(fields.partition);
    t.numbering = fields.numbering ? 1 : 0;
    t.digits = ReadNumber(fields.digits);
    t.counter = ReadNumber(fields.counter);
    if (CheckFolderPattern(fields.folderPattern) == FolderPatternProblem::kNone) {
        t.folderPattern = fields.folderPattern;
    }
    if (t.partition < 0) {
        t.partition = 0;
    }
    if (t.digits < 1 || t.digits > 9) {
        t.digits = 6;
    }
    if (t.counter < 0) {
        t.counter = 0;
    }
}

void LoadTargetFields(const JobTables& tables, int i, DestinationFields& fields) {
    if (i < 0 || i >= static_cast<int>(tables.targets().size())) {
        return;
    }
    const Target& t = tables.targets()[i];
    fields.folder = t.folder;
    fields.head = t.head;
    fields.foot = t.foot;
    fields.partition = FormatNumber(t.partition);
    fields.numbering = t.numbering != 0;
    fields.digits = FormatNumber(t.digits);
    fields.counter = FormatNumber(t.counter);
    fields.folderPattern = t.folderPattern;
}

void StoreShownTarget(JobTables& tables, int shown, DestinationFields& fields) {
    const int current = tables.parameters[kParamTarget];
    if (shown == current || shown < 0 || shown >= static_cast<int>(tables.targets().size())) {
        return;
    }
    StoreTargetFields(tables, shown, fields);
    LoadTargetFields(tables, current, fields);
}

void ApplyLoadedValues(JobTables& tables, FormValues& form) {
    ParameterBlock& p = tables.parameters;
    const PositionBlock& pos = tables.positions;
    if (pos[kPosX] != 0) {
        form.left = pos[kPosX];
    }
    if (pos[kPosY] != 0) {
        form.top = pos[kPosY];
    }
    for (int c = 0; c < 3; ++c) {
        if (pos[kColum1 + c] != 0) {
            form.ruleColumns[c] = pos[kColum1 + c];
        }
    }
    form.dateFromOn = p[kParamSwDate0] != 0;
    form.dateUntilOn = p[kParamSwDate1] != 0;
    // Date0 tells the newer packing from the older one for both dates. A Date0 of 0 (no from date,
    // what a saved file holds when only the until date was set) fits either, so Date1 decides then;
    // otherwise the until date a file was saved with would come back as the older packing.
    const int32_t formKey = p[kParamDate0] != 0 ? p[kParamDate0] : p[kParamDate1];
    if (formKey >= 0x200000) {
        form.dateFrom = ShowDateFields(static_cast<PackedDate>(p[kParamDate0]));
        form.dateUntil = ShowDateFields(static_cast<PackedDate>(p[kParamDate1]));
    } else {
        // Older files packed dates as (year << 9) | (month << 5) | day.
        auto legacy = [](int32_t v) -> std::array<std::string, 3> {
            return {FormatNumber(v >> 9), FormatNumber((v >> 5) & 15), FormatNumber(v & 31)};
        };
        form.dateFrom = legacy(p[kParamDate0]);
        form.dateUntil = legacy(p[kParamDate1]);
    }
    if (p[kParamTarget] < 0 || p[kParamTarget] >= kPermanentTargets) {
        p[kParamTarget] = 0;
    }
    if (p[kParamCopyMode] < kCopyModeMove || p[kParamCopyMode] > kCopyModeCopyDelete) {
        p[kParamCopyMode] = kCopyModeCopy;
    }
    p[kParamExtMode] = p[kParamExtMode] != 0 ? 1 : 0;  // the layout shown
    form.delFolder = p[kParamDelFolder] != 0;
    form.saveLog = p[kParamSaveLog] != 0;

    Target& current = tables.targets()[p[kParamTarget]];
    if (p[kParamPartition] != 0) {
        current.partition = p[kParamPartition];
    }
    if (p[kParamNumbering] != 0) {
        current.numbering = p[kParamNumbering];
    }
    if (p[kParamOrder] != 0) {
        current.digits = p[kParamOrder];
    }
    if (p[kParamInit] != 0) {
        current.counter = p[kParamInit];
    }
    LoadTargetFields(tables, p[kParamTarget], form.destination);
}

void CollectSettings(JobTables& tables, FormValues& form, bool withGeometry) {
    ParameterBlock& p = tables.parameters;
    p[kParamSwDate0] = form.dateFromOn ? 1 : 0;
    p[kParamDate0] =
        static_cast<int32_t>(ReadDateFields(form.dateFrom[0], form.dateFrom[1], form.dateFrom[2]));
    p[kParamSwDate1] = form.dateUntilOn ? 1 : 0;
    p[kParamDate1] = static_cast<int32_t>(
        ReadDateFields(form.dateUntil[0], form.dateUntil[1], form.dateUntil[2]));
    p[kParamDelFolder] = form.delFolder ? 1 : 0;
    p[kParamSaveLog] = form.saveLog ? 1 : 0;
    if (withGeometry) {
        PositionBlock& pos = tables.positions;
        pos[kPosX] = form.left;
        pos[kPosY] = form.top;
        pos[kAHeight] = form.height;
        for (int c = 0; c < 3; ++c) {
            pos[kColum1 + c] = form.ruleColumns[c];
        }
    }
    StoreTargetFields(tables, p[kParamTarget], form.destination);
    LoadTargetFields(tables, p[kParamTarget], form.destination);
}

}  // namespace pelkano
