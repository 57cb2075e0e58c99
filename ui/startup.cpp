// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/startup.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <vector>

#include "model/error_text.h"
#include "model/text.h"
#include "platform/display.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "ui/form_layout.h"
#include "ui/language.h"
#include "ui/main_window.h"
#include "ui/progress_window.h"

namespace pelkano {

// Takes the program from its command line to a running window, and ends early with a message on
// the terminal when that cannot work. RunProgram sets the order: options, display check,
// QApplication, translations, settings folder, windows, event loop. The display is probed before
// QApplication is built because Qt ends the process itself when it cannot connect; a message
// handler covers the cases the probe lets through. That handler reads its state through the global
// startupMessages, which is set only while QApplication is being built.
std::string ArgumentText(int argc, const char* const* argv) {
    std::string text;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) {
            text.push_back(' ');
        }
        text += argv[i];
    }
    return text;
}

bool HasHomeSwitch(std::string_view text) {
    // The bound is written as i + 1 < size so that an empty text does not wrap below zero.
    // "--help" does not match, since its "-h" is followed by "e", while "x-h" does.
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        const bool lead = text[i] == '-' || text[i] == '/';
        const bool letter = text[i + 1] == 'h' || text[i + 1] == 'H';
        const bool end = i + 2 == text.size() || text[i + 2] == ' ';
        if (lead && letter && end) {
            return true;
        }
    }
    return false;
}

std::string ProgramFolder(std::string_view programPath) {
    const std::size_t slash = FindLastChar(programPath, '/');
    if (slash == kNoPosition) {
        return {};
    }
    // "/usr/bin/pelkano" has its last slash at 8 and gives "/usr/bin". For "/pelkano" the slash is
    // at 0, and one character is kept so that the root does not turn into an empty path.
    return std::string(programPath.substr(0, slash == 0 ? 1 : slash));
}

DisplaySetting DisplayFromEnvironment() {
    return {platform::EnvironmentValue("QT_QPA_PLATFORM"), platform::EnvironmentValue("DISPLAY"),
            platform::EnvironmentValue("WAYLAND_DISPLAY"),
            platform::EnvironmentValue("XDG_RUNTIME_DIR")};
}

std::string NoWindowMessage(const std::string& reason, const std::string& runner) {
    return "pelkano: " + reason +
           ", so the window\n"
           "cannot open. Run it from a desktop session, or run the same job without a window:\n"
           "\n"
           "    " +
           runner + " --help\n    " + runner +
           " [--dir DIR] [--dry-run] [--verbose]\n"
           "\n"
           "pelkano-run reads and writes the same Pelkano.ini as the window.\n";
}

std::string DisplayProblem(const DisplaySetting& setting, const std::string& runner) {
    // A chosen platform such as "offscreen" may need no display at all, so nothing is probed.
    if (!setting.platform.empty()) {
        return {};
    }
    if (setting.x.empty() && setting.wayland.empty()) {
        return NoWindowMessage(
            "there is no display here (neither DISPLAY nor WAYLAND_DISPLAY is set)", runner);
    }
    std::string names;
    if (!setting.x.empty()) {
        // One display that is not plainly unreachable is enough to go on. X is tried first, and
        // only failed ones are collected in names for the message.
        if (platform::ProbeXDisplay(setting.x) != platform::DisplayReach::kUnreachable) {
            return {};
        }
        names = "DISPLAY=" + setting.x;
    }
    if (!setting.wayland.empty()) {
        if (platform::ProbeWaylandDisplay(setting.wayland, setting.runtimeDir) !=
            platform::DisplayReach::kUnreachable) {
            return {};
        }
        names += (names.empty() ? "" : ", ") + std::string("WAYLAND_DISPLAY=") + setting.wayland;
    }
    return NoWindowMessage("the display cannot be opened (" + names + ")", runner);
}

