// SPDX-License-Identifier: GPL-3.0-or-later
#include "thumbnails/thumbnail_cache.h"

#include <fcntl.h>

#include <QBuffer>
#include <QCryptographicHash>
#include <QImageReader>
#include <QImageWriter>
#include <cstring>

#include "platform/fs.h"
#include "platform/settings_folder.h"
#include "platform/whole_file.h"

namespace pelkano::thumbnails {

namespace {

// A cached thumbnail larger than this is not one.
constexpr std::size_t kMaxCacheFileBytes = 4u << 20;
// The two arrays are paired by index: "normal" holds pictures up to 128 pixels a side, "large" up
// to 256.
constexpr const char* kSizeFolders[] = {"normal", "large"};
constexpr int kFolderSizes[] = {128, 256};

// Plain ASCII ranges are used, so the locale cannot change the result. The set decides the URI and
// through it the cache file's name: changing it would make thumbnails already stored under
// affected paths impossible to find.
bool Unreserved(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::strchr("-._~!$&'()*+,;=:@/", c) != nullptr;
}

std::string Md5Hex(std::string_view text) {
    return QCryptographicHash::hash(
               QByteArrayView(text.data(), static_cast<qsizetype>(text.size())),
               QCryptographicHash::Md5)
        .toHex()
        .toStdString();
}

// The version is part of the folder, so failures recorded by one version do not stop another from
// trying the same files again.
std::string FailFolder(const std::string& root) {
    return platform::JoinPath(root, "fail/pelkano-" PELKANO_VERSION);
}

// The picture is encoded in memory first, so a failed encoding leaves the disk untouched. The
// folder, open to its owner only, must exist before the file is put in place; either platform call
// failing makes the result false.
bool WritePng(const std::string& folder, const std::string& path, const QImage& image) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    // zlib's fastest level: at the default one, storing a thumbnail took twice the time (ten times
    // that of making one from an Exif thumbnail); the file grows by about a third.
    writer.setCompression(1);
    if (!writer.write(image)) {
        return false;
    }
    return !platform::MakeDirectories(folder, 0700) &&
           !platform::ReplaceFileQuickly(
               path, std::string_view(png.constData(), static_cast<std::size_t>(png.size())));
}

// The PNG at path, when its Thumb::URI is uri and its Thumb::MTime is mtime.
std::optional<QImage> ReadValid(const std::string& path, const std::string& uri, int64_t mtime) {
    std::string bytes;
    // A missing or unreadable file is simply a miss, like a picture that fails the checks below.
    if (platform::ReadWholeFile(path, bytes, kMaxCacheFileBytes)) {
        return std::nullopt;
    }
    QBuffer buffer;
    buffer.setData(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    reader.setAllocationLimit(64);
    QImage image;
    // The time must be equal, not merely newer, so a source replaced by an older copy also misses.
    // A PNG without these texts yields empty strings and does not match.
    if (!reader.read(&image) || image.text("Thumb::URI").toStdString() != uri ||
        image.text("Thumb::MTime") != QString::number(mtime)) {
        return std::nullopt;
    }
    return image;
}

}  // namespace

std::string FileUri(std::string_view absolutePath) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (const char ch : absolutePath) {
        // The byte is made unsigned before it is split, since a negative char would index outside
        // kHex. A space becomes "%20", and the UTF-8 bytes C3 A9 become "%C3%A9".
        const auto c = static_cast<unsigned char>(ch);
        if (Unreserved(c)) {
            uri.push_back(ch);
        } else {
            uri += {'%', kHex[c >> 4], kHex[c & 15]};
        }
    }
    return uri;
}

ThumbnailCache::ThumbnailCache(std::string root) : root_(std::move(root)) {}

// An empty result is a valid root: a cache built on it finds nothing and refuses to store.
std::string ThumbnailCache::DefaultRoot() {
    const std::string cache = platform::CacheDirectory();
    return cache.empty() ? std::string() : platform::JoinPath(cache, "thumbnails");
}

// Sizes up to 128 use "normal"; 129 and everything above, even beyond 256, use "large".
const char* ThumbnailCache::FolderFor(int size) {
    return size <= kFolderSizes[0] ? kSizeFolders[0] : kSizeFolders[1];
}

std::string ThumbnailCache::PathFor(std::string_view absolutePath, int size) const {
    return platform::JoinPath(platform::JoinPath(root_, FolderFor(size)),
                              Md5Hex(FileUri(absolutePath)) + ".png");
}

