// Renders the README's screenshots from the real windows, offscreen:
//   render_screenshots OUTPUT_DIR
// writes main-simple.png, main-extended.png and progress.png. The windows load a sample job from a
// temporary settings folder, so the user's own settings are never read or written.
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPixmap>
#include <QTemporaryDir>
#include <cstdio>
#include <fstream>

#include "ui/form_layout.h"
#include "ui/main_form.h"
#include "ui/progress_window.h"

namespace {

constexpr char kSampleJob[] =
    "[Parameter]\r\nTarget=0\r\nswDate0=1\r\nDate0=131401985\r\nswDate1=0\r\nDate1=0\r\n"
    "CopyMode=0\r\nDelFolder=1\r\nExtMode=0\r\n\r\n"
    "[Strings]\r\nIMG\r\njpg;jpeg;jpe;png;gif;bmp;heic\r\n\r\n"
    "[Folders]\r\n1/media/card/DCIM\r\n1/home/me/Downloads\r\n0/home/me/old-backup/photos\r\n"
    "1/mnt/nas/inbox/&scans\r\n\r\n"
    "[Target 0]\r\nPartition=100\r\nNumbering=1\r\nOrder=6\r\nInit=250\r\nHead=IMG\r\nFoot=\r\n"
    "Folder=/home/me/Pictures/gathered\r\n";

bool Save(QWidget& window, const QString& path) {
    const bool ok = window.grab().save(path);
    std::fprintf(ok ? stdout : stderr, "%s %s\n", ok ? "wrote" : "could not write",
                 qPrintable(path));
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setFont(pelkano::WindowFont());
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(out);
    QTemporaryDir settings;
    std::ofstream(QDir(settings.path()).filePath("Pelkano.ini").toStdString(), std::ios::binary)
        << kSampleJob;

    pelkano::TForm1 form(settings.path().toStdString());
    form.show();
    form.controls()["LB1"]->setFocus();
    app.processEvents();
    bool ok = Save(form, out + "/main-simple.png");

    form.BtOptionClick();
    form.resize(form.width(), form.height() + 40);
    app.processEvents();
    ok = Save(form, out + "/main-extended.png") && ok;

    pelkano::TForm2 progress(form.runState());
    progress.show();
    progress.ShowSearchFolder(QStringLiteral("抽出中 /media/card/DCIM"));
    progress.ShowFolder(QStringLiteral("100CANON"));
    app.processEvents();
    ok = Save(progress, out + "/progress.png") && ok;
    return ok ? 0 : 1;
}
