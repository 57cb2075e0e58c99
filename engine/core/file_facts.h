// SPDX-License-Identifier: GPL-3.0-or-later
// What the walk knows about the file in hand. Facts that cost a system call (dates, size) are
// fetched on first use and kept for the rest of the decision, so a file that no test asks about is
// never stat'ed.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/core/content_facts.h"
#include "model/text.h"
#include "platform/clock.h"
#include "platform/fs.h"

namespace pelkano {

class FileFacts;

// Reads a file's capture time from its content when it is first asked for (engine/content's
// MetadataReader), handing it over by FileFacts::SetCaptureTime.
class CaptureTimeReader {
  public:
    virtual ~CaptureTimeReader() = default;
    virtual void ReadCaptureTime(FileFacts& facts) = 0;
};

class FileFacts {
  public:
    // Starts a new file: name is relative to dirFd, the folder being walked, whose full path is
    // folderPath (without a trailing "/"; "" for the root).
    void Reset(int dirFd, std::string_view name, std::string_view folderPath) {
        dirFd_ = dirFd;
        name_ = name;
        folderPath_ = folderPath;
        extension = FindLastChar(name, '.');
        probeState = 0;
        imageWidth = 0;
        imageHeight = 0;
        content.Reset();
        statState_ = 0;
        createdDone_ = false;
        updatedDone_ = false;
        captureTime_.reset();
        captureTimeDone_ = false;
        sourceAhead_ = nullptr;
        serial_ = nextSerial_.fetch_add(1, std::memory_order_relaxed) + 1;
    }

    // The reader that opens files for their content (image sizes, capture time); the run sets its
    // one reader once, before the first Reset. Kept across Reset.
    void SetMetadataReader(CaptureTimeReader* reader) { reader_ = reader; }
    // A number no other file's facts had before (across every FileFacts of the process), so that
    // the metadata reader knows whether the file it holds open is this one.
    uint64_t serial() const { return serial_; }

    int dirFd() const { return dirFd_; }
    // The name as a zero-terminated text (it points into the directory entry).
    const char* nameZ() const { return name_.data(); }
    std::string_view name() const { return name_; }
    std::string_view folderPath() const { return folderPath_; }
    // What follows the last "." of the name; empty when there is none.
    std::string_view extensionText() const {
        return extension == kNoPosition ? std::string_view() : name_.substr(extension + 1);
    }

    // Creation day (birth time, or last-write time where the file system keeps none), local time. 0
    // when the file cannot be examined.
    PackedDate created() {
        if (!createdDone_) {
            created_ = Stat() ? platform::LocalPackedDate(stat_.createdSeconds) : 0;
            createdDone_ = true;
        }
        return created_;
    }
    PackedDate updated() {
        if (!updatedDone_) {
            updated_ = Stat() ? platform::LocalPackedDate(stat_.updatedSeconds) : 0;
            updatedDone_ = true;
        }
        return updated_;
    }
    // The last-write time as the local calendar and clock show it (the time updated() gives the
    // day of); false when the file cannot be examined.
    bool UpdatedLocalTime(platform::LocalTime& out) {
        return Stat() && platform::ToLocalTime(stat_.updatedSeconds, out);
    }
    uint64_t size() { return Stat() ? stat_.size : 0; }
    // True when the file's dates and size could be read.
    bool examined() { return Stat(); }

    // The dates and size as looked up a moment before the decision (the walk's read-ahead); they
    // are then not looked up again. Call right after Reset.
    void SetStatus(const platform::FileStat& st) {
        stat_ = st;
        statState_ = 1;
    }
    // The file opened ahead for its copy (owned by the walk), or null. Reset forgets it.
    platform::SourceAhead* sourceAhead() const { return sourceAhead_; }
    void SetSourceAhead(platform::SourceAhead* opened) { sourceAhead_ = opened; }

    // When the file's content says it was taken (see capture_time.h), read through the metadata
    // reader on first use and kept for the rest of the decision, so a condition and the
    // destination's date folders ask here and the file is read once. nullopt when the file holds
    // no valid capture time, cannot be read, or no metadata reader was set.
    const std::optional<CaptureTime>& captureTime();
    // Whether the capture time has been read (captureTime() then reads no more).
    bool captureTimeKnown() const { return captureTimeDone_; }
    // For the metadata reader: the capture time found (nullopt: none), which captureTime() then
    // returns without reading again.
    void SetCaptureTime(const std::optional<CaptureTime>& t) {
        captureTime_ = t;
        captureTimeDone_ = true;
    }
    // The day the file was taken, packed; 0 when it records none.
    PackedDate capturedDay() {
        const std::optional<CaptureTime>& t = captureTime();
        return t ? t->packedDate() : 0;
    }

    std::size_t extension = kNoPosition;  // position of the last "." in the name, or kNoPosition
    int32_t probeState = 0;               // 0 not probed; -1 not a readable image; else ImageFormat
    uint32_t imageWidth = 0;
    uint32_t imageHeight = 0;
    ContentFacts content;  // what reading the content has shown (digest conditions)

  private:
    bool Stat() {
        if (statState_ == 0) {
            statState_ = platform::StatFile(dirFd_, name_.data(), stat_) ? -1 : 1;
        }
        return statState_ > 0;
    }

    int dirFd_ = -1;
    std::string_view name_;
    std::string_view folderPath_;
    int statState_ = 0;
    platform::FileStat stat_;
    bool createdDone_ = false;
    bool updatedDone_ = false;
    PackedDate created_ = 0;
    PackedDate updated_ = 0;
    CaptureTimeReader* reader_ = nullptr;
    platform::SourceAhead* sourceAhead_ = nullptr;
    std::optional<CaptureTime> captureTime_;
    bool captureTimeDone_ = false;
    uint64_t serial_ = 0;
    static inline std::atomic<uint64_t> nextSerial_{0};
};

}  // namespace pelkano