std::optional<CachedThumbnail> ThumbnailCache::Find(std::string_view absolutePath, int size,
                                                    int64_t mtimeSeconds) const {
    if (root_.empty()) {
        return std::nullopt;
    }
    std::optional<QImage> image =
        ReadValid(PathFor(absolutePath, size), FileUri(absolutePath), mtimeSeconds);
    if (!image) {
        return std::nullopt;
    }
    CachedThumbnail found;
    found.mimeType = image->text("Thumb::Mimetype").toStdString();
    bool ok = false;
    // A missing or malformed length leaves ok false and gives -1. Lengths are kept in whole
    // seconds, so 12345 ms is stored as "12" and comes back as 12000.
    const qlonglong seconds = image->text("Thumb::Movie::Length").toLongLong(&ok);
    found.videoMs = ok && seconds >= 0 ? seconds * 1000 : -1;
    // The image is moved out last, because the texts above are read from it.
    found.image = std::move(*image);
    return found;
}

bool ThumbnailCache::Store(std::string_view absolutePath, int size, const SourceFacts& facts,
                           const QImage& image) const {
    if (root_.empty() || image.isNull()) {
        return false;
    }
    // The limit is the folder's size, not the one asked for: a request for 100 may store up to 128
    // pixels, which serves every size sharing that folder.
    const int box = size <= kFolderSizes[0] ? kFolderSizes[0] : kFolderSizes[1];
    QImage png = image.width() > box || image.height() > box
                     ? image.scaled(box, box, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                     : image;
    // ReadValid demands exactly this URI and time. Setting texts detaches png from the shared
    // pixel data, so the caller's image stays unchanged.
    png.setText("Thumb::URI", QString::fromStdString(FileUri(absolutePath)));
    png.setText("Thumb::MTime", QString::number(facts.mtimeSeconds));
    png.setText("Thumb::Size", QString::number(facts.size));
    if (!facts.mimeType.empty()) {
        png.setText("Thumb::Mimetype", QString::fromStdString(facts.mimeType));
    }
    if (facts.videoMs >= 0) {
        png.setText("Thumb::Movie::Length", QString::number(facts.videoMs / 1000));
    }
    png.setText("Software", "Pelkano " PELKANO_VERSION);
    return WritePng(platform::JoinPath(root_, FolderFor(size)), PathFor(absolutePath, size), png);
}

bool ThumbnailCache::RecordFailure(std::string_view absolutePath, int64_t mtimeSeconds) const {
    if (root_.empty()) {
        return false;
    }
    // The picture itself carries nothing; only its URI and time matter, which HasFailure checks
    // through ReadValid.
    QImage mark(1, 1, QImage::Format_ARGB32);
    mark.fill(Qt::transparent);
    mark.setText("Thumb::URI", QString::fromStdString(FileUri(absolutePath)));
    mark.setText("Thumb::MTime", QString::number(mtimeSeconds));
    mark.setText("Software", "Pelkano " PELKANO_VERSION);
    const std::string folder = FailFolder(root_);
    return WritePng(folder, platform::JoinPath(folder, Md5Hex(FileUri(absolutePath)) + ".png"),
                    mark);
}

// A failure counts only while the file keeps the recorded modification time, so a changed file is
// tried again.
bool ThumbnailCache::HasFailure(std::string_view absolutePath, int64_t mtimeSeconds) const {
    if (root_.empty()) {
        return false;
    }
    const std::string path =
        platform::JoinPath(FailFolder(root_), Md5Hex(FileUri(absolutePath)) + ".png");
    return ReadValid(path, FileUri(absolutePath), mtimeSeconds).has_value();
}

int ThumbnailCache::StoreForNewPlace(std::string_view oldPath, int64_t oldMtimeSeconds,
                                     std::string_view newPath) const {
    platform::FileStat moved;
    if (platform::StatFile(AT_FDCWD, std::string(newPath).c_str(), moved)) {
        return 0;
    }
    int stored = 0;
    for (const int size : kFolderSizes) {
        // The lookup needs the old time, because that is what the stored thumbnail carries. The
        // copy gets the time and size of the file at its new place, or later lookups there would
        // miss.
        std::optional<CachedThumbnail> found = Find(oldPath, size, oldMtimeSeconds);
        const SourceFacts facts{moved.updatedSeconds, moved.size,
                                found ? found->mimeType : std::string(),
                                found ? found->videoMs : -1};
        // Each size is handled on its own, so the result is 0, 1 or 2; the entries for the old
        // path are left in place.
        if (found && Store(newPath, size, facts, found->image)) {
            ++stored;
        }
    }
    return stored;
}

}  // namespace pelkano::thumbnails
