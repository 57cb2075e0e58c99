// SPDX-License-Identifier: GPL-3.0-or-later
// Thumbnails of a folder of photos, on as many threads as there are processors, for bench/run:
//   thumbnail_pass make DIR COUNT         COUNT camera-sized JPEGs (6000 x 4000 with a 160 x 120
//                                         Exif thumbnail, as cameras write them)
//   thumbnail_pass thumbnailer DIR [CACHE]  every file through the Thumbnailer (with the thumbnail
//                                         cache at CACHE)
//   thumbnail_pass floor DIR              every file decoded whole, scaled (a JPEG scaled as it is
//                                         decoded): what a plain decoder gives
// Ends with status 1 when a thumbnail could not be made.
#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/fs.h"
#include "platform/process.h"
#include "thumbnails/thumbnail_cache.h"
#include "thumbnails/thumbnailer.h"

namespace {

using namespace pelkano;

constexpr int kSize = 128;

std::string Encoded(const QImage& image, int quality) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    writer.write(image);
    return bytes.toStdString();
}

// A scene with gradients and edges, so that the JPEG has a camera-like amount of detail.
QImage Scene(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient sky(0, 0, width, height);
    sky.setColorAt(0, QColor(40, 90, 200));
    sky.setColorAt(1, QColor(230, 180, 60));
    p.fillRect(image.rect(), sky);
    for (int i = 0; i < 400; ++i) {
        p.fillRect((i * 7919) % width, (i * 104729) % height, 20 + i % 200, 10 + i % 150,
                   QColor::fromHsv((i * 37) % 360, 200, 120 + i % 120));
    }
    return image;
}

std::string ExifSegment(const std::string& thumbnail) {
    auto le = [](std::string& s, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
        }
    };
    std::string tiff("II*\0", 4);
    le(tiff, 8, 4);
    le(tiff, 1, 2);  // IFD0: Orientation 1
    le(tiff, 274, 2);
    le(tiff, 3, 2);
    le(tiff, 1, 4);
    le(tiff, 1, 4);
    le(tiff, 26, 4);
    le(tiff, 2, 2);  // IFD1: the thumbnail
    for (const uint32_t tag : {513u, 514u}) {
        le(tiff, tag, 2);
        le(tiff, 4, 2);
        le(tiff, 1, 4);
        le(tiff, tag == 513 ? 56 : static_cast<uint32_t>(thumbnail.size()), 4);
    }
    le(tiff, 0, 4);
    const std::string payload = std::string("Exif\0\0", 6) + tiff + thumbnail;
    const auto length = static_cast<uint32_t>(payload.size() + 2);
    return std::string("\xFF\xE1", 2) + static_cast<char>(length >> 8) +
           static_cast<char>(length & 0xFF) + payload;
}

int Make(const std::string& dir, int count) {
    const QImage scene = Scene(6000, 4000);
    const std::string main = Encoded(scene, 92);
    const std::string thumbnail = Encoded(scene.scaled(160, 120), 80);
    const std::string file = main.substr(0, 2) + ExifSegment(thumbnail) + main.substr(2);
    platform::MakeDirectories(dir, 0755);
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/IMG_%04d.JPG", i + 1);
        std::ofstream(dir + name, std::ios::binary) << file;
    }
    return 0;
}

// Calls make on every file of dir from as many threads as there are processors.
int ForEachFile(const std::string& dir, const std::function<bool(const std::string&)>& make) {
    std::vector<std::string> names;
    platform::ListNames(dir, names);
    std::atomic_size_t next{0};
    std::atomic_int failed{0};
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < platform::UsableProcessors(); ++t) {
        threads.emplace_back([&] {
            for (std::size_t i; (i = next++) < names.size();) {
                failed += make(platform::JoinPath(dir, names[i])) ? 0 : 1;
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    std::fprintf(stderr, "%zu files, %d without a thumbnail\n", names.size(), failed.load());
    return failed > 0 ? 1 : 0;
}

bool Floor(const std::string& path) {
    QImageReader reader(QString::fromStdString(path));
    reader.setAllocationLimit(512);
    const QSize size = reader.size();
    reader.setScaledSize(size.scaled(kSize, kSize, Qt::KeepAspectRatio));
    return !reader.read().isNull();
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 2 ? argv[1] : "";
    if (mode == "make" && argc == 4) {
        return Make(argv[2], std::atoi(argv[3]));
    }
    if (mode == "floor" && argc == 3) {
        return ForEachFile(argv[2], Floor);
    }
    if (mode == "thumbnailer" && (argc == 3 || argc == 4)) {
        thumbnails::ThumbnailerOptions options;
        if (argc == 4) {
            options.cache = std::make_shared<thumbnails::ThumbnailCache>(argv[3]);
        }
        const thumbnails::Thumbnailer thumbnailer(options);
        return ForEachFile(argv[2], [&](const std::string& path) {
            return thumbnailer.Make({path, kSize}, nullptr).kind ==
                   thumbnails::Thumbnail::Kind::Picture;
        });
    }
    std::fprintf(stderr,
                 "usage: thumbnail_pass make DIR COUNT | thumbnailer DIR [CACHE] | floor DIR\n");
    return 2;
}
