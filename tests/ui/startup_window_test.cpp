// SPDX-License-Identifier: GPL-3.0-or-later
// The window program's start, offscreen: the command line chooses the settings folder the main
// window reads and saves, and the window says at once when that folder cannot take a save.

#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "model/error_text.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "tests/support/temp_dir.h"
#include "ui/main_window.h"
#include "ui/startup.h"

namespace pelkano {

namespace {

using testing::TempDir;

// "@" in a text stands for the test's temporary folder.
std::string At(const QString& text, const TempDir& dir) {
    const std::string s = text.toStdString();
    // Only a leading "@" is replaced, so "@/job" becomes dir.path() + "/job", while "--user" or
    // "--dir=../job" comes back unchanged.
    return s.starts_with('@') ? dir.path() + s.substr(1) : s;
}

// The extensions entry serves as a marker: each prepared folder gets a different word, so the text
// in the window's field tells which folder's file was read.
std::string Job(const char* extensions) {
    return std::string("[Strings]\r\nIMG\r\n") + extensions + "\r\n";
}

}  // namespace

// Qt Test calls the slot ending in _data first, then runs the test slot of the same name once for
// each row it added.
class StartupWindowTest : public QObject {
    Q_OBJECT
  private slots:
    void commandLineChoosesTheSettingsFolder_data();
    void commandLineChoosesTheSettingsFolder();
};

void StartupWindowTest::commandLineChoosesTheSettingsFolder_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("xdgConfigHome");  // empty: unset
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("extensions");  // what the window shows from the settings read
    QTest::addColumn<int>("problem");         // errno of the folder's problem, 0 for none

    // Expected where the chosen folder has no Pelkano.ini to read: the window then shows these
    // extensions instead of one of the marker words.
    const QString defaults = QStringLiteral("jpg;jpeg;jpe;png;gif;bmp");
    QTest::newRow("no switch: the current directory") << QStringList{} << ""
                                                      << "@/cwd"
                                                      << "cwd" << 0;
    QTest::newRow("--user") << QStringList{"--user"} << "@/config"
                            << "@/config/pelkano"
                            << "user" << 0;
    // Nothing under fresh/ exists beforehand, so this row passes only if the start makes the whole
    // path. It also puts "-platform offscreen" first, which must neither hide --user nor count as
    // an error.
    QTest::newRow("--user, folder made")
        << QStringList{"-platform", "offscreen", "--user"} << "@/fresh/config"
        << "@/fresh/config/pelkano" << defaults << 0;
    QTest::newRow("--dir") << QStringList{"--dir", "@/job"} << "@/config"
                           << "@/job"
                           << "job" << 0;
    // The folders are compared as text, so the ".." has to survive: "../job" is joined to the
    // current directory without being simplified.
    QTest::newRow("--dir=, relative") << QStringList{"--dir=../job"} << ""
                                      << "@/cwd/../job"
                                      << "job" << 0;
    QTest::newRow("--dir wins over -h") << QStringList{"-h", "--dir", "@/job"} << ""
                                        << "@/job"
                                        << "job" << 0;
    // A missing --dir folder is reported and not made, in contrast to the --user row above whose
    // folder is created.
    QTest::newRow("--dir, missing folder") << QStringList{"--dir", "@/missing"} << ""
                                           << "@/missing" << defaults << ENOENT;
    // a-file is a regular file, so no folder can be made or opened below it, which gives ENOTDIR
    // rather than ENOENT.
    QTest::newRow("--user under a file") << QStringList{"--user"} << "@/a-file"
                                         << "@/a-file/pelkano" << defaults << ENOTDIR;
}

void StartupWindowTest::commandLineChoosesTheSettingsFolder() {
    QFETCH(QStringList, args);
    QFETCH(QString, xdgConfigHome);
    QFETCH(QString, folder);
    QFETCH(QString, extensions);
    QFETCH(int, problem);

    TempDir dir;
    dir.Write("cwd/Pelkano.ini", Job("cwd"));
    dir.Write("config/pelkano/Pelkano.ini", Job("user"));
    dir.Write("job/Pelkano.ini", Job("job"));
    dir.Write("a-file", "");
    std::string startDir;
    // The platform calls return an error that is false on success, hence the negation. The
    // starting directory is kept for the last line of the test.
    QVERIFY(!platform::CurrentDirectory(startDir));
    QVERIFY(!platform::ChangeDirectory(dir / "cwd"));
    if (xdgConfigHome.isEmpty()) {
        ::unsetenv("XDG_CONFIG_HOME");
    } else {
        ::setenv("XDG_CONFIG_HOME", At(xdgConfigHome, dir).c_str(), 1);
    }

    std::vector<std::string> argStore = {"pelkano"};
    for (const QString& a : args) {
        argStore.push_back(At(a, dir));
    }
    // The pointers are taken only once argStore is complete: a later push_back could move its
    // strings and leave earlier pointers dangling.
    std::vector<const char*> argv;
    for (const std::string& a : argStore) {
        argv.push_back(a.c_str());
    }
    const StartOptions options = ReadStartOptions(static_cast<int>(argv.size()), argv.data());
    QVERIFY(options.error.empty());
    std::unique_ptr<MainWindow> window = OpenMainWindow(ChooseSettingsFolder(options));
    ::unsetenv("XDG_CONFIG_HOME");

    const std::string expected = At(folder, dir);
    QCOMPARE(window->settingsDir(), expected);
    std::string now;
    QVERIFY(!platform::CurrentDirectory(now));
    QCOMPARE(now, dir / "cwd");  // -h did nothing beside --dir
    QCOMPARE(window->controls().get<QLineEdit>("extensions")->text(), extensions);

    // The box is looked up by object name among the window's children; a null result means that no
    // problem was reported.
    auto* box = window->findChild<QMessageBox*>(QStringLiteral("SettingsFolderProblem"));
    if (problem == 0) {
        QVERIFY2(box == nullptr, box ? qPrintable(box->text()) : "");
        QVERIFY(platform::IsDirectory(expected));
        // Closing saves where the settings were read.
        window->controls().get<QLineEdit>("extensions")->setText(QStringLiteral("saved"));
        window->close();
        QVERIFY(platform::IsDirectory(expected));
        // Read takes a path relative to the temporary folder, so the folder's path and the slash
        // after it are cut off: "@/job" ends up as "job/Pelkano.ini".
        const std::string saved = dir.Read(expected.substr(dir.path().size() + 1) + "/Pelkano.ini");
        // The line breaks on both sides make the match a whole line, so "saved" inside a longer
        // value would not count.
        QVERIFY2(saved.find("\r\nsaved\r\n") != std::string::npos, saved.c_str());
    } else {
        QVERIFY(box != nullptr);
        QVERIFY(box->isVisible());
        const QString text = box->text();
        QVERIFY2(text.contains(QString::fromStdString(expected)), qPrintable(text));
        // The windows' reason (Japanese here), as every other message gives it.
        const std::string reason = ErrorReason(std::error_code(problem, std::generic_category()));
        QVERIFY2(text.contains(QString::fromStdString(reason)), qPrintable(text));
        window.reset();  // without closing: a save there would fail and say so in a modal box
    }
    // The process leaves the temporary folder before dir goes out of scope, and the next row
    // starts from the original directory.
    QVERIFY(!platform::ChangeDirectory(startDir));
}

}  // namespace pelkano

QTEST_MAIN(pelkano::StartupWindowTest)
#include "startup_window_test.moc"
