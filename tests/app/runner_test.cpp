// SPDX-License-Identifier: GPL-3.0-or-later
// pelkano-run end to end: a settings file and a folder tree in, files, exit status, output and the
// saved settings out.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>

#include "model/settings_file.h"
#include "platform/whole_file.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace pelkano {
namespace {

using testing::ProcessResult;
using testing::RunProcess;
using testing::TempDir;

// Each test gets a fixture of its own and so a fresh temporary folder. The usual course is to
// write sources, call WriteJob, start the real program through Run or RunInLocale, then look at
// its status, its output, the tree and the settings it saved. WriteJob does not create dst, so a
// test that expects files to arrive there must make it.
class RunnerTest : public ::testing::Test {
  protected:
    // A job: search folder src, target 0 into dst numbered from 250 in subfolders of 100, moving,
    // removing emptied folders.
    void WriteJob(const std::string& extra = "", const std::string& file = "Pelkano.ini") {
        // The extra text lands at the end of [Parameter], straight before [Strings], so its lines
        // must end in CRLF. It may also open a section of its own, as the [Position] test does.
        dir.Write(
            file,
            "[Parameter]\r\nTarget=0\r\nCopyMode=0\r\nDelFolder=1\r\n" + extra +
                "[Strings]\r\nIGNORED\r\njpg;png\r\n"
                "[Folders]\r\n1" +
                dir / "src" +
                "\r\n"
                "[Target 0]\r\nPartition=100\r\nNumbering=1\r\nOrder=6\r\nInit=250\r\nHead=IMG\r\n"
                "Folder=" +
                dir / "dst" + "\r\n");
    }
    ProcessResult Run(std::vector<std::string> args) {
        // The folder option goes in front of the caller's arguments, so tests that check --user or
        // a faulty --dir call RunProcess directly instead.
        args.insert(args.begin(), {"--dir", dir.path()});
        return RunProcess(PELKANO_RUN, args);
    }
    // Run under exactly the locale variables given (NAME=value), the others unset.
    ProcessResult RunInLocale(std::vector<std::string> args, const std::vector<std::string>& env) {
        args.insert(args.begin(), {"--dir", dir.path()});
        return RunProcess(PELKANO_RUN, args, env, {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"});
    }
    std::string Saved(const std::string& key, const std::string& file = "Pelkano.ini") {
        const std::string text = dir.Read(file);
        // Requiring a line break before the key and "=" after it keeps "Init" from matching inside
        // a longer key. The first match in the whole file wins, whichever section it is in.
        const std::size_t at = text.find("\r\n" + key + "=");
        // The 3 stands for the leading CRLF and the "=". With "\r\nInit=251\r\n" found at 0, the
        // value starts at 0 + 4 + 3 = 7, the next CRLF is at 10, and the length is 10 - 0 - 4 - 3
        // = 3.
        return at == std::string::npos
                   ? "(none)"
                   : text.substr(at + key.size() + 3,
                                 text.find("\r\n", at + 2) - at - key.size() - 3);
    }

    TempDir dir;
};

TEST_F(RunnerTest, MovesIntoNumberedFoldersRemovesEmptiedFoldersAndSavesTheCounter) {
    dir.Write("src/DCIM/P1010001.JPG", "photo");
    dir.Write("src/notes.txt", "text");
    dir.MakeDirs("dst");
    WriteJob();
    const ProcessResult r = RunInLocale({"--verbose"}, {"LANG=ja_JP.UTF-8"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Number 250 with 100 files to a folder belongs in folder 250 / 100 = 2, hence 000002. The
    // extension keeps its capitals, although the job's list has jpg in small letters.
    EXPECT_EQ(dir.Read("dst/000002/IMG000250.JPG"), "photo");
    // DCIM lost its only file and is removed, while notes.txt matches no listed extension and
    // stays where it was.
    EXPECT_FALSE(dir.Exists("src/DCIM"));
    EXPECT_TRUE(dir.Exists("src/notes.txt"));
    EXPECT_EQ(Saved("Init"), "251");
    EXPECT_NE(
        r.out.find("move " + dir / "src/DCIM/P1010001.JPG -> " + dir / "dst/000002/IMG000250.JPG"),
        std::string::npos);
    EXPECT_NE(r.err.find("抽出中 " + dir / "src"), std::string::npos);
    EXPECT_NE(r.err.find("抽出完了"), std::string::npos);
    EXPECT_NE(r.err.find("1 moved, 0 copied, 0 deleted, 0 trashed, 1 left, 0 failed"),
              std::string::npos);

    // The saved file keeps the window's values as read and shows the current target's prefix.
    const std::string saved = dir.Read("Pelkano.ini");
    // WriteJob put IGNORED on the first line of [Strings]. On saving it is replaced by IMG, the
    // Head of target 0, and the extension list below it is kept.
    EXPECT_NE(saved.find("[Strings]\r\nIMG\r\njpg;png\r\n"), std::string::npos);
    EXPECT_NE(saved.find("PosX=0\r\n"), std::string::npos);
}

// The progress lines speak the user's language as the window does; the rest stays English.
TEST_F(RunnerTest, ProgressLinesFollowTheLocale) {
    struct Case {
        std::vector<std::string> env;
        bool japanese;
    };
    // The last three cases set variables that disagree: LANGUAGE, LC_ALL and LC_MESSAGES must each
    // win over LANG. With none set, the lines are English.
    const Case cases[] = {
        {{"LANG=ja_JP.UTF-8"}, true},
        {{"LANG=en_US.UTF-8"}, false},
        {{"LANG=C.UTF-8"}, false},
        {{}, false},
        {{"LANGUAGE=ja:en", "LANG=en_US.UTF-8"}, true},
        {{"LC_ALL=en_GB.UTF-8", "LANG=ja_JP.UTF-8"}, false},
        {{"LC_MESSAGES=ja_JP.UTF-8", "LANG=en_US.UTF-8"}, true},
    };
    dir.MakeDirs("dst");
    WriteJob();
    for (const Case& c : cases) {
        std::string trace;
        for (const std::string& e : c.env) {
            trace += e + " ";
        }
        SCOPED_TRACE(trace);
        // The run before moved this file away, so each case has to write it again. The job file is
        // written only once, and its saved counter moves on by one each time, from 250 for the
        // first case to 256 for the seventh.
        dir.Write("src/a.jpg", "a");
        const ProcessResult r = RunInLocale({}, c.env);
        EXPECT_EQ(r.status, 0) << r.err;
        const std::string searching = (c.japanese ? "抽出中 " : "Searching ") + dir / "src\n";
        const std::string done = c.japanese ? "\n抽出完了\n" : "\nDone\n";
        const std::string other = c.japanese ? "Searching " : "抽出";
        // Searching backwards from position 0 can match only at the very start, so the progress
        // line must be the first thing printed to stderr.
        EXPECT_EQ(r.err.rfind(searching, 0), 0u) << r.err;
        EXPECT_NE(r.err.find(done), std::string::npos) << r.err;
        // Text in the other language must be absent altogether, so a mixture of both fails too.
        EXPECT_EQ(r.err.find(other), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("1 moved, 0 copied"), std::string::npos) << r.err;
    }
}

TEST_F(RunnerTest, DryRunPlansEverythingAndChangesNothing) {
    dir.Write("src/a/x.jpg", "1");
    dir.Write("src/b/x.jpg", "2");
    dir.Write("dst/000002/IMG000250.jpg", "already there");
    WriteJob();
    // Both snapshots are needed: the list holds folders as well as files, and the contents show
    // whether a file was rewritten, the settings with their counter included.
    const auto listBefore = dir.List();
    const auto contentBefore = dir.Contents();
    const ProcessResult r = Run({"--dry-run"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(dir.List(), listBefore);
    EXPECT_EQ(dir.Contents(), contentBefore);
    // Numbered subfolders, a name already on disk and a name planned earlier in the same run.
    EXPECT_NE(r.out.find("-> " + dir / "dst/000002/IMG000250[0].jpg"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("-> " + dir / "dst/000002/IMG000251.jpg"), std::string::npos) << r.out;
    // Nothing has really left src/a, so the plan has to treat files it would move as gone when it
    // decides which folders would be empty.
    EXPECT_NE(r.out.find("remove-folder " + dir / "src/a"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("dry run"), std::string::npos);
}

TEST_F(RunnerTest, FailuresArePrintedWithTheirPathsAndGiveExitStatusOne) {
    dir.Write("src/a.jpg", "keep me");
    WriteJob();  // dst does not exist, so its numbered subfolder cannot be made
    const ProcessResult r = Run({});
    EXPECT_EQ(r.status, 1);
    // The message names the step that failed, the source, the full planned destination and the
    // system's reason. The runner does not create the target folder itself, so the missing dst
    // shows up when 000002 is to be made inside it.
    EXPECT_NE(r.err.find("error: make folder " + dir / "src/a.jpg -> " +
                         dir / "dst/000002/IMG000250.jpg: No such file or directory"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("1 failed"), std::string::npos);
    EXPECT_EQ(dir.Read("src/a.jpg"), "keep me");
    EXPECT_EQ(Saved("Init"), "251");  // the number of a failed file is skipped, as in the window
}

TEST_F(RunnerTest, ArgumentAndSettingsProblemsGiveExitStatusTwo) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // The conflict is tried in both orders and with both spellings, "--dir /tmp" and "--dir=/tmp".
    const Case cases[] = {
        {{"--bogus"}, "unknown argument"},
        {{"--dir"}, "--dir needs a folder"},
        {{"--user", "--dir", "/tmp"}, "--user and --dir cannot be combined"},
        {{"--dir=/tmp", "--user"}, "--user and --dir cannot be combined"},
    };
    for (const auto& c : cases) {
        const ProcessResult r = RunProcess(PELKANO_RUN, c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // The fixture's folder is still empty here. A missing settings file must stop the run, and the
    // runner must not leave a default one in its place.
    const ProcessResult missing = Run({});
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("cannot read " + dir / "Pelkano.ini"), std::string::npos);
    EXPECT_FALSE(dir.Exists("Pelkano.ini"));
}

TEST_F(RunnerTest, UserRunsTheJobInTheUsersSettingsFolder) {
    dir.Write("src/DCIM/P1010001.JPG", "photo");
    dir.MakeDirs("dst");
    WriteJob("", "config/pelkano/Pelkano.ini");
    // HOME points to a folder that does not exist, so the job can be found only through
    // XDG_CONFIG_HOME, in its pelkano subfolder.
    const ProcessResult r = RunProcess(PELKANO_RUN, {"--user", "--verbose"},
                                       {"XDG_CONFIG_HOME=" + dir / "config", "HOME=/nonexistent"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(dir.Read("dst/000002/IMG000250.JPG"), "photo");
    // The counter must be saved to the file the job was read from, and nothing may appear in the
    // temporary folder's root.
    EXPECT_EQ(Saved("Init", "config/pelkano/Pelkano.ini"), "251");
    EXPECT_FALSE(dir.Exists("Pelkano.ini"));
}

TEST_F(RunnerTest, UserMakesTheSettingsFolderOrSaysWhyItCannot) {
    // A plain file stands where a settings folder's parent is expected, so no folder can be made
    // below it.
    dir.Write("a-file", "");
    struct Case {
        std::vector<std::string> env;
        std::string folder;  // below dir
        const char* message;
    };
    // In the first three cases the folder is made, missing parents included, and the run then
    // stops because it holds no settings. An empty XDG_CONFIG_HOME counts as unset and leads to
    // the home folder, just as a relative one does.
    const Case cases[] = {
        // No settings file in the folder made: nothing to run.
        {{"XDG_CONFIG_HOME=" + dir / "new/config"}, "new/config/pelkano", "cannot read "},
        // A relative XDG_CONFIG_HOME is ignored: the home folder's .config.
        {{"XDG_CONFIG_HOME=relative", "HOME=" + dir / "home"},
         "home/.config/pelkano",
         "cannot read "},
        {{"XDG_CONFIG_HOME=", "HOME=" + dir / "home2"}, "home2/.config/pelkano", "cannot read "},
        {{"XDG_CONFIG_HOME=" + dir / "a-file"},
         "a-file/pelkano",
         "cannot make the settings folder "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        const ProcessResult r = RunProcess(PELKANO_RUN, {"--user"}, c.env);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.message + dir / c.folder), std::string::npos) << r.err;
        // The folder must exist afterwards in each case but the last, which shows that "cannot
        // read" was reported after making it and not instead of making it.
        EXPECT_EQ(dir.Exists(c.folder), c.folder != "a-file/pelkano");
    }
}

TEST_F(RunnerTest, HelpAndVersionPrintAndRunNothing) {
    // A photo and a complete job are in place, so an option that went on to run the job would move
    // the file and fail the check below.
    dir.Write("src/a.jpg", "photo");
    dir.MakeDirs("dst");
    WriteJob();
    const std::pair<const char*, const char*> cases[] = {
        {"--help", "Exit status"},
        {"--version", "pelkano-run " PELKANO_VERSION "\n"},
    };
    for (const auto& [option, expected] : cases) {
        SCOPED_TRACE(option);
        const ProcessResult r = Run({option});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(expected), std::string::npos) << r.out;
        EXPECT_EQ(dir.Read("src/a.jpg"), "photo");
    }
    // Here the whole output is compared, and without --dir, so the version must print with no job
    // folder named and with nothing added.
    const ProcessResult version = RunProcess(PELKANO_RUN, {"--version"});
    EXPECT_EQ(version.out, "pelkano-run " PELKANO_VERSION "\n");
}

TEST_F(RunnerTest, SavesWhatTheWindowsCloseWouldAndKeepsPositionsAsRead) {
    dir.MakeDirs("src");
    // Check boxes stored as other numbers than 0 and 1, a layout, a copy mode and a target out of
    // range, a legacy Numbering for the current target; then positions no window has taken.
    WriteJob(
        "Target=12\r\nswDate0=7\r\nswDate1=-3\r\nCopyMode=9\r\nDelFolder=4\r\nExtMode=5\r\n"
        "Numbering=3\r\n[Position]\r\nPosY=0\r\nAWidth=33\r\nColum2=-4\r\n");
    const ProcessResult r = Run({});
    EXPECT_EQ(r.status, 0) << r.err;
    // A check box holding 7 or -3 is saved as 1, and target 12, out of range, as 0. CopyMode is
    // saved as 1 although WriteJob's own line says 0, so the later line for a repeated key was the
    // one read. Position values get no such treatment: 0, 33 and -4 come back unchanged.
    const std::pair<const char*, const char*> saved[] = {
        {"Target", "0"},    {"swDate0", "1"}, {"swDate1", "1"},   {"CopyMode", "1"},
        {"DelFolder", "1"}, {"ExtMode", "1"}, {"Numbering", "1"}, {"PosY", "0"},
        {"AWidth", "33"},   {"Colum2", "-4"},
    };
    for (const auto& [key, value] : saved) {
        EXPECT_EQ(Saved(key), value) << key;
    }
}

// Every entry below d with its size and last-write time (links as themselves).
std::vector<std::string> Fingerprint(const TempDir& d) {
    std::vector<std::string> out;
    for (const std::string& path : d.List()) {
        // Status is used instead of content because one case links to /dev/zero, which can be read
        // without end. lstat looks at the link itself.
        struct stat st {};
        ::lstat((d / path).c_str(), &st);
        // The time has nanoseconds so that a file rewritten with the same bytes still shows. They
        // are not padded to nine digits, so the text serves for comparing only, not as a decimal
        // time.
        out.push_back(path + " " + std::to_string(st.st_size) + " " +
                      std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec));
    }
    return out;
}

TEST_F(RunnerTest, ASettingsFileThatCannotBeReadOrAJobAlreadyRunningChangesNothing) {
    struct Case {
        const char* name;
        std::function<void(TempDir&)> make;  // the job's settings file, or what stands there
        std::vector<std::string> prefix;     // runs the runner through this command
        const char* message;
    };
    // The lock lives outside the cases because it has to be held after the make function returns,
    // while the runner is started. The loop releases it after each run, so the next case does not
    // start with it held.
    platform::FileLock held;
    const Case cases[] = {
        {"a folder where the file should be",
         [](TempDir& d) {
             ::unlink((d / "Pelkano.ini").c_str());
             // The loop has already written a settings file under this name, so it is unlinked
             // first to make room for a folder.
             d.MakeDirs("Pelkano.ini");
         },
         {},
         "Is a directory"},
        {"a file over 64 MiB",
         [](TempDir& d) {
             // The shift is done before the or, giving 67108864 | 1 = 67108865, one byte over the
             // limit. truncate reaches that size without writing the data. A failed ASSERT here
             // leaves only this function, and the loop carries on.
             ASSERT_EQ(::truncate((d / "Pelkano.ini").c_str(), off_t{64} << 20 | 1), 0);
         },
         {},
         "at most 64 MiB"},
        {"a link to /dev/zero",
         [](TempDir& d) {
             ::unlink((d / "Pelkano.ini").c_str());
             // The device reports no useful size and its data has no end, so the limit must hold
             // for the bytes actually read, not just for the size given beforehand.
             ASSERT_EQ(::symlink("/dev/zero", (d / "Pelkano.ini").c_str()), 0);
         },
         {},
         "at most 64 MiB"},
        {"another run of the job holds its lock",
         [&held](TempDir& d) { ASSERT_FALSE(LockJob(d.path(), held)); },
         {},
         "another run of this job is going"},
        {"the current directory is gone",
         [](TempDir&) {},
         {"/bin/sh", "-c", "cd \"$1\" && rmdir \"$1\" && exec \"$2\"", "sh"},
         "cannot find the current directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir d;
        d.Write("src/a.jpg", "photo");
        d.Write("Pelkano.ini",
                "[Folders]\r\n1" + d / "src" + "\r\n[Target 0]\r\nFolder=" + d / "dst" + "\r\n");
        d.MakeDirs("dst");
        c.make(d);
        // Taken after make has set up the obstacle, so whatever that step created belongs to the
        // starting state and only the runner's own changes can show.
        const auto before = Fingerprint(d);
        ProcessResult r;
        if (c.prefix.empty()) {
            r = RunProcess(PELKANO_RUN, {"--dir", d.path()});
        } else {
            TempDir elsewhere;
            elsewhere.MakeDirs("gone");
            // The first word of the prefix is the program and the rest its arguments. After the
            // script, "sh" fills $0, the folder to remove becomes $1 and the runner $2. exec puts
            // the runner in the shell's place, so the status seen is the runner's. It gets no
            // --dir and therefore needs the current directory.
            std::vector<std::string> args(c.prefix.begin() + 1, c.prefix.end());
            args.insert(args.end(), {elsewhere / "gone", PELKANO_RUN});
            r = RunProcess(c.prefix.front(), args);
        }
        held.Unlock();
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // Status 2 means that the job did not start, so the photo, the settings file and their
        // times must all be as they were.
        EXPECT_EQ(Fingerprint(d), before);
    }
}

}  // namespace
}  // namespace pelkano

namespace pelkano {
namespace {

// A rule table that deletes, trashes, leaves and extracts, run headless and checked file by file.
TEST(RunnerRules, ExtendedModeFollowsTheFirstRuleThatHolds) {
    TempDir dir;
    dir.Write("src/a.tmp", "scratch");
    dir.Write("src/b.bak", "old");
    dir.Write("src/keep/c.jpg", "kept");  // folder "keep": left by the first rule
    dir.Write("src/d.jpg", "photo");
    dir.Write("src/e.png", "image");
    dir.Write("src/f.txt", "nothing holds");
    dir.MakeDirs("dst");
    dir.MakeDirs("data");
    // The second field picks the action: 0 deletes, 1 trashes, 2 leaves and 3 is target 0. c.jpg
    // would also match the jpg;png rule, but the folder rule stands first. d.jpg passes the
    // disabled delete rule and is moved by the next one. e.png is moved by that same rule, so the
    // row with the missing target is not reached. f.txt matches nothing and is left.
    dir.Write("Pelkano.ini",
              "[Parameter]\r\nExtMode=1\r\nDelFolder=1\r\nCopyMode=0\r\n"
              "[Folders]\r\n1" +
                  dir / "src" +
                  "\r\n"
                  "[Items]\r\n"
                  "1,2,1,0,0,*/keep\r\n"      // leave anything in a folder named keep
                  "1,0,3,0,0,tmp\r\n"         // delete *.tmp at once
                  "1,1,0,0,0,*.BAK\r\n"       // trash *.bak
                  "0,0,3,0,0,jpg\r\n"         // a disabled rule that would delete photos
                  "1,3,3,0,0,jpg;png\r\n"     // photos to target 0
                  "-1,0,4,0,1073741825,\r\n"  // ... when at most 1 kB
                  "1,20,3,0,0,png\r\n"        // a target that does not exist
                  "[Target 0]\r\nPartition=0\r\nNumbering=0\r\nOrder=6\r\nInit=7\r\nFolder=" +
                  dir / "dst" + "\r\n");
    // XDG_DATA_HOME puts the trash inside the temporary folder, where it can be checked and the
    // user's own trash is not touched.
    const ProcessResult r = RunProcess(PELKANO_RUN, {"--dir", dir.path(), "--verbose"},
                                       {"XDG_DATA_HOME=" + dir / "data"});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::map<std::string, std::string> expected = {
        {"dst/d.jpg", "photo"},
        {"dst/e.png", "image"},
        {"src/f.txt", "nothing holds"},
        {"src/keep/c.jpg", "kept"},
        {"data/Trash/files/b.bak", "old"},
    };
    auto contents = dir.Contents();
    contents.erase("Pelkano.ini");
    contents.erase("Pelkano.ini.lock");
    // The trash keeps a record beside each file with its old path and the time of deletion. That
    // text differs from run to run, so it is left out of the comparison and only its existence is
    // checked at the end.
    contents.erase("data/Trash/info/b.bak.trashinfo");
    EXPECT_EQ(contents, expected);
    EXPECT_NE(r.out.find("delete " + dir / "src/a.tmp"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("trash " + dir / "src/b.bak"), std::string::npos) << r.out;
    // The two moved are d.jpg and e.png, and the 2 left are c.jpg, held by a rule, and f.txt,
    // which no rule matched.
    EXPECT_NE(r.err.find("2 moved, 0 copied, 1 deleted, 1 trashed, 2 left, 0 failed"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(dir.Exists("data/Trash/info/b.bak.trashinfo"));
}

TEST(RunnerRules, ARuleNamingAMissingTargetLeavesTheFile) {
    TempDir dir;
    dir.Write("src/e.png", "image");
    dir.Write("Pelkano.ini", "[Parameter]\r\nExtMode=1\r\n[Folders]\r\n1" + dir / "src" +
                                 "\r\n[Items]\r\n1,20,3,0,0,png\r\n");
    const ProcessResult r = RunProcess(PELKANO_RUN, {"--dir", dir.path(), "--verbose"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(dir.Read("src/e.png"), "image");
    // Action 3 is target 0, so action 20 is target 17 counted from 0. The message counts from 1
    // and says 18. The status is 0 because a rule like this leaves the file and is not counted as
    // a failure.
    EXPECT_NE(r.out.find("leave " + dir / "src/e.png (rule names target 18, which does not exist)"),
              std::string::npos)
        << r.out;
}

// --verify reads every copy back and counts them; --recheck reads them back again later and names
// each changed or gone since, changing nothing.
TEST_F(RunnerTest, VerifyCountsTheCopiesProvenAndRecheckNamesThoseChangedOrGoneSince) {
    const std::string names[] = {"a.jpg", "b.jpg", "c.jpg"};
    for (const std::string& name : names) {
        // Each file is 70000 bytes of its own first letter, so the three have the same size and
        // differ only in content.
        dir.Write("src/" + name, std::string(70000, name[0]));
    }
    dir.MakeDirs("dst");
    dir.Write("Pelkano.ini",
              "[Parameter]\r\nTarget=0\r\nCopyMode=1\r\n[Strings]\r\nIGNORED\r\njpg\r\n"
              "[Folders]\r\n1" +
                  dir / "src" + "\r\n[Target 0]\r\nFolder=" + dir / "dst" + "\r\n");
    // Without --verify the summary must not mention verification at all, not even as a zero count.
    const ProcessResult plain = Run({"--dry-run"});
    EXPECT_EQ(plain.err.find("verified"), std::string::npos) << plain.err;
    // --verify cannot go with --undo, nor --recheck with --dry-run. Both are refused before the
    // first real run, so a combination that ran by mistake would upset the counts below.
    EXPECT_EQ(Run({"--verify", "--undo"}).status, 2);
    EXPECT_EQ(Run({"--recheck", "--dry-run"}).status, 2);

    // This run has to come before either --recheck, since it makes the copies they read back. The
    // job copies, so the sources stay in src for the last check.
    const ProcessResult run = Run({"--verify"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("0 moved, 3 copied, 0 deleted, 0 trashed, 0 left, 0 failed; "
                           "0 folders removed; 3 verified"),
              std::string::npos)
        << run.err;
    const ProcessResult same = Run({"--recheck"});
    EXPECT_EQ(same.status, 0) << same.err;
    EXPECT_NE(same.err.find(": 3 same, 0 changed, 0 missing, 0 unreadable"), std::string::npos)
        << same.err;

    // One copy edited in place, its size kept; another removed.
    std::string edited(70000, 'a');
    // One byte changes and the length stays 70000, so comparing sizes would not reveal the edit;
    // the content has to be read.
    edited[1234] = 'X';
    dir.Write("dst/a.jpg", edited);
    std::remove((dir / "dst/c.jpg").c_str());
    const ProcessResult after = Run({"--recheck"});
    // A changed or missing copy gives status 1, where the recheck with all three the same gave 0.
    EXPECT_EQ(after.status, 1) << after.err;
    EXPECT_NE(after.err.find("changed: " + dir / "dst/a.jpg"), std::string::npos) << after.err;
    EXPECT_NE(after.err.find("missing: " + dir / "dst/c.jpg"), std::string::npos) << after.err;
    // b.jpg was not touched, so it appears in the count of 1 same but must not be named.
    EXPECT_EQ(after.err.find(dir / "dst/b.jpg"), std::string::npos) << after.err;
    EXPECT_NE(after.err.find(": 1 same, 1 changed, 1 missing, 0 unreadable"), std::string::npos)
        << after.err;
    // Nothing changed: the edit stays, the removed copy stays gone, the sources are there.
    EXPECT_EQ(dir.Read("dst/a.jpg"), edited);
    EXPECT_FALSE(dir.Exists("dst/c.jpg"));
    for (const std::string& name : names) {
        EXPECT_TRUE(dir.Exists("src/" + name)) << name;
    }
}

}  // namespace
}  // namespace pelkano
