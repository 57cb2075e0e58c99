// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/settings_file.h"

#include "platform/fs.h"
#include "platform/text_codec.h"
#include "platform/whole_file.h"

namespace pelkano {

namespace {

// Turns the settings text into the job tables and form fields, and back again. On a load, the
// bytes are read whole, converted if they are not UTF-8, and walked line by line; the last header
// seen decides which small parser gets a line, and ApplyLoadedValues follows once the walk is
// done. On a save, the complete text is built in memory before it goes to disk. The reader and the
// writer share their key names, line layouts and header format only by agreement, so a change to
// one needs the same change in the other. A text longer than its field is held twice, cut for use
// and whole for the next save.
enum class Section { kParameter, kPosition, kStrings, kFolders, kItems, kTarget, kUnknown };

// Splits key=value at the first "=". Returns false when the line has none.
bool SplitKeyValue(std::string_view line, std::string_view& key, std::string_view& value) {
    const std::size_t eq = FindChar(line, '=');
    if (eq == kNoPosition) {
        return false;
    }
    // Neither side is trimmed, and later "=" belong to the value: "Head=a=b" gives the key "Head"
    // and the value "a=b", while "Head =a" gives the key "Head " with its blank, which matches no
    // known key.
    key = line.substr(0, eq);
    value = line.substr(eq + 1);
    return true;
}

// The text of value cut to capacity; written keeps the whole of a value that is longer.
std::string TakeText(std::string_view value, std::size_t capacity, OverlongText& written) {
    const std::string_view cut = CutToCapacity(value, capacity);
    // An empty text is stored when nothing was cut, so a repeated key whose last value fits leaves
    // no whole copy of the earlier, longer one behind.
    written.written = cut.size() < value.size() ? std::string(value) : std::string();
    return std::string(cut);
}

// keys and values are parallel arrays tied to one length N, so the index of the matching name is
// the index of its number. An unknown key changes nothing, and when a key occurs twice in the file
// the later line wins.
template <std::size_t N>
void ParseKeyValue(std::string_view line, const std::array<std::string_view, N>& keys,
                   std::array<int32_t, N>& values) {
    std::string_view key;
    std::string_view value;
    if (!SplitKeyValue(line, key, value)) {
        return;
    }
    for (std::size_t i = 0; i < N; ++i) {
        if (EqualsIgnoreAsciiCase(key, keys[i])) {
            values[i] = ReadNumber(value);
            return;
        }
    }
}

// Changes just the one field the key names; a key that is absent from the section leaves its field
// as the target had it.
void ParseTargetLine(std::string_view line, Target& target) {
    std::string_view key;
    std::string_view value;
    if (!SplitKeyValue(line, key, value)) {
        return;
    }
    if (EqualsIgnoreAsciiCase(key, "Partition")) {
        target.partition = ReadNumber(value);
    } else if (EqualsIgnoreAsciiCase(key, "Numbering")) {
        target.numbering = ReadNumber(value);
    } else if (EqualsIgnoreAsciiCase(key, "Order")) {
        // The file's names differ from the field names here: "Order" holds digits and "Init" holds
        // counter. WriteSettingsText uses the same pair, so renaming either key would orphan the
        // values in existing files.
        target.digits = ReadNumber(value);
    } else if (EqualsIgnoreAsciiCase(key, "Init")) {
        target.counter = ReadNumber(value);
    } else if (EqualsIgnoreAsciiCase(key, "Head")) {
        target.head = TakeText(value, kHeadFootCapacity, target.headWritten);
    } else if (EqualsIgnoreAsciiCase(key, "Foot")) {
        target.foot = TakeText(value, kHeadFootCapacity, target.footWritten);
    } else if (EqualsIgnoreAsciiCase(key, "Folder")) {
        target.folder = TakeText(value, kPathCapacity, target.folderWritten);
    } else if (EqualsIgnoreAsciiCase(key, kFolderPatternKey)) {
        // Kept as written, refused or not, however long: a run names a refused pattern (one too
        // long included) and places nothing there.
        target.folderPattern = std::string(value);
    }
}

// Five numbers separated by "," and the text behind the fifth. A line with fewer separators fills
// the fields it reaches; the others stay 0 and the text empty.
void ParseRuleLine(std::string_view line, RuleItem& item) {
    // Two tables cover the five positions because low and high are unsigned; at each index exactly
    // one of the two holds a pointer, which is how the loop picks the field to fill.
    int32_t* numbers[] = {&item.lead, &item.action, &item.kind, nullptr, nullptr};
    uint32_t* unsignedNumbers[] = {nullptr, nullptr, nullptr, &item.low, &item.high};
    std::string_view rest = line;
    for (int i = 0; i < 5; ++i) {
        // rest can be passed with everything behind it, since ReadNumber stops at the comma. From
        // "1,0,3,-1,0,x" the fourth number is -1, stored in low as 4294967295.
        const int32_t value = ReadNumber(rest);
        if (numbers[i] != nullptr) {
            *numbers[i] = value;
        } else {
            *unsignedNumbers[i] = static_cast<uint32_t>(value);
        }
        const std::size_t comma = FindChar(rest, ',');
        if (comma == kNoPosition) {
            return;
        }
        rest = rest.substr(comma + 1);
    }
    // Whatever follows the fifth comma is text, further commas included: "1,2,3,4,5,a,b" gives
    // "a,b". That is why the text must stay the last field of the line.
    item.text = TakeText(rest, kRuleTextCapacity, item.textWritten);
}

// The window's boxes the original program never had: "run when a card is inserted", "verify
// copies" and "keep companions together". Each is written only when ticked, so that a file that
// never used them keeps its bytes.
struct OptionalBox {
    // Pairs a key with a pointer to its form member, so that the reader and the writer loop over
    // the same table and a new box needs no code in either.
    std::string_view key;
    bool FormValues::*field;
};
constexpr OptionalBox kOptionalBoxes[] = {
    {"CardRun", &FormValues::runOnCardInsert},
    {"VerifyCopies", &FormValues::verifyCopies},
    {"Companions", &FormValues::companions},
};

// The sidecar extensions: written only when not the default.
constexpr std::string_view kSidecarExtKey = "SidecarExt";

// The [Parameter] keys that live in the form rather than in the parameter block.
bool ParseFormParameter(std::string_view line, FormValues& form) {
    std::string_view key;
    std::string_view value;
    if (!SplitKeyValue(line, key, value)) {
        return false;
    }
    for (const OptionalBox& box : kOptionalBoxes) {
        if (EqualsIgnoreAsciiCase(key, box.key)) {
            // An unticked box has no line in the file, so nothing here clears one that is absent:
            // the form passed in decides what a missing key means.
            form.*box.field = ReadNumber(value) != 0;
            return true;
        }
    }
    if (EqualsIgnoreAsciiCase(key, kSidecarExtKey)) {
        // No OverlongText goes with this field, so a save writes the list as it was cut here.
        form.sidecarExtensions = std::string(CutToCapacity(value, kExtensionFilterCapacity));
        return true;
    }
    return false;
}

// Numbers count from 0 without padding, as in "[Target 0]". The reader compares whole lines with
// this text, apart from ASCII case.
std::string TargetHeader(int n) {
    return "[Target " + std::to_string(n) + "]";
}

// Line breaks are dropped, not replaced: "a", CR, LF, "b" becomes "ab". Left in, the rest of the
// value would be read back as a line of its own, perhaps as another key or a header.
std::string WithoutLineBreaks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c != '\r' && c != '\n') {
            out.push_back(c);
        }
    }
    return out;
}

}  // namespace

