// SPDX-License-Identifier: GPL-3.0-or-later
// Microbenchmarks of the rule evaluation: the wildcard matcher on ordinary and pathological
// patterns, and a realistic rule table decided for one file.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/content/metadata_reader.h"
#include "engine/core/file_facts.h"
#include "engine/rules/rules.h"
#include "engine/rules/wildcard.h"
#include "model/job_tables.h"

namespace {

using namespace pelkano;

void BM_WildcardTypical(benchmark::State& state) {
    const std::string name = "IMG_20240611_123456.jpg";
    for (auto _ : state) {
        benchmark::DoNotOptimize(MatchWildcard("img_????????_*.JPG", name));
        benchmark::DoNotOptimize(MatchWildcard("*.png", name));
    }
}
BENCHMARK(BM_WildcardTypical);

// The pattern that takes exponential time with naive backtracking, on a name of the longest
// length Linux allows. The target is below 10 microseconds.
void BM_WildcardPathological(benchmark::State& state) {
    const std::string name(255, 'a');
    for (auto _ : state) {
        benchmark::DoNotOptimize(MatchWildcard("*a*a*a*a*a*a*a*b", name));
    }
}
BENCHMARK(BM_WildcardPathological);

void BM_WildcardPathologicalMultibyte(benchmark::State& state) {
    std::string name;
    while (name.size() + 3 <= 255) {
        name += "あ";
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(MatchWildcard("*あ*あ*あ*あ*あ*あ*あ*b", name));
    }
}
BENCHMARK(BM_WildcardPathologicalMultibyte);

RuleItem First(int32_t action, int32_t kind, std::string text, uint32_t low = 0,
               uint32_t high = 0) {
    return RuleItem{1, action, kind, low, high, std::move(text)};
}
RuleItem Then(int32_t kind, std::string text, uint32_t low = 0, uint32_t high = 0) {
    return RuleItem{-1, 0, kind, low, high, std::move(text)};
}

// Twenty rules of the kind a user collects over time; all but the last fail on the file's name,
// folder or extension, so nothing needs a system call.
std::vector<RuleItem> RealisticTable() {
    return {
        First(kActionDelete, kKindFileName, "*.tmp"),
        First(kActionTrash, kKindExtension, "bak,old,orig"),
        First(kActionDelete, kKindFolderName, "*/.thumbnails*"),
        First(kActionDelete, kKindFileName, "Thumbs.db"),
        First(kActionIgnore, kKindFileName, "IMG_????.PNG"),
        Then(kKindSize, "", 0, MakeSizeBound(1, 10)),
        First(kActionDelete, kKindPathName, "/home/*/Downloads/*"),
        Then(kKindExtension, "exe,msi"),
        First(kActionFirstTarget + 1, kKindFileName, "Screenshot*"),
        First(kActionFirstTarget + 2, kKindExtension, "raw;cr2;nef;arw;dng"),
        First(kActionFirstTarget + 3, kKindFolderName, "*/WhatsApp*"),
        Then(kKindExtension, "jpg"),
        First(kActionFirstTarget + 4, kKindFileName, "DSC?????.JPG"),
        First(kActionFirstTarget + 5, kKindFileName, "P???????.JPG"),
        First(kActionFirstTarget + 6, kKindExtension, "mp4,mov,avi,mkv"),
        First(kActionFirstTarget + 7, kKindFolderName, "/mnt/*"),
        First(kActionIgnore, kKindFileName, "*.part"),
        First(kActionTrash, kKindFileName, "*~"),
        First(kActionFirstTarget + 8, kKindExtension, "heic,heif"),
        First(kActionDelete, kKindFileName, ".DS_Store"),
        First(kActionFirstTarget + 9, kKindPathName, "*/Camera/*/PXL_*"),
        First(kActionFirstTarget + 10, kKindFileName, "VID_*"),
        First(kActionFirstTarget, kKindExtension, "jpg;jpeg;png;gif"),
        Then(kKindFileName, "IMG_*"),
    };
}

void BM_EvaluateRealisticTable(benchmark::State& state) {
    const std::vector<RunRule> rules = RunRulesOf(RealisticTable());
    MetadataReader probe;
    FileFacts facts;
    const std::string name = "IMG_20240611_123456.jpg";
    const std::string folder = "/home/user/Pictures/Camera/2024/06";
    for (auto _ : state) {
        facts.Reset(-1, name, folder);
        benchmark::DoNotOptimize(EvaluateRules(rules, facts, probe));
    }
}
BENCHMARK(BM_EvaluateRealisticTable);

}  // namespace

BENCHMARK_MAIN();
