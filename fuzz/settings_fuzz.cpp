// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzzes the settings file reader. Any bytes must read without a crash, and a file the program
// writes must read back as the tables it was written from: read, write, read again gives the same
// tables, and writing those gives the same bytes. The rule table read must turn into a run's rules
// line for line.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "model/run_rules.h"
#include "model/settings_file.h"
#include "platform/text_codec.h"

namespace {

using namespace pelkano;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "settings round trip: %s differ\n", what);
    std::abort();
}

// The tables as far as the file carries them: the written parameters, positions, folder list, rule
// table and targets (run-time fields and the legacy parameters, read but never written, left out).
void CompareTables(const JobTables& a, const JobTables& b) {
    for (int i = 0; i < kWrittenParameterCount; ++i) {
        if (a.parameters[i] != b.parameters[i]) {
            Fail("parameters");
        }
    }
    if (a.positions != b.positions) {
        Fail("positions");
    }
    if (a.folders().size() != b.folders().size()) {
        Fail("folder counts");
    }
    for (std::size_t i = 0; i < a.folders().size(); ++i) {
        if (a.folders()[i].enabled != b.folders()[i].enabled ||
            a.folders()[i].path != b.folders()[i].path) {
            Fail("folders");
        }
    }
    if (a.rules().size() != b.rules().size()) {
        Fail("rule counts");
    }
    for (std::size_t i = 0; i < a.rules().size(); ++i) {
        const RuleItem& x = a.rules()[i];
        const RuleItem& y = b.rules()[i];
        if (x.lead != y.lead || x.action != y.action || x.kind != y.kind || x.low != y.low ||
            x.high != y.high || x.text != y.text) {
            Fail("rules");
        }
    }
    if (a.targets().size() != b.targets().size()) {
        Fail("target counts");
    }
    for (std::size_t i = 0; i < a.targets().size(); ++i) {
        const Target& x = a.targets()[i];
        const Target& y = b.targets()[i];
        if (x.partition != y.partition || x.numbering != y.numbering || x.digits != y.digits ||
            x.counter != y.counter || x.head != y.head || x.foot != y.foot ||
            x.folder != y.folder) {
            Fail("targets");
        }
    }
}

// A run's rules take every line from the first first line on, in order: each rule begins at a first
// line with its enabled state and action, and each line is one condition, a digest condition
// naming its own line.
void CheckRunRules(const std::vector<RuleItem>& lines) {
    std::size_t line = 0;
    while (line < lines.size() && !lines[line].firstLine()) {
        ++line;
    }
    for (const RunRule& rule : RunRulesOf(lines)) {
        if (line >= lines.size() || rule.enabled != lines[line].enabledFirstLine() ||
            rule.action != lines[line].action || rule.conditions.empty()) {
            Fail("run rules and rule lines");
        }
        for (std::size_t c = 0; c < rule.conditions.size(); ++c, ++line) {
            const auto* digest = std::get_if<DigestCondition>(&rule.conditions[c]);
            if (line >= lines.size() || lines[line].firstLine() != (c == 0) ||
                (digest != nullptr) != (lines[line].kind == kKindDigest) ||
                (digest != nullptr && digest->line != line)) {
                Fail("run rule conditions and rule lines");
            }
        }
    }
    if (line != lines.size()) {
        Fail("run rule line counts");
    }
}

// What loading and then saving does, without the file: read, put into the controls, collect back,
// write.
void Load(std::string_view text, JobTables& tables, FormValues& form) {
    tables.parameters.fill(0);
    tables.positions.fill(0);
    ReadSettingsText(text, tables, form);
}

std::string CollectAndWrite(JobTables& tables, FormValues& form) {
    ApplyLoadedValues(tables, form);
    CollectSettings(tables, form, false);
    return WriteSettingsText(tables, form);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);

    // The conversion of older files must take any bytes.
    std::string converted;
    if (!IsValidUtf8(input) && platform::ConvertCp932ToUtf8(input, converted)) {
        if (!IsValidUtf8(converted)) {
            Fail("converted text is not UTF-8, so texts");
        }
    }

    JobTables first;
    FormValues firstForm;
    Load(input, first, firstForm);
    CheckRunRules(first.rules());
    const std::string written = CollectAndWrite(first, firstForm);

    // A date before the year 32 packs below 0x200000, where the older packing lives; the file has
    // no other mark of its form, so such a date cannot come back as written. Nobody files photos
    // by such dates; these inputs are passed over.
    const int32_t date0 = first.parameters[kParamDate0];
    const int32_t formKey = date0 != 0 ? date0 : first.parameters[kParamDate1];
    if (formKey != 0 && formKey < 0x200000) {
        return 0;
    }

    // The two "[Strings]" lines carry the prefix and the extension list bare; one that begins with
    // "[" reads back as a section header, and the format has no escape for it. Left to the lead as
    // a format decision; such inputs are passed over here so that other faults still show.
    if (firstForm.destination.head.starts_with('[') || firstForm.extensionList.starts_with('[')) {
        return 0;
    }

    JobTables second;
    FormValues secondForm;
    Load(written, second, secondForm);
    CompareTables(first, second);
    const std::string rewritten = CollectAndWrite(second, secondForm);
    if (written != rewritten) {
        std::size_t at = 0;
        while (at < written.size() && at < rewritten.size() && written[at] == rewritten[at]) {
            ++at;
        }
        const std::size_t from = at > 60 ? at - 60 : 0;
        std::fprintf(stderr, "first write: ...%s\nsecond write: ...%s\n",
                     written.substr(from, 120).c_str(), rewritten.substr(from, 120).c_str());
        Fail("written bytes");
    }
    return 0;
}
