// SPDX-License-Identifier: GPL-3.0-or-later
// When a photo or a video was taken, as its content says: the Exif date of JPEG, TIFF and the
// TIFF-based raws, HEIF/HEIC/AVIF and CR3, PNG and WebP; the QuickTime creation date or the movie
// header's time of MP4, MOV, M4V and 3GP.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/core/content_facts.h"
#include "model/text.h"

namespace pelkano {

// True when the fields name a real calendar time: year 1-9999, month 1-12, a day the month has
// (29 February in leap years only), hour 0-23, minute 0-59, second 0-60. Files write
// "0000:00:00 00:00:00" or blanks when the camera's clock was never set: those are no time.
bool IsValidCaptureTime(const CaptureTime& t);

// An Exif date and time, "YYYY:MM:DD HH:MM:SS" (a "-" between the date's fields and a "T" before
// the time are taken too; anything behind the seconds is ignored). nullopt unless it names a valid
// calendar time: "0000:00:00 00:00:00" and blanks are no time.
std::optional<CaptureTime> ParseExifTime(std::string_view text);

// An offset from UTC: "+09:00", "-0530", "+09" or "Z", in minutes (east of UTC positive). nullopt
// when the text is none of these or the offset lies beyond 18 hours.
std::optional<int32_t> ParseUtcOffset(std::string_view text);

// An ISO 8601 time as QuickTime keeps its creation date: "YYYY-MM-DDTHH:MM:SS", optionally with a
// fraction of a second, then optionally an offset (ParseUtcOffset). The time is taken as the local
// time it names, the offset kept beside it. nullopt unless it names a valid calendar time.
std::optional<CaptureTime> ParseIsoTime(std::string_view text);

// The formats whose content may hold a capture time, by the file's extension (compared without
// regard to ASCII case). Only files with one of these extensions are opened to look for one; the
// content's signature then decides how it is read.
inline constexpr std::string_view kCaptureTimeExtensions[] = {
    "jpg", "jpeg", "jpe",  "tif", "tiff", "dng", "cr2", "nef",  "nrw", "arw", "srw", "pef", "orf",
    "rw2", "heic", "heif", "hif", "avif", "cr3", "png", "webp", "mp4", "mov", "m4v", "3gp",
};
bool MayHoldCaptureTime(std::string_view extension);

// The capture time of dirFd/name, read as a run reads it (see MetadataReader): nullopt when the
// file's extension is not one of kCaptureTimeExtensions, the file cannot be opened or read, or its
// content holds no valid capture time. Never fails otherwise.
std::optional<CaptureTime> ReadCaptureTime(int dirFd, const char* name);

}  // namespace pelkano