namespace {

std::string RunnerPath() {
    const std::string folder = ProgramFolder(platform::ExecutablePath());
    if (folder.empty()) {
        return "pelkano-run";
    }
    // The root already ends in a slash, so none is added there.
    return folder + (folder == "/" ? "" : "/") + "pelkano-run";
}

// While QApplication is built, Qt's messages are held back: when its platform plugin cannot
// connect after all (a display that takes connections but refuses this client), Qt ends the
// process through a fatal message, which is replaced by the program's own explanation and exit
// status 1. When the application starts, the held messages go out as usual.
struct HeldMessage {
    // The category is copied into a QByteArray because the context's pointers need not outlive the
    // handler's call.
    QtMsgType type;
    QByteArray category;
    QString text;
};
struct StartupMessages {
    QtMessageHandler previous = nullptr;
    std::string runner;
    std::vector<HeldMessage> held;
};
// HoldStartupMessage uses this without a null check, so it has to be set before the handler is
// installed and cleared only after the handler is gone.
StartupMessages* startupMessages = nullptr;

void HoldStartupMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    StartupMessages& messages = *startupMessages;
    if (type == QtFatalMsg) {
        std::string reason = "the window system cannot be opened";
        for (const HeldMessage& held : messages.held) {
            // The first warning or error held usually names the cause, so its first line goes into
            // the explanation; debug and info messages are passed over.
            if (held.type != QtDebugMsg && held.type != QtInfoMsg) {
                reason += " (" + held.text.section(QLatin1Char('\n'), 0, 0).toStdString() + ")";
                break;
            }
        }
        const std::string message = NoWindowMessage(reason, messages.runner);
        std::fputs(message.c_str(), stderr);
        // std::_Exit flushes no streams and runs no destructors, so the message is flushed by
        // hand. Returning from here instead would let Qt abort the process.
        std::fflush(stderr);
        std::_Exit(1);
    }
    messages.held.push_back({type, QByteArray(context.category), text});
}

}  // namespace

namespace {

constexpr int kExitUsage = 2;

const char kUsage[] =
    "Usage: pelkano [-h] [--user | --dir DIR]\n"
    "\n"
    "Opens the window in which a job is set up and run. The settings file Pelkano.ini is read\n"
    "when the window opens and saved when it closes, in the current directory unless:\n"
    "\n"
    "  -h          the program's own folder\n"
    "  --user      the user's settings folder, $XDG_CONFIG_HOME/pelkano (by default\n"
    "              ~/.config/pelkano), made when missing\n"
    "  --dir DIR   the folder DIR\n"
    "  --help      show this text\n"
    "  --version   show the program's version\n"
    "\n"
    "pelkano-run runs the same job without a window. See pelkano(1).\n";

}  // namespace

StartOptions ReadStartOptions(int argc, const char* const* argv) {
    StartOptions options;
    // The search covers the whole text, so a folder name such as "a-h" sets this too.
    // ChooseSettingsFolder ignores it once --user or --dir has chosen the place.
    options.homeSwitch = HasHomeSwitch(ArgumentText(argc, argv));
    bool user = false;
    bool dirGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help") {
            options.help = true;
        } else if (arg == "--version") {
            options.version = true;
        } else if (arg == "--user") {
            user = true;
        } else if (arg == "--dir" || arg.starts_with("--dir=")) {
            if (arg == "--dir") {
                // The next argument is taken whatever it looks like: "--dir --user" names a folder
                // "--user" and does not set user. With nothing after it the folder is empty, which
                // is reported below.
                options.dir = i + 1 < argc ? argv[++i] : "";
            } else {
                // "--dir=" is six characters long, so "--dir=/tmp/a" leaves "/tmp/a".
                options.dir = arg.substr(6);
            }
            if (options.dir.empty()) {
                options.error = "--dir needs a folder";
            }
            dirGiven = true;
        }
    }
    // An earlier error is kept, so a missing folder is reported before the clash of switches.
    if (user && dirGiven && options.error.empty()) {
        options.error = "--user and --dir cannot be combined";
    }
    if (user) {
        options.place = platform::SettingsPlace::kUser;
    } else if (dirGiven) {
        options.place = platform::SettingsPlace::kGiven;
    }
    return options;
}

