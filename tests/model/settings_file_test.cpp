// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/settings_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

#include "model/folder_pattern.h"
#include "model/run_options.h"
#include "platform/process.h"
#include "platform/sys_calls.h"
#include "tests/support/temp_dir.h"

namespace pelkano {
namespace {

// Checks the settings file first as text and then on disk. The text tests pass a string through
// Load into tables and form, and back through CollectSettings and WriteSettingsText, often
// comparing byte for byte. Loaded keeps tables and form together because they overlap: the form
// shows the current target's fields, so a test that changes one side has to bring the other into
// line before writing. The later tests use LoadSettings, SaveSettings and LockJob in a temporary
// folder, and some replace system calls to make a step fail or to record it.
struct Loaded {
    JobTables tables;
    FormValues form;
};

// Reads a settings text and applies it, as the program's start does.
void Load(std::string_view text, Loaded& out) {
    // Clearing both arrays makes a key that the text lacks read as 0, whatever a new JobTables
    // holds.
    out.tables.parameters.fill(0);
    out.tables.positions.fill(0);
    ReadSettingsText(text, out.tables, out.form);
    // Has to follow the read, since it works on the values just parsed.
    ApplyLoadedValues(out.tables, out.form);
}

// Expects bare \n line ends; a \r in the input is passed through, so \r\n would become \r\r\n.
std::string Crlf(std::string_view lf) {
    std::string out;
    for (char c : lf) {
        if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

// The file the program writes for one search folder, one rule, target 0 set up for numbering and
// the window in the extended layout at its designed place; the other seven targets follow empty.
std::string ExampleFile() {
    // Adjacent literals join before Crlf sees them, so a break such as "DelFolder=" "0\n" falls
    // inside one line of the file.
    std::string text = Crlf(
        "[Parameter]\nTarget=0\nswDate0=0\nDate0=0\nswDate1=0\nDate1=0\nCopyMode=1\nDelFolder="
        "0\nExtMode=1\n"
        "\n[Position]\nPosX=192\nPosY=108\nAPosX=0\nAPosY=0\nAHeight=420\nAWidth=0\nColum1="
        "88\nColum2=69\n"
        "Colum3=242\n"
        "\n[Strings]\nIMG\njpg;jpeg;jpe;png;gif;bmp\n"
        "\n[Folders]\n1/photo\n"
        "\n[Items]\n1,3,3,0,0,jpg;png\n"
        "\n[Target "
        "0]\nPartition=100\nNumbering=1\nOrder=6\nInit=1\nHead=IMG\nFoot=\nFolder=/sorted\n");
    for (int i = 1; i < 8; ++i) {
        text += Crlf("\n[Target " + std::to_string(i) +
                     "]\nPartition=0\nNumbering=0\nOrder=0\nInit=0\nHead=\nFoot=\nFolder=\n");
    }
    return text;
}

TEST(SettingsFile, SavesTheExampleByteForByteAndReadsItBack) {
    Loaded a;
    Load(ExampleFile(), a);
    // The form's height is set from the loaded AHeight, 420, so that the collecting call with true
    // has the height the file came with.
    a.form.height = a.tables.positions[kAHeight];
    CollectSettings(a.tables, a.form, true);
    EXPECT_EQ(WriteSettingsText(a.tables, a.form), ExampleFile());

    EXPECT_EQ(a.tables.parameters[kParamExtMode], 1);
    ASSERT_EQ(a.tables.folders().size(), 1u);
    EXPECT_EQ(a.tables.folders()[0].path, "/photo");
    ASSERT_EQ(a.tables.rules().size(), 1u);
    EXPECT_EQ(a.tables.rules()[0].text, "jpg;png");
    // Target=0 makes target 0 the current one, so its Folder, and its Order as the text "6",
    // appear in the form.
    EXPECT_EQ(a.form.destination.folder, "/sorted");
    EXPECT_EQ(a.form.destination.digits, "6");
}

// A pattern of 4 206 bytes whose first 4 095 end in "/".
std::string OverlongPattern() {
    std::string pattern;
    // Each round adds 9 bytes: 466 * 9 + 12 = 4206. Since 455 * 9 = 4095, a cut at 4095 bytes
    // would leave whole folder names and drop the date fields, a pattern that looks usable but
    // means something else.
    for (int i = 0; i < 466; ++i) {
        pattern += "abcdefgh/";
    }
    return pattern + "xyz{MM}-{DD}";
}

// Each case puts an overlong value into the example and writes twice: first untouched, where the
// long text must come back whole although a shortened value may be in use, then after a change,
// where the new value must replace it.
TEST(SettingsFile, ValuesLongerThanTheProgramTakesAreKeptAsWrittenUntilChanged) {
    const std::string pattern = OverlongPattern();
    ASSERT_EQ(pattern.size(), 4206u);
    const std::string folder = "/" + std::string(4200, 'd');
    struct Case {
        const char* what;
        std::string line;      // in the example file
        std::string longLine;  // in its place
        // Returns a reference, so that one function serves both to check the value and to
        // overwrite it.
        std::function<std::string&(Loaded&)> value;
        std::string inUse;        // the value the program works with
        std::string changedLine;  // what a save writes once the value is "x"
    };
    // Without the stated return type the lambda would return a copy, and a change made through it
    // would be lost.
    const auto target0 = [](Loaded& l) -> Target& { return l.tables.targets()[0]; };
    // The foot is one byte over the 31 that are kept. Its search text runs into the next line
    // because "Foot=" with nothing behind it occurs in all eight targets.
    const Case cases[] = {
        // The current target's head is in [Strings] too.
        {"a head", "IMG\r\n", std::string(40, 'h') + "\r\n",
         [&](Loaded& l) -> std::string& { return target0(l).head; }, std::string(31, 'h'), "x\r\n"},
        {"a foot", "Foot=\r\nFolder=/sorted", "Foot=" + std::string(32, 'f') + "\r\nFolder=/sorted",
         [&](Loaded& l) -> std::string& { return target0(l).foot; }, std::string(31, 'f'),
         "Foot=x\r\nFolder=/sorted"},
        {"a destination folder", "Folder=/sorted\r\n", "Folder=" + folder + "\r\n",
         [&](Loaded& l) -> std::string& { return target0(l).folder; },
         folder.substr(0, kPathCapacity), "Folder=x\r\n"},
        // Not cut: a run refuses it as too long rather than as the pattern a cut would make.
        {"a folder pattern", "Folder=/sorted\r\n",
         "Folder=/sorted\r\nFolderPattern=" + pattern + "\r\n",
         [&](Loaded& l) -> std::string& { return target0(l).folderPattern; }, pattern,
         "Folder=/sorted\r\nFolderPattern=x\r\n"},
        {"a rule text", "1,3,3,0,0,jpg;png\r\n", "1,3,3,0,0," + std::string(300, 'r') + "\r\n",
         [](Loaded& l) -> std::string& { return l.tables.rules()[0].text; },
         std::string(kRuleTextCapacity, 'r'), "1,3,3,0,0,x\r\n"},
    };
    // text with every line replaced by another.
    const auto replaced = [](std::string text, const std::string& line, const std::string& by) {
        // The search goes on behind the inserted text. The folder pattern's replacement begins
        // with the very line searched for, so starting again at the same place would never end.
        for (std::size_t at = text.find(line); at != std::string::npos;
             at = text.find(line, at + by.size())) {
            text.replace(at, line.size(), by);
        }
        return text;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = replaced(ExampleFile(), c.line, c.longLine);
        // Guards against a search text that no longer occurs in the example, which would leave the
        // case testing nothing.
        ASSERT_NE(text, ExampleFile());
        Loaded a;
        Load(text, a);
        EXPECT_EQ(c.value(a), c.inUse);
        // Only the folder pattern case holds the overlong pattern here; in the other cases target
        // 0 has an empty pattern, which is no problem.
        EXPECT_EQ(CheckFolderPattern(target0(a).folderPattern), c.value(a) == pattern
                                                                    ? FolderPatternProblem::kTooLong
                                                                    : FolderPatternProblem::kNone);
        // Saved as a run saves, the file keeps its bytes.
        CollectSettings(a.tables, a.form, false);
        EXPECT_EQ(WriteSettingsText(a.tables, a.form), text);
        // A value changed is written as it now is.
        c.value(a) = "x";
        // The form holds its own copy of the current target's fields, so a direct change to target
        // 0 is copied there before writing.
        LoadTargetFields(a.tables, 0, a.form.destination);
        EXPECT_EQ(WriteSettingsText(a.tables, a.form), replaced(text, c.longLine, c.changedLine));
    }
}

TEST(SettingsFile, TheCardRunBoxIsWrittenOnlyWhenTicked) {
    const std::string parameters = "ExtMode=1\r\n";
    std::string ticked = ExampleFile();
    // The optional keys are expected right behind the ExtMode line, so the test inserts them
    // there.
    ticked.insert(ticked.find(parameters) + parameters.size(), "CardRun=1\r\n");
    struct Case {
        const char* name;
        std::string text;
        bool expected;
        std::string written;
    };
    std::string zero = ticked;
    // Replaces the 9 characters of "CardRun=1"; the lower-case key also shows that keys are
    // matched without case.
    zero.replace(zero.find("CardRun=1"), 9, "cardrun=0");
    const Case cases[] = {
        {"never used: the file keeps its bytes", ExampleFile(), false, ExampleFile()},
        {"ticked", ticked, true, ticked},
        {"unticked by hand: the line goes", zero, false, ExampleFile()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Loaded a;
        Load(c.text, a);
        EXPECT_EQ(a.form.runOnCardInsert, c.expected);
        a.form.height = a.tables.positions[kAHeight];
        CollectSettings(a.tables, a.form, true);
        EXPECT_EQ(WriteSettingsText(a.tables, a.form), c.written);
    }
}

TEST(SettingsFile, TheVerifyCopiesBoxIsWrittenOnlyWhenTickedAndReachesTheRun) {
    const std::string parameters = "ExtMode=1\r\n";
    auto with = [&parameters](std::string lines) {
        std::string text = ExampleFile();
        text.insert(text.find(parameters) + parameters.size(), lines);
        return text;
    };
    struct Case {
        const char* name;
        std::string text;
        bool verify;
        bool cardRun;
        std::string written;
    };
    // The third case gives the keys in the other order and in lower case: the writer uses its own
    // order and spelling, CardRun before VerifyCopies.
    const Case cases[] = {
        {"never used: the file keeps its bytes", ExampleFile(), false, false, ExampleFile()},
        {"ticked", with("VerifyCopies=1\r\n"), true, false, with("VerifyCopies=1\r\n")},
        {"any case, beside the card box", with("verifycopies=1\r\nCardRun=1\r\n"), true, true,
         with("CardRun=1\r\nVerifyCopies=1\r\n")},
        {"unticked by hand: the line goes", with("VerifyCopies=0\r\n"), false, false,
         ExampleFile()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Loaded a;
        Load(c.text, a);
        EXPECT_EQ(a.form.verifyCopies, c.verify);
        EXPECT_EQ(a.form.runOnCardInsert, c.cardRun);
        a.form.height = a.tables.positions[kAHeight];
        // PrepareRun brings the form into the tables itself, so no CollectSettings call comes
        // before the write here.
        EXPECT_EQ(PrepareRun(a.tables, a.form, true).verifyCopies, c.verify);
        EXPECT_EQ(WriteSettingsText(a.tables, a.form), c.written);
    }
}

// The two keys are left out independently: Companions when it is off, SidecarExt when the list
// equals the default. An empty list differs from the default and means no sidecars, so its line
// has to stay, or the next load would bring the default back.
TEST(SettingsFile, CompanionKeysAreWrittenOnlyWhenNotTheDefault) {
    const std::string parameters = "ExtMode=1\r\n";
    auto with = [&](std::string_view lines) {
        std::string text = ExampleFile();
        text.insert(text.find(parameters) + parameters.size(), lines);
        return text;
    };
    struct Case {
        const char* name;
        std::string text;
        bool companions;
        std::string sidecars;
        std::string written;
    };
    const Case cases[] = {
        {"never used: the file keeps its bytes", ExampleFile(), false,
         std::string(kDefaultSidecarExtensions), ExampleFile()},
        {"ticked", with("Companions=1\r\n"), true, std::string(kDefaultSidecarExtensions),
         with("Companions=1\r\n")},
        {"a list of its own", with("Companions=1\r\nSidecarExt=xmp;dop\r\n"), true, "xmp;dop",
         with("Companions=1\r\nSidecarExt=xmp;dop\r\n")},
        {"the default list written by hand, unticked: both lines go",
         with("companions=0\r\nsidecarext=xmp;thm;aae;pp3;dop;wav\r\n"), false,
         std::string(kDefaultSidecarExtensions), ExampleFile()},
        {"an empty list: no sidecars, kept", with("SidecarExt=\r\n"), false, "",
         with("SidecarExt=\r\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Loaded a;
        Load(c.text, a);
        EXPECT_EQ(a.form.companions, c.companions);
        EXPECT_EQ(a.form.sidecarExtensions, c.sidecars);
        a.form.height = a.tables.positions[kAHeight];
        CollectSettings(a.tables, a.form, true);
        EXPECT_EQ(WriteSettingsText(a.tables, a.form), c.written);
        // Both values reach the run as they are, even a list whose box is not ticked.
        const RunOptions options = PrepareRun(a.tables, a.form, true);
        EXPECT_EQ(options.companions, c.companions);
        EXPECT_EQ(options.sidecarExtensions, c.sidecars);
    }
}

TEST(SettingsFile, RoundTripKeepsTablesTwelveTargetsAndNegativeSizeBounds) {
    Loaded a;
    // The values stand in the order of the file's keys: Target 3, the from switch and date, the
    // until switch and date, CopyMode 2, DelFolder 1, ExtMode 0.
    a.tables.parameters = {3,
                           1,
                           static_cast<int32_t>(PackDate(2004, 1, 1)),
                           1,
                           static_cast<int32_t>(PackDate(2005, 1, 1)),
                           2,
                           1,
                           0,
                           0,
                           0,
                           0,
                           0,
                           0};
    a.tables.positions = {10, 20, 30, 40, 500, 7, 90, 80, 300};
    a.tables.AddFolder("/cards/写真", 1);
    a.tables.AddFolder("/downloads", 0);
    a.tables.GrowRuleTable(2);
    // Unit 3 in the top two bits and count 5 make 3221225477, which the file holds as a signed
    // number: 3221225477 - 4294967296 = -1073741819.
    a.tables.rules()[0] = RuleItem{1, 14, kKindSize, MakeSizeBound(3, 5), 0, "5 GB以上"};
    // The comma and the "=" belong to the text: only the first five commas of an item line
    // separate fields.
    a.tables.rules()[1] = RuleItem{-1, 0, kKindFileName, 0, 0, "*.jpg,x=y"};
    // Index 11 needs twelve targets, four more than the eight that are there without it.
    a.tables.EnsureTarget(11);
    for (int i = 0; i < 12; ++i) {
        Target& t = a.tables.targets()[i];
        t = Target{
            i, i % 2, 1 + i % 9, 1000 * i, "h" + std::to_string(i), "f", "/t/" + std::to_string(i)};
    }
    // Target 3 is the current one in the parameters, so the form has to show that target's fields
    // before the write.
    LoadTargetFields(a.tables, 3, a.form.destination);
    a.form.extensionList = "jpg;raw";
    a.form.dateFrom = ShowDateFields(PackDate(2004, 1, 1));
    a.form.dateUntil = ShowDateFields(PackDate(2005, 1, 1));
    a.form.dateFromOn = a.form.dateUntilOn = a.form.delFolder = true;
    const std::string first = WriteSettingsText(a.tables, a.form);
    // The line ends on both sides pin the whole line, not just a part of it.
    EXPECT_NE(first.find("\r\n1,14,4,-1073741819,0,5 GB以上\r\n"), std::string::npos);

    Loaded b;
    Load(first, b);
    EXPECT_EQ(b.tables.targets().size(), 12u);
    EXPECT_EQ(b.tables.targetCapacity(), 16);
    EXPECT_EQ(b.tables.rules()[0].low, MakeSizeBound(3, 5));
    EXPECT_EQ(b.tables.rules()[1].text, "*.jpg,x=y");
    EXPECT_EQ(b.tables.folders()[0].path, "/cards/写真");
    EXPECT_EQ(b.tables.folders()[1].enabled, 0);
    // Compares only the parameters that have a key in the file; the array has further entries
    // behind them.
    for (int i = 0; i < kWrittenParameterCount; ++i) {
        EXPECT_EQ(b.tables.parameters[i], a.tables.parameters[i]) << kParameterKeys[i];
    }
    EXPECT_EQ(b.tables.positions, a.tables.positions);
    EXPECT_EQ(b.form.extensionList, "jpg;raw");
    // With false no height is set on the form first, and the positions still have to come out as
    // they were loaded.
    CollectSettings(b.tables, b.form, false);
    EXPECT_EQ(WriteSettingsText(b.tables, b.form), first);
}

TEST(SettingsFile, AFolderPatternIsWrittenInItsTargetOnlyWhereSetAndReadBackAsWritten) {
    Loaded a;
    Load(ExampleFile(), a);
    a.tables.targets()[1].folderPattern = "{YYYY}/{YYYY}-{MM}-{DD}";
    // A refused pattern is kept as the file holds it, so that a run can name it.
    a.tables.targets()[3].folderPattern = "{YYYY}/../..";
    a.form.height = a.tables.positions[kAHeight];
    CollectSettings(a.tables, a.form, true);
    const std::string text = WriteSettingsText(a.tables, a.form);
    std::string expected = ExampleFile();
    const std::string folder1 =
        "[Target 1]\r\nPartition=0\r\nNumbering=0\r\nOrder=0\r\nInit=0\r\n"
        "Head=\r\nFoot=\r\nFolder=\r\n";
    const std::string folder3 =
        "[Target 3]\r\nPartition=0\r\nNumbering=0\r\nOrder=0\r\nInit=0\r\n"
        "Head=\r\nFoot=\r\nFolder=\r\n";
    // Each place is found by the section's header and full body, so the first insertion can't
    // mislead the second search.
    expected.insert(expected.find(folder1) + folder1.size(),
                    "FolderPattern={YYYY}/{YYYY}-{MM}-{DD}\r\n");
    expected.insert(expected.find(folder3) + folder3.size(), "FolderPattern={YYYY}/../..\r\n");
    EXPECT_EQ(text, expected);

    Loaded b;
    Load(text, b);
    // A target without the line reads as an empty pattern, which is also why nothing is written
    // for it.
    EXPECT_EQ(b.tables.targets()[0].folderPattern, "");
    EXPECT_EQ(b.tables.targets()[1].folderPattern, "{YYYY}/{YYYY}-{MM}-{DD}");
    EXPECT_EQ(b.tables.targets()[3].folderPattern, "{YYYY}/../..");
    CollectSettings(b.tables, b.form, false);
    EXPECT_EQ(WriteSettingsText(b.tables, b.form), text);
}

TEST(SettingsFile, ACaptureDateConditionKeepsItsPackedDates) {
    Loaded a;
    std::string text = ExampleFile();
    // A packed date is year * 65536 + month * 256 + day: 2022 * 65536 + 8 * 256 + 1 = 132515841,
    // and month 11 with day 9 gives 132516617.
    const std::string rule = "1,3,10,132515841,132516617,2022年8月1日から 2022年11月9日まで\r\n";
    // The 19 replaced bytes are the example's whole item line with its \r\n.
    text.replace(text.find("1,3,3,0,0,jpg;png\r\n"), 19, rule);
    Load(text, a);
    ASSERT_EQ(a.tables.rules().size(), 1u);
    EXPECT_EQ(a.tables.rules()[0].kind, kKindCaptured);
    EXPECT_EQ(a.tables.rules()[0].low, PackDate(2022, 8, 1));
    EXPECT_EQ(a.tables.rules()[0].high, PackDate(2022, 11, 9));
    a.form.height = a.tables.positions[kAHeight];
    CollectSettings(a.tables, a.form, true);
    EXPECT_EQ(WriteSettingsText(a.tables, a.form), text);
}

// A target section counts only when its number is the next one due, so [Target 1] is ignored
// before [Target 0] and accepted after it. Keys ignore case, but a blank before "=" makes "Foot "
// an unknown key. A line splits at its first "=", which leaves "A=B" as the head.
TEST(SettingsFile, SectionsMatchWholeLinesWithoutCaseAndTargetsOnlyInTurn) {
    Loaded a;
    Load(Crlf("CopyMode=2\n"  // before any header: a "[Parameter]" line
              "[position]\nPosX=5\n"
              "[Parameter] \nDelFolder=1\n"  // a blank behind: unrecognised, its lines ignored
              "[Target 1]\nFolder=/early\n"  // out of turn: ignored
              "[Target 0]\nfolder=/zero\nHead=A=B\nFoot =x\nInit\n"
              "[Target 0]\nFolder=/again\n"  // repeated: ignored
              "[Target 1]\nFolder=/one\n"),
         a);
    EXPECT_EQ(a.tables.parameters[kParamCopyMode], 2);
    EXPECT_EQ(a.tables.positions[kPosX], 5);
    EXPECT_EQ(a.tables.parameters[kParamDelFolder], 0);
    EXPECT_EQ(a.tables.targets()[0].folder, "/zero");
    EXPECT_EQ(a.tables.targets()[0].head, "A=B");
    EXPECT_EQ(a.tables.targets()[0].foot, "");
    EXPECT_EQ(a.tables.targets()[1].folder, "/one");
    // Two sections were accepted, yet there are never fewer than the eight targets a JobTables
    // starts with.
    EXPECT_EQ(a.tables.targets().size(), 8u);
}

TEST(SettingsFile, LinesMayEndInCrLfLfOrCrAndTheLastNeedsNoEnd) {
    // The first two texts stop without a line end, so their last Folder line counts only if the
    // reader takes the rest of the text as a line.
    const std::string bodies[] = {
        "[Folders]\r\n1/a\r\n0/b\r\n[Target 0]\r\nFolder=/dst",
        "[Folders]\n1/a\n0/b\n[Target 0]\nFolder=/dst",
        "[Folders]\r1/a\r0/b\r[Target 0]\rFolder=/dst\r",
    };
    for (const auto& body : bodies) {
        SCOPED_TRACE(body);
        Loaded a;
        Load(body, a);
        ASSERT_EQ(a.tables.folders().size(), 2u);
        EXPECT_EQ(a.tables.folders()[1].path, "/b");
        EXPECT_EQ(a.tables.targets()[0].folder, "/dst");
    }
}

TEST(SettingsFile, FolderAndItemLines) {
    Loaded a;
    // On a folder line the first character is the tick and the rest is the path; "x" is not "1",
    // so /d/b is unticked. A path that comes again updates its entry instead of adding one. Empty
    // lines add neither a folder nor a rule.
    Load(Crlf("[Folders]\n0/c/a\nx/d/b\n\n1/c/a\n"
              "[Items]\n1,3,0,0,0,*.jpg,x\n\n-1,0,4,100,-2\n2,7\n"),
         a);
    ASSERT_EQ(a.tables.folders().size(), 2u);
    EXPECT_EQ(a.tables.folders()[0].enabled, 1);  // ticked by the later line
    EXPECT_EQ(a.tables.folders()[1].enabled, 0);
    EXPECT_EQ(a.tables.folders()[1].path, "/d/b");
    ASSERT_EQ(a.tables.rules().size(), 3u);
    EXPECT_EQ(a.tables.rules()[0].text, "*.jpg,x");
    // Fewer than five separators: the fields reached are filled, the rest stay empty.
    EXPECT_EQ(a.tables.rules()[1].high, 0xFFFFFFFEu);
    EXPECT_EQ(a.tables.rules()[1].text, "");
    EXPECT_EQ(a.tables.rules()[2].lead, 2);
    EXPECT_EQ(a.tables.rules()[2].action, 7);
    EXPECT_EQ(a.tables.rules()[2].kind, 0);
}

// The lines of [Strings] count by position: prefix, extension list, folder, with a fourth ignored.
// The prefix and the folder don't last, because the current target's own Head and Folder take
// their place in the form; the extension list has no such second source.
TEST(SettingsFile, StringsLinesFillPrefixExtensionsAndFolderUntilTheTargetIsShown) {
    Loaded a;
    Load(Crlf("[Strings]\nPFX\n\nignored-folder\nfourth\n[Target 0]\nHead=IMG\nFolder=/dst\n"), a);
    EXPECT_EQ(a.form.extensionList, "");  // an empty line counts as a line
    EXPECT_EQ(a.form.destination.head, "IMG");
    EXPECT_EQ(a.form.destination.folder, "/dst");

    Loaded b;
    Load(Crlf("[Strings]\n[Parameter]\n"), b);  // a line that begins with "[" is a header
    EXPECT_EQ(b.form.extensionList, std::string(kDefaultExtensionList));
}

TEST(SettingsFile, LegacyDatesAreShownAndSavedInTheCurrentForm) {
    Loaded a;
    // These are dates in the older form, year * 512 + month * 32 + day: 2000 * 512 + 32 + 1 =
    // 1024033 and 2004 * 512 + 12 * 32 + 31 = 1026463.
    Load(Crlf("[Parameter]\nDate0=1024033\nDate1=1026463\n"), a);
    EXPECT_EQ(a.form.dateFrom, (std::array<std::string, 3>{"2000", "1", "1"}));
    EXPECT_EQ(a.form.dateUntil, (std::array<std::string, 3>{"2004", "12", "31"}));
    // Collecting packs the shown fields again, which is what moves an older date to the current
    // form.
    CollectSettings(a.tables, a.form, false);
    EXPECT_EQ(a.tables.parameters[kParamDate0], static_cast<int32_t>(PackDate(2000, 1, 1)));
    EXPECT_EQ(a.tables.parameters[kParamDate1], static_cast<int32_t>(PackDate(2004, 12, 31)));

    // Date0 alone decides the form of both.
    Loaded b;
    Load(Crlf("[Parameter]\nDate0=" + std::to_string(PackDate(2004, 2, 1)) + "\nDate1=1026463\n"),
         b);
    // Read in the current form, 1026463 is 15 * 65536 + 169 * 256 + 159, hence these odd fields.
    EXPECT_EQ(b.form.dateUntil, (std::array<std::string, 3>{"15", "169", "159"}));

    // Without a from date, Date1 shows its own form: an until date saved alone comes back as saved,
    // and an older file's until date still reads in the older form.
    const struct {
        int32_t date1;
        std::array<std::string, 3> shown;
    } untilOnly[] = {
        {static_cast<int32_t>(PackDate(2024, 5, 1)), {"2024", "5", "1"}},
        {1026463, {"2004", "12", "31"}},
    };
    // Goes through load, collect, write and load once more, because a date that changes its
    // meaning would show only on the second load.
    for (const auto& c : untilOnly) {
        SCOPED_TRACE(c.date1);
        Loaded d;
        Load(Crlf("[Parameter]\nswDate1=1\nDate0=0\nDate1=" + std::to_string(c.date1) + "\n"), d);
        EXPECT_EQ(d.form.dateUntil, c.shown);
        CollectSettings(d.tables, d.form, false);
        Loaded again;
        Load(WriteSettingsText(d.tables, d.form), again);
        EXPECT_EQ(again.form.dateUntil, c.shown);
    }
}

TEST(SettingsFile, LegacyTargetValuesAndSaveLogAreReadButNeverWritten) {
    Loaded a;
    // Partition, Numbering and nInit under [Parameter] are older keys for the target that Target
    // names. Nonzero ones win over that target's own section, so 50 replaces 10 and 77 replaces 5,
    // while Numbering=0 changes nothing.
    Load(Crlf("[Parameter]\nTarget=3\nPartition=50\nNumbering=0\nSaveLog=1\nnInit=77\n"
              "[Target 0]\n[Target 1]\n[Target 2]\n[Target 3]\nPartition=10\nNumbering=1\nOrder=4\n"
              "Init=5\nFoot=F\nFolder=/three\n"),
         a);
    const Target& t = a.tables.targets()[3];
    EXPECT_EQ(t.partition, 50);
    EXPECT_EQ(t.numbering, 1);  // Numbering=0 leaves it alone
    EXPECT_EQ(t.counter, 77);
    EXPECT_EQ(t.foot, "F");
    EXPECT_TRUE(a.form.saveLog);
    EXPECT_EQ(a.form.destination.folder, "/three");
    const std::string saved = WriteSettingsText(a.tables, a.form);
    EXPECT_EQ(saved.find("SaveLog"), std::string::npos);
    EXPECT_EQ(saved.find("nInit"), std::string::npos);
    const std::size_t section = saved.find("[Target 3]\r\n");
    ASSERT_NE(section, std::string::npos);
    // The literal is exactly 48 bytes long; the count has to change with it.
    EXPECT_EQ(
        saved.compare(section, 48, "[Target 3]\r\nPartition=50\r\nNumbering=1\r\nOrder=4\r\n"), 0);
}

TEST(SettingsFile, ValuesWithoutAButtonAreRepairedToOnesThatHaveOne) {
    Loaded a;
    // Target 9 does not exist among the eight targets, and neither 7 nor 5 is a choice of its
    // setting, so each is replaced while loading.
    Load(Crlf("[Parameter]\nTarget=9\nCopyMode=7\nExtMode=5\n"), a);
    EXPECT_EQ(a.tables.parameters[kParamTarget], 0);
    EXPECT_EQ(a.tables.parameters[kParamCopyMode], kCopyModeCopy);
    EXPECT_EQ(a.tables.parameters[kParamExtMode], 1);  // what the layout switch saves
}

TEST(SettingsFile, ANulByteEndsTheTextOfItsLine) {
    using namespace std::string_literals;
    Loaded a;
    // The s suffix makes a std::string of the literal's full length; a plain literal would end at
    // its first NUL when turned into a string_view.
    Load(
        "[Parameter]\r\nTarget=3\0\r\nCopy\0Mode=0\r\n"
        "[Strings]\r\nP\0FX\r\njpg\0;txt\r\n"
        "[Folders]\r\n1/src\0/x\r\n\0\r\n"
        "[Items]\r\n1,3,3,0,0,jpg\0;png\r\n"
        "[Target 0]\r\nHead=IM\0G\r\nFoot=\0x\r\nFolder=/dst\0.jpg\r\n"
        "[Target 1]\0\r\nInit=7\r\n"s,
        a);
    EXPECT_EQ(a.tables.parameters[kParamTarget], 3);
    EXPECT_EQ(a.tables.parameters[kParamCopyMode], kCopyModeMove);  // "Copy" is no key
    EXPECT_EQ(a.form.extensionList, "jpg");
    ASSERT_EQ(a.tables.folders().size(), 1u);  // the line that starts with NUL is empty
    EXPECT_EQ(a.tables.folders()[0].path, "/src");
    ASSERT_EQ(a.tables.rules().size(), 1u);
    EXPECT_EQ(a.tables.rules()[0].text, "jpg");
    const Target& t = a.tables.targets()[0];
    EXPECT_EQ(t.head, "IM");
    EXPECT_EQ(t.foot, "");
    EXPECT_EQ(t.folder, "/dst");
    EXPECT_EQ(a.tables.targets()[1].counter, 7);  // the header before the NUL still counts
    EXPECT_EQ(WriteSettingsText(a.tables, a.form).find('\0'), std::string::npos);
}

TEST(SettingsFile, ASettingsFileOverTheLimitIsRefusedUnread) {
    struct Case {
        const char* name;
        std::function<void(const testing::TempDir&)> make;
    };
    const Case cases[] = {
        {"a file one byte over the limit",
         [](const testing::TempDir& d) {
             d.Write("Pelkano.ini", "[Parameter]\r\nTarget=3\r\n");
             // Extending the file with truncate gives it the size without writing the data. A
             // failing ASSERT here leaves only the lambda, not the test.
             ASSERT_EQ(::truncate((d / "Pelkano.ini").c_str(),
                                  static_cast<off_t>(kSettingsFileLimit) + 1),
                       0);
         }},
        {"a link to a device without end",
         [](const testing::TempDir& d) {
             // A device reports no useful size and its data never ends, so the limit has to hold
             // while reading as well, not just against the file's size.
             ASSERT_EQ(::symlink("/dev/zero", (d / "Pelkano.ini").c_str()), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir dir;
        c.make(dir);
        JobTables tables;
        FormValues form;
        std::error_code error;
        EXPECT_EQ(LoadSettings(dir.path(), tables, form, &error), LoadStatus::kUnreadable);
        EXPECT_EQ(error, std::errc::file_too_large);
        EXPECT_NE(DescribeSettingsError(error).find("64 MiB"), std::string::npos);
        // The first case has Target=3 in its opening bytes; the 0 shows that nothing of it was
        // applied.
        EXPECT_EQ(tables.parameters[kParamTarget], 0);
    }
}

TEST(SettingsFile, WithoutAFolderNothingIsReadOrWritten) {
    // What the program gets when its current directory cannot be found.
    testing::TempDir dir;
    dir.MakeDirs("gone");
    std::string cwd;
    // An error_code is true when it holds an error, so ASSERT_FALSE demands success here.
    ASSERT_FALSE(platform::CurrentDirectory(cwd));
    // The current directory belongs to the whole process, so the test goes back before it checks
    // anything; a failed check would otherwise leave later tests in a removed folder.
    ASSERT_FALSE(platform::ChangeDirectory(dir / "gone"));
    ASSERT_EQ(::rmdir((dir / "gone").c_str()), 0);
    // Starts with text so that the check below proves that a failed call empties it.
    std::string now = "unchanged";
    const std::error_code ec = platform::CurrentDirectory(now);
    ASSERT_FALSE(platform::ChangeDirectory(cwd));
    EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
    EXPECT_EQ(now, "");

    JobTables tables;
    FormValues form;
    std::error_code error;
    // An empty folder name has to be an error rather than a missing file, which would let the
    // program start with its defaults.
    EXPECT_EQ(LoadSettings(now, tables, form, &error), LoadStatus::kUnreadable);
    EXPECT_TRUE(error);
    EXPECT_TRUE(SaveSettings(now, tables, form));
}

TEST(SettingsFile, NothingWrittenCarriesALineBreak) {
    Loaded a;
    a.tables.targets()[0].head = "a\nb";
    a.tables.GrowRuleTable(1);
    // Written as it stands, this text would end the item line and start a section of its own; the
    // extension list below tries the same with a folder.
    a.tables.rules()[0].text = "x\r\n[Target 9]";
    a.form.extensionList = "jpg\n[Folders]\n1/etc";
    LoadTargetFields(a.tables, 0, a.form.destination);
    const std::string text = WriteSettingsText(a.tables, a.form);
    Loaded b;
    Load(text, b);
    EXPECT_EQ(b.tables.folders().size(), 0u);
    EXPECT_EQ(b.tables.targets().size(), 8u);
    // Only the line break goes; the characters around it are joined.
    EXPECT_EQ(b.tables.targets()[0].head, "ab");
    EXPECT_EQ(b.tables.rules()[0].text, "x[Target 9]");
}

TEST(SettingsFile, MissingFileLeavesTheDesignedDefaults) {
    testing::TempDir dir;
    JobTables tables;
    FormValues form;
    // A missing file has its own status, apart from kUnreadable, and the form still gets its
    // starting values.
    EXPECT_EQ(LoadSettings(dir.path(), tables, form), LoadStatus::kMissing);
    EXPECT_EQ(form.extensionList, std::string(kDefaultExtensionList));
    EXPECT_EQ(form.dateFrom, (std::array<std::string, 3>{"0", "0", "0"}));
    EXPECT_EQ(form.destination.digits, "0");
    EXPECT_EQ(form.left, kDesignedLeft);
    EXPECT_EQ(tables.targets().size(), 8u);
}

// These bytes are not valid UTF-8, where 0x8e can't start a character, so a loader that took them
// as they are would not give this path. The second byte of 表 must be read as part of its character
// and not as a backslash.
TEST(SettingsFile, AFileWrittenInCodePage932IsConverted) {
    testing::TempDir dir;
    // "[Folders]" with the path /写真/表 in code page 932 (表 ends in the byte of "\").
    dir.Write("Pelkano.ini",
              "[Folders]\r\n1/\x8e\xca\x90\x5e/\x95\x5c\r\n[Target 0]\r\nHead=\x95\x5c\r\n");
    JobTables tables;
    FormValues form;
    ASSERT_EQ(LoadSettings(dir.path(), tables, form), LoadStatus::kLoaded);
    ASSERT_EQ(tables.folders().size(), 1u);
    EXPECT_EQ(tables.folders()[0].path, "/写真/表");
    EXPECT_EQ(tables.targets()[0].head, "表");
}

// The fault seam's failing step for the save tests.
struct FailAt {
    const char* step;
    // Replaces one entry of the system call table, so the steps before it run for real.
    std::function<void(platform::SysCalls&)> install;
    std::errc expected;
};

// Each case fails one step of a save: create, write, fsync, close, rename. The caller must get
// that step's own error, the old file must keep its bytes, and the temporary file must be gone,
// since the rename is the only step that may touch the real name.
TEST(SettingsFile, ASaveThatFailsAtAnyStepLeavesTheOldFileAndNoTemporaryFile) {
    const FailAt steps[] = {
        {"create the temporary file",
         [](platform::SysCalls& s) {
             // Only opens that create a file fail; others go on to the real call, so the failure
             // hits the temporary file alone.
             s.openat = [](int dirFd, const char* path, int flags, mode_t mode) {
                 if ((flags & O_CREAT) != 0) {
                     errno = EACCES;
                     return -1;
                 }
                 return platform::RealSysCalls().openat(dirFd, path, flags, mode);
             };
         },
         std::errc::permission_denied},
        {"write",
         [](platform::SysCalls& s) {
             s.write = [](int, const void*, size_t) -> ssize_t {
                 errno = ENOSPC;
                 return -1;
             };
         },
         std::errc::no_space_on_device},
        {"fsync",
         [](platform::SysCalls& s) {
             s.fsync = [](int) {
                 errno = EIO;
                 return -1;
             };
         },
         std::errc::io_error},
        {"close",
         [](platform::SysCalls& s) {
             // Really closes the descriptor, so that none is left open, and sets errno afterwards
             // because the real call could change it.
             s.close = [](int fd) {
                 platform::RealSysCalls().close(fd);
                 errno = EIO;
                 return -1;
             };
         },
         std::errc::io_error},
        {"rename",
         [](platform::SysCalls& s) {
             s.renameat = [](int, const char*, int, const char*) {
                 errno = EROFS;
                 return -1;
             };
         },
         std::errc::read_only_file_system},
        {"rename refused for want of room",
         [](platform::SysCalls& s) {
             // Other reasons for a refused rename must not lead to writing over the old file in
             // place either.
             s.renameat = [](int, const char*, int, const char*) {
                 errno = ENOSPC;
                 return -1;
             };
         },
         std::errc::no_space_on_device},
        {"rename refused by permissions",
         [](platform::SysCalls& s) {
             s.renameat = [](int, const char*, int, const char*) {
                 errno = EACCES;
                 return -1;
             };
         },
         std::errc::permission_denied},
    };
    for (const FailAt& f : steps) {
        SCOPED_TRACE(f.step);
        testing::TempDir dir;
        dir.Write("Pelkano.ini", "old");
        JobTables tables;
        FormValues form;
        {
            // The replacement ends with this block, so the second save below runs on the real
            // calls.
            platform::ScopedSysCalls scope;
            f.install(platform::Sys());
            EXPECT_EQ(SaveSettings(dir.path(), tables, form), f.expected);
        }
        EXPECT_EQ(dir.Read("Pelkano.ini"), "old");
        EXPECT_EQ(dir.List(), std::vector<std::string>{"Pelkano.ini"});

        // Saving again after the failure shows that nothing left behind stands in its way.
        EXPECT_FALSE(SaveSettings(dir.path(), tables, form));
        EXPECT_EQ(dir.Read("Pelkano.ini"), WriteSettingsText(tables, form));
        EXPECT_EQ(dir.List(), std::vector<std::string>{"Pelkano.ini"});
    }
}

// The names of the files a save creates, from the fault seam.
std::vector<std::string> gCreated;
// Notes the name and passes the call on, so the save still works. O_EXCL is recorded because with
// O_CREAT it refuses a name that exists, even as a link, and so never writes through a planted
// one.
int RecordingOpenat(int dirFd, const char* path, int flags, mode_t mode) {
    if ((flags & O_CREAT) != 0) {
        gCreated.push_back(std::string(path) + ((flags & O_EXCL) != 0 ? " excl" : ""));
    }
    return platform::RealSysCalls().openat(dirFd, path, flags, mode);
}

TEST(SettingsFile, SaveWritesThroughLinksKeepsTheModeAndClaimsAFreshTemporaryName) {
    testing::TempDir dir;
    dir.Write("real/settings.ini", "old");
    ASSERT_EQ(::chmod((dir / "real/settings.ini").c_str(), 0640), 0);
    dir.MakeDirs("job");
    dir.MakeDirs("links");
    // A relative link is resolved from the folder it stands in, links, not from job; the chain of
    // two links tests that.
    ASSERT_EQ(::symlink("../real/settings.ini", (dir / "links/middle").c_str()), 0);
    ASSERT_EQ(::symlink((dir / "links/middle").c_str(), (dir / "job/Pelkano.ini").c_str()), 0);
    // A link planted where a temporary file with a guessable name would go.
    dir.Write("victim", "precious");
    const std::string planted = "real/settings.ini.tmp-" + std::to_string(::getpid());
    ASSERT_EQ(::symlink((dir / "victim").c_str(), (dir / planted).c_str()), 0);

    JobTables tables;
    FormValues form;
    gCreated.clear();
    // Saves twice so that the two temporary names can be compared.
    for (int save = 0; save < 2; ++save) {
        platform::ScopedSysCalls scope;
        platform::Sys().openat = RecordingOpenat;
        ASSERT_FALSE(SaveSettings(dir / "job", tables, form));
    }
    EXPECT_EQ(dir.Read("real/settings.ini"), WriteSettingsText(tables, form));
    struct stat st {};
    // lstat looks at the link itself and shows that the save did not replace it with a file; stat
    // below follows it to the real file's mode.
    ASSERT_EQ(::lstat((dir / "job/Pelkano.ini").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(::stat((dir / "real/settings.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(dir.Read("victim"), "precious");
    // The planted link is still there although its name looks like a temporary file's, so clearing
    // leftovers passes over it.
    EXPECT_EQ(dir.List(),
              (std::vector<std::string>{"job/", "job/Pelkano.ini", "links/", "links/middle",
                                        "real/", "real/settings.ini", planted, "victim"}));
    // Each save made its temporary file exclusively, under a name of its own.
    ASSERT_EQ(gCreated.size(), 2u);
    for (const std::string& name : gCreated) {
        // The recorded path is a bare name, taken relative to the folder descriptor, and rfind
        // from 0 checks that it starts this way.
        EXPECT_EQ(name.rfind("settings.ini.tmp-", 0), 0u) << name;
        EXPECT_TRUE(name.ends_with(" excl")) << name;
        EXPECT_EQ(name.find(std::to_string(::getpid())), std::string::npos) << name;
    }
    EXPECT_NE(gCreated[0], gCreated[1]);
}

TEST(SettingsFile, ASaveRemovesTemporaryFilesOfKilledSavesButNotOneBeingWritten) {
    testing::TempDir dir;
    dir.Write("Pelkano.ini", "old");
    dir.Write("Pelkano.ini.tmp-killed", "half");
    dir.Write("Pelkano.ini.tmp-live", "being written");
    // Lacks the hyphen after ".tmp", so the name must not match when leftovers are cleared.
    dir.Write("Pelkano.ini.tmpfile", "not a temporary file of a save");
    const int live = ::open((dir / "Pelkano.ini.tmp-live").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(live, 0);
    // A flock lock belongs to the open file description, so it also holds against a descriptor
    // that the save opens in this same process. The killed file has no holder, which is what tells
    // the two apart.
    ASSERT_EQ(::flock(live, LOCK_EX), 0);  // as a save in progress holds it
    JobTables tables;
    FormValues form;
    EXPECT_FALSE(SaveSettings(dir.path(), tables, form));
    ::close(live);
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"Pelkano.ini", "Pelkano.ini.tmp-live",
                                                    "Pelkano.ini.tmpfile"}));
}

TEST(SettingsFile, OneRunOfAJobHoldsItsLockUntilItEndsOrDies) {
    testing::TempDir dir;
    dir.Write("real/Pelkano.ini", "");
    dir.MakeDirs("job");
    ASSERT_EQ(::symlink((dir / "real/Pelkano.ini").c_str(), (dir / "job/Pelkano.ini").c_str()), 0);
    platform::FileLock first;
    platform::FileLock second;
    ASSERT_FALSE(LockJob(dir / "job", first));
    EXPECT_TRUE(dir.Exists("real/Pelkano.ini.lock"));  // beside the file the link names
    // Both folders lead to the same settings file, so they share one lock, whichever path a run
    // was started with.
    EXPECT_EQ(LockJob(dir / "real", second), std::errc::resource_unavailable_try_again);
    first.Unlock();
    EXPECT_FALSE(LockJob(dir / "real", second));
    second.Unlock();

    // A holder killed mid-run: the kernel drops its lock.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    // Both locks are released before the fork, so the child inherits none and has to take its own.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        platform::FileLock held;
        // A true error_code means that the lock was refused, hence 'n' for it.
        const char ok = LockJob(dir / "job", held) ? 'n' : 'y';
        [[maybe_unused]] const ssize_t n = ::write(ready[1], &ok, 1);
        ::pause();
        ::_exit(0);
    }
    char ok = 0;
    // Blocks until the child has tried for the lock; without this wait the check below could run
    // before the lock is held.
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    EXPECT_EQ(ok, 'y');
    EXPECT_EQ(LockJob(dir / "job", first), std::errc::resource_unavailable_try_again);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    // SIGKILL leaves the child no chance to unlock, and waiting for it first makes sure that it is
    // gone before the lock is tried again.
    EXPECT_FALSE(LockJob(dir / "job", first));
    ::close(ready[0]);
    ::close(ready[1]);
}

}  // namespace
}  // namespace pelkano
