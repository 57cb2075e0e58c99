#include "ui/startup.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QTranslator>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <vector>

#include "model/text.h"
#include "platform/display.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "ui/form_layout.h"
#include "ui/main_window.h"
#include "ui/progress_window.h"

namespace pelkano {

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
    if (!setting.platform.empty()) {
        return {};
    }
    if (setting.x.empty() && setting.wayland.empty()) {
        return NoWindowMessage(
            "there is no display here (neither DISPLAY nor WAYLAND_DISPLAY is set)", runner);
    }
    std::string names;
    if (!setting.x.empty()) {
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

bool InstallQtTranslations(QCoreApplication& app) {
    auto* translator = new QTranslator(&app);
    if (!translator->load(QStringLiteral("qtbase_ja"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

namespace {

std::string RunnerPath() {
    const std::string folder = ProgramFolder(platform::ExecutablePath());
    if (folder.empty()) {
        return "pelkano-run";
    }
    return folder + (folder == "/" ? "" : "/") + "pelkano-run";
}

// While QApplication is built, Qt's messages are held back: when its platform plugin cannot
// connect after all (a display that takes connections but refuses this client), Qt ends the
// process through a fatal message, which is replaced by the program's own explanation and exit
// status 1. When the application starts, the held messages go out as usual.
struct HeldMessage {
    QtMsgType type;
    QByteArray category;
    QString text;
};
struct StartupMessages {
    QtMessageHandler previous = nullptr;
    std::string runner;
    std::vector<HeldMessage> held;
};
StartupMessages* startupMessages = nullptr;

void HoldStartupMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    StartupMessages& messages = *startupMessages;
    if (type == QtFatalMsg) {
        std::string reason = "the window system cannot be opened";
        for (const HeldMessage& held : messages.held) {
            if (held.type != QtDebugMsg && held.type != QtInfoMsg) {
                reason += " (" + held.text.section(QLatin1Char('\n'), 0, 0).toStdString() + ")";
                break;
            }
        }
        const std::string message = NoWindowMessage(reason, messages.runner);
        std::fputs(message.c_str(), stderr);
        std::fflush(stderr);
        std::_Exit(1);
    }
    messages.held.push_back({type, QByteArray(context.category), text});
}

}  // namespace

int RunProgram(int argc, char** argv) {
    // Read before QApplication takes out the arguments it knows.
    const std::string arguments = ArgumentText(argc, argv);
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
    qInstallMessageHandler(messages.previous);
    startupMessages = nullptr;
    for (const HeldMessage& held : messages.held) {
        const QMessageLogContext context(nullptr, 0, nullptr, held.category.constData());
        qt_message_output(held.type, context, held.text);
    }
    InstallQtTranslations(app);
    app.setFont(WindowFont());
    app.setApplicationName(QStringLiteral("Pelkano"));
    app.setDesktopFileName(QStringLiteral("pelkano"));
    if (HasHomeSwitch(arguments)) {
        const std::string folder = ProgramFolder(platform::ExecutablePath());
        if (!folder.empty()) {
            platform::ChangeDirectory(folder);  // on failure the current directory stays
        }
    }
    try {
        MainWindow window(platform::CurrentDirectory());
        auto* progress =
            new ProgressWindow(window.runState(), &window);  // owned by the main window
        window.SetProgressWindow(progress);
        window.show();
        app.exec();
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, QStringLiteral("Pelkano"), QString::fromUtf8(e.what()));
    }
    return 0;
}

}  // namespace pelkano