platform::SettingsFolder ChooseSettingsFolder(const StartOptions& options) {
    // The directory must change before the platform call below, which is asked for the current
    // directory in this case.
    if (options.place == platform::SettingsPlace::kCurrentDirectory && options.homeSwitch) {
        const std::string folder = ProgramFolder(platform::ExecutablePath());
        if (!folder.empty()) {
            platform::ChangeDirectory(folder);  // on failure the current directory stays
        }
    }
    platform::SettingsFolder folder = platform::ChooseSettingsFolder(options.place, options.dir);
    if (folder.path.empty()) {
        // No home folder to hold the user's: keep the settings where a start without a switch
        // would, and let the error say why.
        platform::CurrentDirectory(folder.path);  // empty when it cannot be found either
    }
    return folder;
}

std::string SettingsFolderProblem(const platform::SettingsFolder& folder) {
    // An error from choosing the folder comes first; only without one is the folder tested for
    // writing.
    const std::error_code problem =
        folder.error ? folder.error : platform::CheckFolderWritable(folder.path);
    if (!problem) {
        return {};
    }
    return QCoreApplication::translate(
               "pelkano::Startup", "設定フォルダに書き込めないため、終了時に設定を保存できません。")
               .toStdString() +
           "\n" + folder.path + "\n(" +
           Translate(kErrorReasonContext, ErrorReason(problem)).toStdString() + ")";
}

std::unique_ptr<MainWindow> OpenMainWindow(const platform::SettingsFolder& folder) {
    auto window = std::make_unique<MainWindow>(folder.path);
    // The progress window works on the run state held by the main window, so the main window must
    // exist first.
    auto* progress = new ProgressWindow(window->runState(), window.get());  // owned by the window
    window->SetProgressWindow(progress);
    window->show();
    window->ShowStartProblems();
    const std::string problem = SettingsFolderProblem(folder);
    if (!problem.empty()) {
        auto* box = new QMessageBox(QMessageBox::Warning, window->windowTitle(),
                                    QString::fromStdString(problem), QMessageBox::Ok, window.get());
        box->setObjectName(QStringLiteral("SettingsFolderProblem"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        // open() returns at once, so the window can be handed back before the event loop starts.
        // The box deletes itself when closed.
        box->open();
    }
    return window;
}

int RunProgram(int argc, char** argv) {
    // Read before QApplication takes out the arguments it knows.
    const StartOptions options = ReadStartOptions(argc, argv);
    // Tested before --help and --version, so a wrong command line ends with status 2 even when it
    // also asks for help.
    if (!options.error.empty()) {
        std::fprintf(stderr, "pelkano: %s\nTry 'pelkano --help'.\n", options.error.c_str());
        return kExitUsage;
    }
    if (options.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (options.version) {
        std::puts("pelkano " PELKANO_VERSION);
        return 0;
    }
    // Worked out before "-h" can change the current directory.
    const std::string runner = RunnerPath();
    if (const std::string problem = DisplayProblem(DisplayFromEnvironment(), runner);
        !problem.empty()) {
        std::fputs(problem.c_str(), stderr);
        return 1;
    }
    StartupMessages messages{nullptr, runner, {}};
    startupMessages = &messages;
    messages.previous = qInstallMessageHandler(HoldStartupMessage);
    QApplication app(argc, argv);
    // The previous handler must be back before the held messages are sent out, or they would be
    // added to the list being walked.
    qInstallMessageHandler(messages.previous);
    startupMessages = nullptr;
    for (const HeldMessage& held : messages.held) {
        // Only the category was kept, so file, line and function are empty here.
        const QMessageLogContext context(nullptr, 0, nullptr, held.category.constData());
        qt_message_output(held.type, context, held.text);
    }
    // Comes before the windows are built, so that their texts are looked up with the translations
    // in place.
    InstallTranslations(SystemLanguage());
    app.setFont(WindowFont());
    app.setApplicationName(QStringLiteral("Pelkano"));
    app.setDesktopFileName(QStringLiteral("pelkano"));
    try {
        // The window lives inside the try block and is destroyed before app, as widgets must be.
        const std::unique_ptr<MainWindow> window = OpenMainWindow(ChooseSettingsFolder(options));
        app.exec();
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, QStringLiteral("Pelkano"), QString::fromUtf8(e.what()));
    }
    return 0;
}

}  // namespace pelkano
