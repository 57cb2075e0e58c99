#include "ui/startup.h"

#include <QApplication>
#include <QMessageBox>
#include <exception>

#include "model/text.h"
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

int RunProgram(int argc, char** argv) {
    // Read before QApplication takes out the arguments it knows.
    const std::string arguments = ArgumentText(argc, argv);
    QApplication app(argc, argv);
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
