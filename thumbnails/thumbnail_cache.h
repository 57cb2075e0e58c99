// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop's thumbnail cache, shared with file managers: PNG files named by the MD5 of the
// file's URI under $XDG_CACHE_HOME/thumbnails/normal (128) and large (256), each carrying the URI
// and the file's last-write time (Thumb::URI, Thumb::MTime); a thumbnail is valid only while the
// time matches. Files that could not be thumbnailed are noted under fail/pelkano-<version>/.
// Safe to use from several threads and processes at once: every file is written under a temporary
// name and renamed into place.
#pragma once

#include <QImage>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pelkano::thumbnails {

// "file://" and the absolute path, with every byte but letters, digits and -._~!$&'()*+,;=:@/
// percent-encoded, as the desktop's file managers write it.
std::string FileUri(std::string_view absolutePath);

// What the cache keeps beside the picture.
struct CachedThumbnail {
    QImage image;
    std::string mimeType;  // Thumb::Mimetype, when written
    int64_t videoMs = -1;  // Thumb::Movie::Length, when written
};

// The file's facts a thumbnail is valid for.
struct SourceFacts {
    int64_t mtimeSeconds = 0;
    uint64_t size = 0;
    std::string mimeType;
    int64_t videoMs = -1;
};

class ThumbnailCache {
  public:
    // root: the thumbnails folder itself (…/thumbnails). An empty root (no home folder known)
    // finds and stores nothing.
    explicit ThumbnailCache(std::string root);

    // $XDG_CACHE_HOME/thumbnails, else ~/.cache/thumbnails; empty when neither can be told.
    static std::string DefaultRoot();

    // The folder for a request's size: normal up to 128, large above.
    static const char* FolderFor(int size);
    // Where the thumbnail of path lies for size.
    std::string PathFor(std::string_view absolutePath, int size) const;

    // The cached thumbnail of path for size, made by any program, when its Thumb::URI names path
    // and its Thumb::MTime is mtimeSeconds.
    std::optional<CachedThumbnail> Find(std::string_view absolutePath, int size,
                                        int64_t mtimeSeconds) const;
    // Stores image (scaled down to fit the folder's size when larger) as path's thumbnail.
    bool Store(std::string_view absolutePath, int size, const SourceFacts& facts,
               const QImage& image) const;

    // Notes that path, as it was at mtimeSeconds, could not be thumbnailed; and asks for it.
    bool RecordFailure(std::string_view absolutePath, int64_t mtimeSeconds) const;
    bool HasFailure(std::string_view absolutePath, int64_t mtimeSeconds) const;

    // After a run moved or copied oldPath to newPath: stores the thumbnails cached for oldPath
    // (normal and large, those valid for the source's last-write time oldMtimeSeconds) for
    // newPath, valid for the new file's own last-write time. Returns how many were stored.
    int StoreForNewPlace(std::string_view oldPath, int64_t oldMtimeSeconds,
                         std::string_view newPath) const;

    const std::string& root() const { return root_; }

  private:
    std::string root_;
};

}  // namespace pelkano::thumbnails