void ReadSettingsText(std::string_view text, JobTables& tables, FormValues& form) {
    // Lines in front of the first header are read as parameters.
    Section section = Section::kParameter;
    int stringsTaken = 0;
    // Target sections are recognized only in the order 0, 1, 2 and so on. After "[Target 0]" a
    // "[Target 2]" counts as unknown and its lines are passed over, as does a second "[Target 0]";
    // a later "[Target 1]" is still taken.
    int nextTarget = 0;
    int filling = -1;

    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = pos;
        while (end < text.size() && text[end] != '\r' && text[end] != '\n') {
            ++end;
        }
        std::string_view line = text.substr(pos, end - pos);
        // A NUL ends the line's text, as it ends any text a value is read into.
        line = line.substr(0, line.find('\0'));
        if (end < text.size()) {
            // CR LF must count as one break. Taken as two, it would put an empty line behind each
            // real one, and in [Strings] an empty line is a value.
            pos = end +
                  ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
        } else {
            pos = end;
        }

        // The test comes before the section is looked at, so a line starting with "[" ends the
        // open section whichever it is, even when its name is unknown.
        if (!line.empty() && line[0] == '[') {
            // Makes a repeated [Strings] section start at its first field again.
            stringsTaken = 0;
            if (EqualsIgnoreAsciiCase(line, "[Parameter]")) {
                section = Section::kParameter;
            } else if (EqualsIgnoreAsciiCase(line, "[Position]")) {
                section = Section::kPosition;
            } else if (EqualsIgnoreAsciiCase(line, "[Folders]")) {
                section = Section::kFolders;
            } else if (EqualsIgnoreAsciiCase(line, "[Items]")) {
                section = Section::kItems;
            } else if (EqualsIgnoreAsciiCase(line, "[Strings]")) {
                section = Section::kStrings;
            } else if (EqualsIgnoreAsciiCase(line, TargetHeader(nextTarget))) {
                section = Section::kTarget;
                tables.EnsureTarget(nextTarget);
                // Set together with the section, so filling is a valid index whenever a line
                // reaches the kTarget case.
                filling = nextTarget;
                ++nextTarget;
            } else {
                section = Section::kUnknown;
            }
            continue;
        }

        switch (section) {
            case Section::kParameter:
                // The form's keys are tried first; false means that the line was none of them and
                // goes on to the parameter block.
                if (!ParseFormParameter(line, form)) {
                    ParseKeyValue(line, kParameterKeys, tables.parameters);
                }
                break;
            case Section::kPosition:
                ParseKeyValue(line, kPositionKeys, tables.positions);
                break;
            case Section::kFolders:
                // The blank line the writer puts before the next header ends up here and must not
                // become a folder; the check also guards line[0].
                if (!line.empty()) {
                    // The first byte is the flag and the path follows without a separator:
                    // "1/home/a" is the enabled folder "/home/a". A first byte other than "1"
                    // means disabled.
                    tables.AddFolder(line.substr(1), line[0] == '1' ? 1 : 0);
                }
                break;
            case Section::kItems:
                if (!line.empty()) {
                    // The table grows first because ParseRuleLine fills its line in place, through
                    // back().
                    tables.GrowRuleTable(1);
                    ParseRuleLine(line, tables.rules().back());
                }
                break;
            case Section::kStrings:
                // These lines have no keys, only their position counts, so empty ones are not
                // skipped. The writer puts out just the first two; the blank line before [Folders]
                // then arrives as the third and sets an empty folder.
                if (stringsTaken == 0) {
                    form.destination.head = std::string(line);
                } else if (stringsTaken == 1) {
                    form.extensionList = std::string(line);
                } else if (stringsTaken == 2) {
                    form.destination.folder = std::string(line);
                }
                if (stringsTaken < 3) {
                    ++stringsTaken;
                }
                break;
            case Section::kTarget:
                ParseTargetLine(line, tables.targets()[filling]);
                break;
            case Section::kUnknown:
                break;
        }
    }
}

