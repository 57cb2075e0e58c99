// SPDX-License-Identifier: GPL-3.0-or-later
#include "thumbnails/thumbnailer.h"

#include <fcntl.h>

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QMimeDatabase>
#include <cstring>
#include <string_view>
#include <vector>

#include "engine/content/embedded_previews.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "thumbnails/helper_protocol.h"
#include "thumbnails/image_decode.h"
#include "thumbnails/thumbnail_cache.h"

namespace pelkano::thumbnails {

namespace {

using Kind = Thumbnail::Kind;

// Bytes read to tell a file's format and type.
constexpr std::size_t kHeadBytes = 4096;
// Files larger than this are not read whole for a decode.
constexpr uint64_t kMaxWholeFileBytes = 256u << 20;

// What a file's first bytes say it is.
enum class Format { kJpeg, kTiff, kCr3, kHeif, kVideo, kOther };

// A null flag means the caller offers no way to cancel. A relaxed load is enough because nothing
// but the flag's own value is read on the strength of it.
bool Cancelled(const std::atomic_bool* cancel) {
    return cancel != nullptr && cancel->load(std::memory_order_relaxed);
}

// Compares bytes 8 to 11 of head, the major brand of an ftyp box, with the given brands; the
// compatible brands that follow are not looked at. head needs at least 8 bytes, or substr throws,
// which FormatOf ensures by asking for 12 first.
bool HasBrand(std::string_view head, std::initializer_list<std::string_view> brands) {
    for (std::string_view b : brands) {
        if (head.substr(8, 4) == b) {
            return true;
        }
    }
    return false;
}

// Judges by content alone. The JPEG and TIFF signatures need three and two bytes, so they are
// tested before the 12-byte minimum of the box tests; an empty head passes both and ends as
// kOther.
Format FormatOf(std::string_view head) {
    const auto* b = reinterpret_cast<const unsigned char*>(head.data());
    if (head.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) {
        return Format::kJpeg;
    }
    if (head.starts_with("II") || head.starts_with("MM")) {
        return Format::kTiff;  // TIFF, and the raws built on it (some alter the magic number)
    }
    if (head.size() < 12) {
        return Format::kOther;
    }
    // An ISO media file starts with a four-byte box size, then the four-letter box type.
    const std::string_view box = head.substr(4, 4);
    if (box == "ftyp") {
        if (HasBrand(head, {"crx "})) {
            return Format::kCr3;
        }
        // HEIF and AVIF share the ftyp container with MP4, so the brand alone separates them; a
        // brand missing from this list is taken for a video.
        if (HasBrand(head, {"heic", "heix", "hevc", "hevx", "heim", "heis", "hevm", "hevs", "mif1",
                            "msf1", "avif", "avis"})) {
            return Format::kHeif;
        }
        return Format::kVideo;  // MP4, MOV, M4V, 3GP and their kin
    }
    if (box == "moov" || box == "mdat" || box == "wide" || box == "free" || box == "skip") {
        return Format::kVideo;  // an old QuickTime movie without ftyp
    }
    return Format::kOther;
}

// Succeeds only when the full range was read. A range that runs past the end of the file gives got
// < length and counts as failed, and out must then not be used.
bool ReadRange(platform::ReadOnlyFile& file, uint64_t offset, uint64_t length, QByteArray& out) {
    out.resize(static_cast<qsizetype>(length));
    std::size_t got = 0;
    return !file.ReadAt(offset, out.data(), static_cast<std::size_t>(length), got) && got == length;
}

// A null image turns the wanted kind into Broken, so callers can pass a decode's result unchecked.
// The test has to come before the image is moved from.
Thumbnail Made(QImage image, Kind kind, std::string mime) {
    Thumbnail t;
    t.kind = image.isNull() ? Kind::Broken : kind;
    t.image = std::move(image);
    t.mimeType = std::move(mime);
    return t;
}

Thumbnail Marked(Kind kind, std::string mime) {
    Thumbnail t;
    t.kind = kind;
    t.mimeType = std::move(mime);
    return t;
}

// One file being thumbnailed: the open file, its first bytes and its type.
struct Source {
    // A reference: the request must outlive the Source, as it does inside MakeFresh.
    const ThumbnailRequest& request;
    platform::ReadOnlyFile file;
    uint64_t size = 0;
    std::string head;
    std::string mime;
};

// The picture from an embedded preview: the one that fills the box, else the largest.
QImage FromPreview(Source& s, const content::EmbeddedPreviews& previews, bool mustFill) {
    const auto size = static_cast<uint32_t>(s.request.size);
    const content::EmbeddedImage* chosen = content::ChoosePreview(previews, size);
    QByteArray bytes;
    // With mustFill, a preview whose longer side is below the box is refused: 160 x 120 serves a
    // request for 128, but for 256 the result is null and FromPhoto goes on to the whole file.
    if (chosen == nullptr || (mustFill && std::max(chosen->width, chosen->height) < size) ||
        !ReadRange(s.file, chosen->offset, chosen->length, bytes)) {
        return {};
    }
    return Oriented(DecodeScaled(bytes, s.request.size, false, "jpeg"), previews.orientation);
}

// The whole file decoded, by Qt's image readers; a JPEG is decoded scaled and must be whole.
QImage FromWholeFile(Source& s, Format format, uint32_t orientation) {
    QByteArray bytes;
    // The size is checked before anything is allocated; a file of exactly kMaxWholeFileBytes is
    // still read.
    if (s.size > kMaxWholeFileBytes || !ReadRange(s.file, 0, s.size, bytes)) {
        return {};
    }
    if (format != Format::kJpeg) {
        return DecodeScaled(bytes, s.request.size, true);
    }
    const std::span<const unsigned char> view(reinterpret_cast<const unsigned char*>(bytes.data()),
                                              static_cast<std::size_t>(bytes.size()));
    // A JPEG decoder can deliver a picture from cut-off data, so completeness is checked first.
    // The null image returned here makes FromPhoto answer Broken.
    if (!content::JpegIsComplete(view)) {
        return {};
    }
    return Oriented(DecodeScaled(bytes, s.request.size, false, "jpeg"), orientation);
}

Thumbnail FromPhoto(Source& s, Format format) {
    const content::EmbeddedPreviews previews = content::FindEmbeddedPreviews(s.file);
    // A JPEG's own thumbnail serves only when it fills the box; a raw's best preview always.
    QImage image = FromPreview(s, previews, format == Format::kJpeg);
    // A CR3 is not handed to the whole-file decode; without a usable preview it goes on to the
    // type icon or the broken mark.
    if (image.isNull() && format != Format::kCr3) {
        image = FromWholeFile(s, format, previews.orientation);
    }
    if (!image.isNull()) {
        return Made(std::move(image), Kind::Picture, s.mime);
    }
    // A raw whose structure is sound but offers nothing to show is not broken: its type's icon.
    const bool sound = format != Format::kJpeg && previews.structureRead;
    return Marked(sound ? Kind::TypeIcon : Kind::Broken, s.mime);
}

// Separates files that are no pictures from damaged ones. A text file has no image format and gets
// its type's icon; a PNG with a good signature but bad data passes the probe, fails to decode and
// becomes Broken in Made.
Thumbnail FromOther(Source& s) {
    QBuffer probe;
    probe.setData(QByteArray(s.head.data(), static_cast<qsizetype>(s.head.size())));
    probe.open(QIODevice::ReadOnly);
    if (QImageReader::imageFormat(&probe).isEmpty()) {
        return Marked(Kind::TypeIcon, s.mime);
    }
    return Made(FromWholeFile(s, Format::kOther, 0), Kind::Picture, s.mime);
}

std::string MimeOf(const std::string& path, const std::string& head) {
    // Built at the first call and shared by the threads; C++ guards the initialisation of a
    // function's static.
    static const QMimeDatabase db;
    return db
        .mimeTypeForFileNameAndData(QString::fromStdString(path),
                                    QByteArray(head.data(), static_cast<qsizetype>(head.size())))
        .name()
        .toStdString();
}

}  // namespace

Thumbnailer::Thumbnailer(ThumbnailerOptions options) : options_(std::move(options)) {
    if (options_.helperPath.empty()) {
        options_.helperPath = DefaultHelperPath();
    }
}

Thumbnailer::~Thumbnailer() = default;

// Tries the cache, then a recorded failure, then MakeFresh, and notes the outcome. The state of
// one file lives in locals, so concurrent calls share nothing here but options_.
Thumbnail Thumbnailer::Make(const ThumbnailRequest& request, const std::atomic_bool* cancel) const {
    platform::FileStat stat;
    // A true result from StatFile means failure. Folders, missing files and other non-regular
    // files end here, with no type and no failure recorded.
    if (platform::StatFile(AT_FDCWD, request.path.c_str(), stat) ||
        stat.kind != platform::FileStat::Kind::kFile || Cancelled(cancel)) {
        return Marked(Kind::Broken, {});
    }
    const ThumbnailCache* cache = options_.cache.get();
    if (cache != nullptr) {
        if (auto hit = cache->Find(request.path, request.size, stat.updatedSeconds)) {
            Thumbnail t;
            // Other programs may leave the type out: then the name tells it.
            t.mimeType = hit->mimeType.empty() ? MimeOf(request.path, {}) : hit->mimeType;
            // The cache does not keep the kind, so it is derived from the type.
            t.kind = t.mimeType.starts_with("video/") ? Kind::Video : Kind::Picture;
            // The folder for a size may hold larger pictures: a request for 64 reads the normal
            // folder, made for 128.
            t.image = FitInto(hit->image, request.size);
            t.videoMs = hit->videoMs;
            return t;
        }
        // A file that failed is not tried again until its last-write time changes.
        if (cache->HasFailure(request.path, stat.updatedSeconds)) {
            return Marked(Kind::Broken, MimeOf(request.path, {}));
        }
    }
    Thumbnail made = MakeFresh(request, cancel);
    // Must come before the cache is written: a helper run broken off by cancel would otherwise be
    // recorded as the file's failure and keep later calls from trying again.
    if (Cancelled(cancel)) {
        return Marked(Kind::Broken, made.mimeType);
    }
    if (cache != nullptr) {
        // The time stored is the one taken before the file was read, so a write in a later second
        // makes the entry invalid. A TypeIcon result is neither stored nor recorded and is worked
        // out anew next time.
        if (made.kind == Kind::Picture || made.kind == Kind::Video) {
            cache->Store(request.path, request.size,
                         {stat.updatedSeconds, stat.size, made.mimeType, made.videoMs}, made.image);
        } else if (made.kind == Kind::Broken) {
            cache->RecordFailure(request.path, stat.updatedSeconds);
        }
    }
    return made;
}

Thumbnail Thumbnailer::MakeFresh(const ThumbnailRequest& request,
                                 const std::atomic_bool* cancel) const {
    Source s{request, {}, 0, {}, {}};
    std::size_t got = 0;
    s.head.resize(kHeadBytes);
    if (s.file.Open(AT_FDCWD, request.path.c_str()) || s.file.Size(s.size) ||
        s.file.ReadAt(0, s.head.data(), kHeadBytes, got)) {
        return Marked(Kind::Broken, MimeOf(request.path, {}));
    }
    // Cuts off the unread zero bytes, so that the length checks in FormatOf see the file's real
    // length when it is shorter than kHeadBytes.
    s.head.resize(got);
    s.mime = MimeOf(request.path, s.head);
    const Format format = FormatOf(s.head);
    // The bytes choose the path, not the name: a JPEG named photo.png still goes to FromPhoto.
    switch (format) {
        case Format::kJpeg:
        case Format::kTiff:
        case Format::kCr3:
            return FromPhoto(s, format);
        case Format::kHeif:
            return FromHelper("heif", s.mime, request, cancel);
        case Format::kVideo:
            return FromHelper("video", s.mime, request, cancel);
        case Format::kOther:
            break;
    }
    return FromOther(s);
}

Thumbnail Thumbnailer::FromHelper(const char* what, const std::string& mime,
                                  const ThumbnailRequest& request,
                                  const std::atomic_bool* cancel) const {
    const int size = std::min(request.size, kHelperMaxSize);
    platform::HelperRun run;
    if (platform::RunHelper({options_.helperPath, what, std::to_string(size), request.path},
                            kHelperMaxOutput, options_.helperTimeoutMs, cancel, run)) {
        return Marked(Kind::TypeIcon, mime);  // no helper: the type's icon, as for any file
    }
    HelperPicture picture;
    // Has to precede the next test, which takes an exit status other than kHelperMade as Broken.
    if (run.end == platform::HelperRun::End::kExited && run.exitStatus == kHelperNoPicture) {
        return Marked(Kind::TypeIcon, mime);
    }
    if (run.end != platform::HelperRun::End::kExited || run.exitStatus != kHelperMade ||
        !DecodeHelperOutput(run.output, picture)) {
        return Marked(Kind::Broken, mime);
    }
    // Wraps the bytes of picture.rgba without copying them; rows are unpadded, so a width of 128
    // gives 512 bytes per line.
    const QImage rgba(reinterpret_cast<const uchar*>(picture.rgba.data()),
                      static_cast<int>(picture.width), static_cast<int>(picture.height),
                      static_cast<qsizetype>(picture.width) * 4, QImage::Format_RGBA8888);
    // copy() gives the image its own pixels; the result outlives picture, whose buffer ends with
    // this function.
    Thumbnail t = Made(FitInto(Oriented(rgba.copy(), picture.orientation), request.size),
                       std::strcmp(what, "video") == 0 ? Kind::Video : Kind::Picture, mime);
    t.videoMs = picture.videoMs;
    return t;
}

std::string Thumbnailer::DefaultHelperPath() {
    // For /usr/bin/pelkano, folder is /usr/bin and the second candidate lies under /usr. That one
    // is returned without a check that it exists.
    const std::string folder = platform::ParentFolder(platform::ExecutablePath());
    const std::string beside = platform::JoinPath(folder, kHelperName);
    if (platform::Exists(beside)) {
        return beside;  // the build tree
    }
    // Installed: bin/pelkano and libexec/pelkano/pelkano-thumbnailer under one prefix.
    return platform::JoinPath(
        platform::JoinPath(platform::ParentFolder(folder), PELKANO_HELPER_DIR), kHelperName);
}

}  // namespace pelkano::thumbnails
