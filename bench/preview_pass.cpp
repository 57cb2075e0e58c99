// SPDX-License-Identifier: GPL-3.0-or-later
// The preview window's grid over a folder of photos, for bench/run (QT_QPA_PLATFORM=offscreen):
//   preview_pass grid DIR CACHE   the plan of moving DIR's files into one folder, in the window
//                                 with the thumbnail maker over the cache at CACHE; prints the
//                                 seconds from opening until the first screen of tiles has been
//                                 painted with every picture, and until every tile's picture has
//                                 been made (the view scrolled a screen on each time the tiles in
//                                 view all have theirs)
//   preview_pass open COUNT CACHE the plan of COUNT files that are not there, in 100 folders;
//   prints
//                                 the seconds until the grid has painted once
// Figures go to standard output as "figure NAME VALUE" lines, with the peak resident memory.
// Ends with status 1 when the window did not get there within the deadline.
#include <sys/resource.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QScrollBar>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/fs.h"
#include "thumbnails/thumbnail_cache.h"
#include "ui/preview_window.h"
#include "ui/tile_loader.h"
#include "ui/tile_view.h"

namespace {

using namespace pelkano;

constexpr qint64 kDeadlineMs = 60'000;

// Counts the paints of a widget.
class PaintCounter : public QObject {
  public:
    int paints = 0;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
        }
        return QObject::eventFilter(watched, event);
    }
};

void Figure(const char* name, double value) {
    std::printf("figure %s %.3f\n", name, value);
}

void PeakMemory() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    Figure("peak_rss_mib", static_cast<double>(usage.ru_maxrss) / 1024.0);
}

std::vector<PlanRow> MoveRows(const std::vector<std::string>& sources, const std::string& to) {
    std::vector<PlanRow> rows;
    rows.reserve(sources.size());
    for (const std::string& source : sources) {
        const std::string name = source.substr(source.rfind('/') + 1);
        PlanRow& row = rows.emplace_back();
        row.action = PlanAction::kMove;
        row.source = source;
        row.destination = platform::JoinPath(to, name);
    }
    return rows;
}

PreviewSetup Setup(const std::string& destination, const std::string& cache) {
    thumbnails::ThumbnailerOptions options;
    options.cache = std::make_shared<thumbnails::ThumbnailCache>(cache);
    PreviewSetup setup;
    setup.destinations = {destination};
    setup.images = std::make_shared<ThumbnailerSource>(std::move(options));
    return setup;
}

// Runs the event loop until done() holds; false at the deadline.
template <typename Done>
bool Until(const QElapsedTimer& clock, Done done) {
    while (!done()) {
        if (clock.elapsed() > kDeadlineMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// The tiles in the grid's viewport.
std::vector<uint32_t> InView(PreviewWindow& window) {
    std::vector<uint32_t> shown;
    const QRect view = window.grid->viewport()->rect();
    const auto count = static_cast<uint32_t>(window.model().planRows().size());
    for (uint32_t i = 0; i < count; ++i) {
        if (window.grid->TileRect(i).intersects(view)) {
            shown.push_back(i);
        }
    }
    return shown;
}

bool AllPictured(PreviewWindow& window, const std::vector<uint32_t>& tiles) {
    return std::all_of(tiles.begin(), tiles.end(), [&](uint32_t i) {
        return window.grid->loader().Find(window.model().planRows()[i].source) != nullptr;
    });
}

int Grid(const std::string& dir, const std::string& cache) {
    std::vector<std::string> names;
    platform::ListNames(dir, names);
    std::sort(names.begin(), names.end());
    std::vector<std::string> sources;
    for (const std::string& name : names) {
        sources.push_back(platform::JoinPath(dir, name));
    }
    const std::string destination = dir + ".moved";

    QElapsedTimer clock;
    clock.start();
    PreviewWindow window(MoveRows(sources, destination), nullptr, Setup(destination, cache));
    PaintCounter counter;
    window.grid->viewport()->installEventFilter(&counter);
    std::unordered_set<std::string> made;
    int paintsAtLast = 0;  // the paints before the latest picture came
    QObject::connect(&window.grid->loader(), &TileLoader::imageReady, [&](const QString& path) {
        made.insert(path.toStdString());
        paintsAtLast = counter.paints;
    });
    window.show();

    std::vector<uint32_t> first;
    const bool shown = Until(clock, [&] {
        if (first.empty()) {
            first = InView(window);
        }
        return !first.empty() && AllPictured(window, first) && counter.paints > paintsAtLast;
    });
    if (!shown) {
        std::fprintf(stderr, "the first screen did not fill within the deadline\n");
        return 1;
    }
    Figure("first_screen_s", static_cast<double>(clock.nsecsElapsed()) / 1e9);
    Figure("first_screen_tiles", static_cast<double>(first.size()));

    QScrollBar* bar = window.grid->verticalScrollBar();
    const bool all = Until(clock, [&] {
        if (made.size() >= sources.size()) {
            return true;
        }
        if (AllPictured(window, InView(window)) && bar->value() < bar->maximum()) {
            bar->setValue(std::min(bar->maximum(), bar->value() + bar->pageStep()));
        }
        return false;
    });
    if (!all) {
        std::fprintf(stderr, "%zu of %zu pictures within the deadline\n", made.size(),
                     sources.size());
        return 1;
    }
    Figure("all_s", static_cast<double>(clock.nsecsElapsed()) / 1e9);
    Figure("tiles", static_cast<double>(sources.size()));
    PeakMemory();
    window.done(0);
    return 0;
}

int Open(int count, const std::string& cache) {
    std::vector<std::string> sources;
    char name[64];
    for (int i = 0; i < count; ++i) {
        std::snprintf(name, sizeof name, "/nowhere/card/%03d/IMG_%05d.JPG", i / 100, i);
        sources.emplace_back(name);
    }
    const std::string destination = "/nowhere/moved";

    QElapsedTimer clock;
    clock.start();
    PreviewWindow window(MoveRows(sources, destination), nullptr, Setup(destination, cache));
    PaintCounter counter;
    window.grid->viewport()->installEventFilter(&counter);
    window.show();
    if (!Until(clock, [&] { return counter.paints > 0; })) {
        std::fprintf(stderr, "the grid did not paint within the deadline\n");
        return 1;
    }
    Figure("open_s", static_cast<double>(clock.nsecsElapsed()) / 1e9);
    Figure("tiles", static_cast<double>(count));
    PeakMemory();
    window.done(0);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "grid" && argc == 4) {
        return Grid(argv[2], argv[3]);
    }
    if (mode == "open" && argc == 4) {
        return Open(std::atoi(argv[2]), argv[3]);
    }
    std::fprintf(stderr, "usage: preview_pass grid DIR CACHE | open COUNT CACHE\n");
    return 2;
}