std::string WriteSettingsText(const JobTables& tables, const FormValues& form) {
    std::string out;
    out.reserve(4096);
    auto keyValue = [&out](std::string_view key, int32_t value) {
        out.append(key).append("=").append(FormatNumber(value)).append("\r\n");
    };
    auto keyText = [&out](std::string_view key, std::string_view value) {
        out.append(key).append("=").append(WithoutLineBreaks(value)).append("\r\n");
    };

    out.append("[Parameter]\r\n");
    // Reading matches against the whole of kParameterKeys, so a key at or beyond
    // kWrittenParameterCount would be understood in a file but not written back.
    for (int i = 0; i < kWrittenParameterCount; ++i) {
        keyValue(kParameterKeys[i], tables.parameters[i]);
    }
    for (const OptionalBox& box : kOptionalBoxes) {
        if (form.*box.field) {
            keyValue(box.key, 1);
        }
    }
    if (form.sidecarExtensions != kDefaultSidecarExtensions) {
        keyText(kSidecarExtKey, form.sidecarExtensions);
    }
    out.append("\r\n[Position]\r\n");
    for (int i = 0; i < kPositionCount; ++i) {
        keyValue(kPositionKeys[i], tables.positions[i]);
    }
    out.append("\r\n[Strings]\r\n");
    // The head field shows the current target's head.
    const int current = tables.parameters[kParamTarget];
    std::string_view head = form.destination.head;
    // The target number may come straight from a file and can be any integer, so it is checked
    // before it is used as an index. Outside the table, the form's own head is written.
    if (current >= 0 && current < static_cast<int>(tables.targets().size())) {
        head = tables.targets()[static_cast<std::size_t>(current)].headWritten.ToSave(
            head, kHeadFootCapacity);
    }
    out.append(WithoutLineBreaks(head)).append("\r\n");
    out.append(WithoutLineBreaks(form.extensionList)).append("\r\n");

    out.append("\r\n[Folders]\r\n");
    for (const FolderEntry& f : tables.folders()) {
        // The reader takes exactly one byte as the flag, so enabled has to print as a single
        // digit.
        out.append(FormatNumber(f.enabled)).append(WithoutLineBreaks(f.path)).append("\r\n");
    }
    out.append("\r\n[Items]\r\n");
    for (const RuleItem& r : tables.rules()) {
        out.append(FormatNumber(r.lead)).append(",");
        out.append(FormatNumber(r.action)).append(",");
        out.append(FormatNumber(r.kind)).append(",");
        // Bounds above 2147483647 are written as negative numbers, and ReadNumber with the cast in
        // ParseRuleLine restores them: 4294967295 is written as -1 and read as 4294967295.
        out.append(FormatNumber(static_cast<int32_t>(r.low))).append(",");
        out.append(FormatNumber(static_cast<int32_t>(r.high))).append(",");
        out.append(WithoutLineBreaks(r.textWritten.ToSave(r.text, kRuleTextCapacity)))
            .append("\r\n");
    }
    const auto& targets = tables.targets();
    for (std::size_t i = 0; i < targets.size(); ++i) {
        const Target& t = targets[i];
        // The header number is the index in the table, which gives the unbroken sequence from 0
        // that the reader needs.
        out.append("\r\n").append(TargetHeader(static_cast<int>(i))).append("\r\n");
        keyValue("Partition", t.partition);
        keyValue("Numbering", t.numbering);
        keyValue("Order", t.digits);
        keyValue("Init", t.counter);
        keyText("Head", t.headWritten.ToSave(t.head, kHeadFootCapacity));
        keyText("Foot", t.footWritten.ToSave(t.foot, kHeadFootCapacity));
        keyText("Folder", t.folderWritten.ToSave(t.folder, kPathCapacity));
        // Only where set, so that files of jobs without date folders stay byte for byte the same.
        if (!t.folderPattern.empty()) {
            keyText(kFolderPatternKey, t.folderPattern);
        }
    }
    return out;
}

