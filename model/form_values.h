// SPDX-License-Identifier: GPL-3.0-or-later
// The values the main window's controls hold, as plain data. The settings file, the runner and the
// window all go through this record, so a job loaded from the file runs the same whether or not a
// window shows it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "model/job_tables.h"

namespace pelkano {

inline constexpr std::string_view kDefaultExtensionList = "jpg;jpeg;jpe;png;gif;bmp";
inline constexpr std::string_view kDefaultSidecarExtensions = "xmp;thm;aae;pp3;dop;wav";
inline constexpr int kDesignedLeft = 192;
inline constexpr int kDesignedTop = 108;
inline constexpr std::array<int, 3> kDesignedRuleColumns = {88, 69, 242};

// Destination fields: the current target as the user edits it.
struct DestinationFields {
    std::string folder;     // destinationFolder
    std::string partition;  // partitionCount
    std::string head;       // nameHead
    std::string foot;       // nameFoot
    std::string digits;
    std::string counter;
    bool numbering = false;
    std::string folderPattern{};  // dateFolderPattern
};

struct FormValues {
    DestinationFields destination;
    std::string extensionList{kDefaultExtensionList};  // extensions
    // Year, month and day as typed (dateFromYear ... dateFromDay, dateUntilYear ... dateUntilDay).
    std::array<std::string, 3> dateFrom{"0", "0", "0"};
    std::array<std::string, 3> dateUntil{"0", "0", "0"};
    bool dateFromOn = false;
    bool dateUntilOn = false;
    bool delFolder = false;  // deleteEmptyFolders
    bool saveLog = false;
    // Run the job when a card holding a search folder is mounted while the window is open
    // ("CardRun=1" in [Parameter], written only when set).
    bool runOnCardInsert = false;
    // Every copy a run makes is read back from the disk and compared with what was read from the
    // source before the source may go ("VerifyCopies=1" in [Parameter], written only when set).
    bool verifyCopies = false;
    // Keep companions together ("Companions=1" in [Parameter], written only when set), and the
    // sidecar extensions ("SidecarExt=", written only when not the default).
    bool companions = false;
    std::string sidecarExtensions{kDefaultSidecarExtensions};
    int left = kDesignedLeft;
    int top = kDesignedTop;
    int height = 0;  // outer height in whichever layout shows
    std::array<int, 3> ruleColumns = kDesignedRuleColumns;
};

// Target i takes the destination fields' values with the repairs: head and foot cut to 30 bytes,
// folder to kPathCapacity (a text the target holds already stays as it is), partition below 0
// becomes 0, digits outside 1..9 become 6, counter below 0 becomes 0. A folder pattern that
// CheckFolderPattern refuses is not taken: the target keeps the pattern it had.
void StoreTargetFields(JobTables& tables, int i, const DestinationFields& fields);

// The destination fields show target i.
void LoadTargetFields(const JobTables& tables, int i, DestinationFields& fields);

// The destination fields show target shown, which in the extended layout may be another target
// than Target (the destination list loads any target into them). When it is another one, shown
// takes the fields with their repairs and fields then hold Target's own values, so that
// CollectSettings, which stores the fields into Target, gives no target another target's values.
// When shown is Target, or no target, fields stay as they are.
void StoreShownTarget(JobTables& tables, int shown, DestinationFields& fields);

// Puts freshly loaded tables into the controls: position, rule columns, date switches and dates
// (legacy form included), the delete-folder and log boxes, legacy target values, and the current
// target's fields. A Target outside 0..7 becomes 0, a CopyMode outside 0..2 becomes 1 (how such a
// run behaves anyway) and an ExtMode other than 0 becomes 1, so that a button or the layout can
// show each and a save writes what the window would.
void ApplyLoadedValues(JobTables& tables, FormValues& form);

// Copies the controls into the tables. withGeometry false leaves PosX, PosY, AHeight and the column
// widths as they are (the headless runner has no window to take them from).
void CollectSettings(JobTables& tables, FormValues& form, bool withGeometry);

}  // namespace pelkano