std::string SettingsPath(const std::string& dir) {
    return platform::JoinPath(dir, kSettingsFileName);
}

LoadStatus LoadSettings(const std::string& dir, JobTables& tables, FormValues& form,
                        std::error_code* error) {
    // The text sets only the keys it names, so without this a missing key, or a missing file,
    // would leave the previous job's numbers in place.
    tables.parameters.fill(0);
    tables.positions.fill(0);
    std::string bytes;
    // Without a folder the name would be taken as a file in the root.
    const std::error_code ec =
        dir.empty() ? std::make_error_code(std::errc::no_such_file_or_directory)
                    : platform::ReadWholeFile(SettingsPath(dir), bytes, kSettingsFileLimit);
    LoadStatus status = LoadStatus::kLoaded;
    if (ec) {
        // An empty dir carries the same error code as an absent file. The extra test keeps it from
        // being reported as kMissing, which would look like a job that simply has no settings yet.
        status = ec == std::errc::no_such_file_or_directory && !dir.empty()
                     ? LoadStatus::kMissing
                     : LoadStatus::kUnreadable;
        // Written on failure only; after a successful load the caller's value is untouched.
        if (error != nullptr) {
            *error = ec;
        }
    } else {
        if (!IsValidUtf8(bytes)) {
            std::string converted;
            // If the conversion fails, the bytes are read as they stand and the status is still
            // kLoaded; the text helpers step over ill-formed bytes one at a time.
            if (platform::ConvertCp932ToUtf8(bytes, converted)) {
                bytes = std::move(converted);
            }
        }
        ReadSettingsText(bytes, tables, form);
    }
    ApplyLoadedValues(tables, form);
    return status;
}

std::string DescribeSettingsError(const std::error_code& error) {
    if (error == std::errc::file_too_large) {
        // Shifting by 20 turns bytes into MiB: 67108864 becomes 64.
        return error.message() + " (a settings file may hold at most " +
               std::to_string(kSettingsFileLimit >> 20) + " MiB)";
    }
    return error.message();
}

std::error_code SaveSettings(const std::string& dir, const JobTables& tables,
                             const FormValues& form) {
    if (dir.empty()) {
        return std::make_error_code(std::errc::no_such_file_or_directory);
    }
    // The text is complete before the file is touched, so building it cannot leave a half-written
    // file.
    return platform::WriteFileAtomically(SettingsPath(dir), WriteSettingsText(tables, form));
}

std::error_code LockJob(const std::string& dir, platform::FileLock& lock) {
    if (dir.empty()) {
        return std::make_error_code(std::errc::no_such_file_or_directory);
    }
    std::string settings;
    // Links are resolved first so that two folders whose settings files link to the same file
    // contend for one lock, as their saves would reach the same file.
    if (auto ec = platform::ResolveLinks(SettingsPath(dir), settings)) {
        return ec;
    }
    return lock.TryLock(settings + ".lock");
}

}  // namespace pelkano
