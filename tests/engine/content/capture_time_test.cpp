// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/content/capture_time.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "engine/content/metadata_reader.h"
#include "tests/support/capture_files.h"
#include "tests/support/image_headers.h"
#include "tests/support/temp_dir.h"

namespace pelkano {
namespace {

using namespace pelkano::testing;

// Each row builds a time field by field. The leap rule shows in the February rows: 2000 divides by
// 400 and has a 29th, 1900 divides by 100 but not by 400 and has none, and 2026 does not divide by
// 4. A second of 60 passes and 61 does not, and the years accepted here run from 1 to 9999.
TEST(CaptureTime, OnlyRealCalendarTimesAreValid) {
    struct Case {
        CaptureTime t;
        bool valid;
    };
    const Case cases[] = {
        {{2026, 12, 16, 10, 15, 0, {}}, true},  {{1, 1, 1, 0, 0, 0, {}}, true},
        {{9999, 12, 31, 23, 59, 60, {}}, true},  // a leap second
        {{2024, 2, 29, 12, 0, 0, {}}, true},    {{2000, 2, 29, 12, 0, 0, {}}, true},
        {{1900, 2, 29, 12, 0, 0, {}}, false},   {{2026, 2, 29, 12, 0, 0, {}}, false},
        {{0, 0, 0, 0, 0, 0, {}}, false},  // "0000:00:00 00:00:00", a clock never set
        {{2026, 13, 1, 0, 0, 0, {}}, false},    {{2026, 0, 1, 0, 0, 0, {}}, false},
        {{2026, 4, 31, 0, 0, 0, {}}, false},    {{2026, 1, 0, 0, 0, 0, {}}, false},
        {{2026, 1, 1, 24, 0, 0, {}}, false},    {{2026, 1, 1, 0, 60, 0, {}}, false},
        {{2026, 1, 1, 0, 0, 61, {}}, false},    {{2026, 1, 1, -1, 0, 0, {}}, false},
        {{10000, 1, 1, 0, 0, 0, {}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.t.year << "-" << c.t.month << "-" << c.t.day << " "
                                          << c.t.hour << ":" << c.t.minute << ":" << c.t.second);
        EXPECT_EQ(IsValidCaptureTime(c.t), c.valid);
    }
    // The parentheses around the braced value are needed: the preprocessor does not treat braces
    // as grouping, so the commas inside would split into extra macro arguments. The packed date
    // leaves the time of day out, so it equals PackDate of the year, month and day alone.
    EXPECT_EQ((CaptureTime{2026, 12, 16, 10, 15, 0, {}}).packedDate(), PackDate(2026, 12, 16));
}

TEST(CaptureTime, ExtensionsDecideWhichFilesAreLookedAt) {
    // Extensions are passed without their dot, and upper, lower and mixed case must give the same
    // answer.
    for (const char* yes :
         {"jpg", "JPG",  "Jpeg", "tif",  "DNG", "cr2", "NEF",  "nrw", "arw", "srw", "pef", "orf",
          "RW2", "heic", "HIF",  "avif", "CR3", "png", "webp", "mp4", "MOV", "m4v", "3gp"}) {
        EXPECT_TRUE(MayHoldCaptureTime(yes)) << yes;
    }
    // "jpgx" and "mp" are one letter off accepted names, so a test by prefix would fail here: the
    // whole extension has to match. An empty extension is refused too.
    for (const char* no : {"", "gif", "bmp", "txt", "jpgx", "mp", "avi", "mkv", "raw"}) {
        EXPECT_FALSE(MayHoldCaptureTime(no)) << no;
    }
}

// Files are written through the directory's path but read relative to dirFd_, the way the code
// under test is called. The descriptor is closed in TearDown, which runs before the members, and
// so the temporary directory, are destroyed.
class CaptureFactsTest : public ::testing::Test {
  protected:
    void SetUp() override { dirFd_ = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY); }
    void TearDown() override { ::close(dirFd_); }

    TempDir dir;
    int dirFd_ = -1;
};

// A condition and the destination ask the facts; the file is opened once for its size and its
// capture time together, and not at all when its extension names no such format.
TEST_F(CaptureFactsTest, FactsReadTheCaptureTimeOnceThroughTheRunsReader) {
    dir.Write("a.jpg", JpegFile(640, 480));
    // The same JPEG bytes under a second name, so that any difference between the two rounds comes
    // from the extension alone.
    dir.Write("a.txt", JpegFile(640, 480));
    MetadataReader reader;
    FileFacts facts;
    // The facts are given a pointer, so the reader is declared before them and is destroyed after
    // them.
    facts.SetMetadataReader(&reader);
    for (const char* name : {"a.jpg", "a.txt"}) {
        SCOPED_TRACE(name);
        // A new counter for each name, made before Reset, so that the count covers every open for
        // this name and none from the round before.
        OpenCounter opens;
        facts.Reset(dirFd_, name, dir.path());
        // This JPEG carries no Exif block, so the right answer is no time. It is asked again after
        // the probe, and that "none" has to be remembered: looking again would raise the count
        // above one.
        EXPECT_FALSE(facts.captureTime().has_value());
        reader.ProbeImage(facts);
        EXPECT_FALSE(facts.captureTime().has_value());
        // For a.jpg, two questions about the time and one about the size share a single open. For
        // a.txt even the explicit ProbeImage call must not touch the file.
        EXPECT_EQ(opens.count(), std::string(name) == "a.jpg" ? 1 : 0);
        reader.Release();
    }
    // Facts without a reader never read.
    FileFacts alone;
    OpenCounter opens;
    alone.Reset(dirFd_, "a.jpg", dir.path());
    EXPECT_FALSE(alone.captureTime().has_value());
    EXPECT_EQ(opens.count(), 0);
}

// Three parsers are covered: Exif date texts, UTC offsets alone, and ISO times that may carry an
// offset. Each returns an empty optional for text it refuses, so a caller never sees a half-filled
// time.
TEST(CaptureTime, TextsParseIntoValidTimesOnly) {
    // The date may use colons or hyphens, and a blank or a T may stand before the time. A fraction
    // of a second is dropped, not rounded. The text has no offset, so the offset stays empty.
    EXPECT_EQ(ParseExifTime("2026:12:16 10:15:07"), (CaptureTime{2026, 12, 16, 10, 15, 7, {}}));
    EXPECT_EQ(ParseExifTime("2026-12-16T10:15:07"), (CaptureTime{2026, 12, 16, 10, 15, 7, {}}));
    EXPECT_EQ(ParseExifTime("2026:12:16 10:15:07.123"), (CaptureTime{2026, 12, 16, 10, 15, 7, {}}));
    // Some of these have the wrong form, such as a date that mixes its two separators. Others have
    // the right form but name no real time, such as February 30, so the parser must check the
    // calendar as well as the digits.
    for (const char* bad : {"0000:00:00 00:00:00", "    :  :     :  :  ", "", "2026:12:16",
                            "2026:13:16 10:15:07", "2026:12:16 25:15:07", "2026:12-16 10:15:07",
                            "2026:12:16 10-15-07", "20x6:12:16 10:15:07", "2026:02:30 10:15:07"}) {
        EXPECT_FALSE(ParseExifTime(bad).has_value()) << bad;
    }
    // Offsets are in minutes, and the sign covers the minutes as well as the hours: "+09:00" is 9
    // * 60 = 540 and "-05:30" is -(5 * 60 + 30) = -330, not -270. The colon and the minutes may be
    // left out.
    EXPECT_EQ(ParseUtcOffset("+09:00"), 540);
    EXPECT_EQ(ParseUtcOffset("-05:30"), -330);
    EXPECT_EQ(ParseUtcOffset("+0900"), 540);
    EXPECT_EQ(ParseUtcOffset("-03"), -180);
    EXPECT_EQ(ParseUtcOffset("Z"), 0);
    // The sign and both hour digits are required, minutes must stay below 60, nothing may follow,
    // and 19 hours is more than an offset may have.
    for (const char* bad : {"", "   :  ", "09:00", "+9:00", "+19:00", "+09:60", "+09:00x"}) {
        EXPECT_FALSE(ParseUtcOffset(bad).has_value()) << bad;
    }
    // The offset is stored beside the time and the clock fields are not shifted by it: 10:15:07
    // stays 10:15:07 with 540 next to it. "Z" gives an offset of 0, which is not the same as the
    // empty offset of a text that names none.
    EXPECT_EQ(ParseIsoTime("2026-12-16T10:15:07+0900"),
              (CaptureTime{2026, 12, 16, 10, 15, 7, 540}));
    EXPECT_EQ(ParseIsoTime("2026-12-16T10:15:07.250-05:00"),
              (CaptureTime{2026, 12, 16, 10, 15, 7, -300}));
    EXPECT_EQ(ParseIsoTime("2026-12-16T10:15:07Z"), (CaptureTime{2026, 12, 16, 10, 15, 7, 0}));
    EXPECT_EQ(ParseIsoTime("2026-12-16T10:15:07"), (CaptureTime{2026, 12, 16, 10, 15, 7, {}}));
    // Stricter than the Exif parser about the date's separators, and text left over after a valid
    // offset spoils the whole value. A date without a time is refused as well.
    for (const char* bad : {"2026:12:16 10:15:07", "2026-12-16T10:15:07+09:00junk",
                            "0000-00-00T00:00:00Z", "2026-12-16"}) {
        EXPECT_FALSE(ParseIsoTime(bad).has_value()) << bad;
    }
}

class CaptureReadTest : public CaptureFactsTest {
  protected:
    // Writes the file and reads it back under the same name. The name matters as much as the
    // content, because its extension decides whether the file is looked at.
    std::optional<CaptureTime> Read(const std::string& name, const std::string& content) {
        dir.Write(name, content);
        return ReadCaptureTime(dirFd_, name.c_str());
    }
};

// Leaving out the last argument gives a time with no offset at all; pass 0 for a time known to be
// UTC.
CaptureTime At(int32_t y, int32_t mo, int32_t d, int32_t h, int32_t mi, int32_t s,
               std::optional<int32_t> offset = {}) {
    return CaptureTime{y, mo, d, h, mi, s, offset};
}

// Seconds since 1904 (the movie header's epoch) of a UTC time.
uint64_t Since1904(int y, int mo, int d, int h, int mi, int s) {
    struct tm t {};
    // struct tm counts years from 1900 and months from 0, so December 2026 is stored as 126 and
    // 11.
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    // timegm reads the fields as UTC whatever TZ says, where mktime would apply the local zone.
    // The constant moves the start from 1970 back to 1904: 66 years with 17 leap days are 24107
    // days, times 86400 seconds.
    return static_cast<uint64_t>(::timegm(&t)) + 2082844800u;
}

// One small file per format and case; the tests run with TZ=UTC, so a movie header's UTC time is
// the local time.
TEST_F(CaptureReadTest, ReadsTheCaptureTimeOfEachFormat) {
    // The three dates differ on purpose, the first two by just one second, so that the result
    // shows which field was taken. The original date must win when it is valid.
    ExifDates full;
    full.original = "2026:12:16 10:15:07";
    full.digitized = "2026:12:16 10:15:08";
    full.modified = "2027:01:02 03:04:05";
    full.offsetOriginal = "+09:00";
    ExifDates fullBig = full;
    fullBig.bigEndian = true;
    ExifDates noOffset = full;
    noOffset.offsetOriginal.clear();
    // The fallback date has to bring its own offset: "-04:00" belongs to the digitized date and is
    // expected as -240.
    ExifDates digitizedOnly;
    digitizedOnly.digitized = "2025:06:30 23:59:59";
    digitizedOnly.modified = "2027:01:02 03:04:05";
    digitizedOnly.offsetDigitized = "-04:00";
    ExifDates modifiedOnly;
    modifiedOnly.modified = "2024:02:29 12:00:00";
    modifiedOnly.bigEndian = true;
    ExifDates unsetOriginal = digitizedOnly;  // a clock never set, then a valid fallback
    unsetOriginal.original = "0000:00:00 00:00:00";
    ExifDates blanks;
    blanks.original = "    :  :     :  :  ";
    ExifDates month13;
    month13.original = "2026:13:01 00:00:00";
    ExifDates farDate = full;  // 50 KiB of maker data between IFD0 and the date
    farDate.padding = 50 * 1024;
    ExifDates tiffImage = full;
    tiffImage.width = 6000;
    tiffImage.height = 4000;
    ExifDates tiffImageBig = tiffImage;
    tiffImageBig.bigEndian = true;
    // A date that appears in no expected result, so taking the thumbnail's Exif item for the
    // primary image's would show at once.
    ExifDates thumbDates;
    thumbDates.original = "1999:01:01 00:00:00";

    const CaptureTime original = At(2026, 12, 16, 10, 15, 7, 540);
    const CaptureTime originalNoOffset = At(2026, 12, 16, 10, 15, 7);
    const std::string tiff = ExifTiffBlock(full);

    MovieOptions moovFirst;
    moovFirst.created = Since1904(2026, 12, 16, 1, 2, 3);
    moovFirst.brand = "isom";
    MovieOptions moovLast = moovFirst;
    moovLast.moovLast = true;
    moovLast.mvhdVersion = 1;
    moovLast.mediaBytes = 3 << 20;
    MovieOptions quickTime = moovLast;
    // The item's time is far from the header's 01:02:03, so the result tells which of the two was
    // used. The item must win and keep its own offset.
    quickTime.creationDate = "2026-12-16T23:30:00+0900";
    MovieOptions quickTimeIso = moovFirst;
    quickTimeIso.creationDate = "2026-12-16T23:30:00-05:00";
    quickTimeIso.isoMeta = true;
    MovieOptions noTime;
    MovieOptions badItem = moovFirst;  // an unreadable item: the movie header still tells
    badItem.creationDate = "yesterday";
    HeifExifOptions thumbFirst;
    thumbFirst.thumbnailExifFirst = true;
    HeifExifOptions inIdat;
    inIdat.inIdat = true;
    inIdat.withExifHeader = false;

    struct Case {
        const char* name;
        std::string content;
        std::optional<CaptureTime> expected;
    };
    // The Olympus and Panasonic rows swap only the four signature bytes of a little-endian TIFF,
    // so the offsets inside stay right. Literals holding a zero byte are given an explicit length,
    // since std::string would otherwise stop at the first one.
    const Case cases[] = {
        // JPEG: each byte order, the offset, the fallbacks, dates far into the block.
        {"ii.jpg", JpegWithExif(tiff), original},
        {"mm.JPG", JpegWithExif(ExifTiffBlock(fullBig)), original},
        {"no-offset.jpeg", JpegWithExif(ExifTiffBlock(noOffset)), originalNoOffset},
        {"digitized.jpe", JpegWithExif(ExifTiffBlock(digitizedOnly)),
         At(2025, 6, 30, 23, 59, 59, -240)},
        {"modified.jpg", JpegWithExif(ExifTiffBlock(modifiedOnly)), At(2024, 2, 29, 12, 0, 0)},
        {"unset-original.jpg", JpegWithExif(ExifTiffBlock(unsetOriginal)),
         At(2025, 6, 30, 23, 59, 59, -240)},
        {"far-date.jpg", JpegWithExif(ExifTiffBlock(farDate)), original},
        {"blanks.jpg", JpegWithExif(ExifTiffBlock(blanks)), std::nullopt},
        {"month-13.jpg", JpegWithExif(ExifTiffBlock(month13)), std::nullopt},
        {"no-exif.jpg", JpegFile(640, 480), std::nullopt},
        // TIFF and the raws built on it, both byte orders.
        {"a.tif", ExifTiffBlock(tiffImage), original},
        {"a.DNG", ExifTiffBlock(tiffImageBig), original},
        {"a.cr2", ExifTiffBlock(tiffImage), original},
        {"a.nef", ExifTiffBlock(tiffImageBig), original},
        {"a.arw", ExifTiffBlock(tiffImage), original},
        {"olympus.orf", "IIRO" + ExifTiffBlock(tiffImage).substr(4), original},
        {"panasonic.rw2", std::string("IIU\0", 4) + ExifTiffBlock(tiffImage).substr(4), original},
        // HEIF: the primary item's Exif item, wherever it lies.
        {"a.heic", HeicWithExif(tiff), original},
        {"thumb-first.HEIC", HeicWithExif(tiff, thumbFirst, ExifTiffBlock(thumbDates)), original},
        {"idat.heif", HeicWithExif(ExifTiffBlock(fullBig), inIdat), original},
        {"no-exif.heic", HeifFile(640, 480), std::nullopt},
        {"a.cr3", Cr3File("2026:12:16 10:15:07", "2027:01:02 03:04:05"), originalNoOffset},
        {"mm.cr3", Cr3File("", "2027:01:02 03:04:05", true), At(2027, 1, 2, 3, 4, 5)},
        // PNG and WebP chunks.
        {"a.png", PngWithExif(tiff), original},
        {"after-data.png", PngWithExif(std::string("Exif\0\0", 6) + tiff, true), original},
        {"no-exif.png", PngHeader(64, 48) + std::string(4, '\0') + PngChunk("IEND", ""),
         std::nullopt},
        {"a.webp", WebpWithExif(tiff), original},
        {"no-exif.webp", WebpExtended(64, 48), std::nullopt},
        // Movies: the movie header in UTC, the QuickTime item with its offset.
        {"moov-first.mp4", MovieFile(moovFirst), At(2026, 12, 16, 1, 2, 3, 0)},
        {"moov-last.MOV", MovieFile(moovLast), At(2026, 12, 16, 1, 2, 3, 0)},
        {"quicktime.mov", MovieFile(quickTime), At(2026, 12, 16, 23, 30, 0, 540)},
        {"quicktime-iso.m4v", MovieFile(quickTimeIso), At(2026, 12, 16, 23, 30, 0, -300)},
        {"bad-item.3gp", MovieFile(badItem), At(2026, 12, 16, 1, 2, 3, 0)},
        {"zero-time.mp4", MovieFile(noTime), std::nullopt},
        // The content decides the format; the extension whether to look.
        {"jpeg-inside.png", JpegWithExif(tiff), original},
        {"heic-inside.jpg", HeicWithExif(tiff), original},
        {"jpeg.txt", JpegWithExif(tiff), std::nullopt},
        {"jpeg.gif", JpegWithExif(tiff), std::nullopt},
        {"text.jpg", "not a picture at all, but long enough to hold any header", std::nullopt},
        {"empty.mp4", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<CaptureTime> got = Read(c.name, c.content);
        // Presence is compared first, and the values only when both sides have one, so neither
        // optional is dereferenced while empty.
        EXPECT_EQ(got.has_value(), c.expected.has_value());
        if (got && c.expected) {
            // On failure, -9999 is printed for an empty offset, a number no real offset in minutes
            // can reach.
            EXPECT_EQ(*got, *c.expected) << got->year << "-" << got->month << "-" << got->day << " "
                                         << got->hour << ":" << got->minute << ":" << got->second
                                         << " offset " << got->utcOffsetMinutes.value_or(-9999);
        }
    }
}

// Every kind cut short at many points: no crash, no read past the end, a time only when the
// bytes that hold it are there, and never a time the whole file does not hold.
TEST_F(CaptureReadTest, TruncatedFilesGiveNoTimeOrTheRightOne) {
    ExifDates full;
    full.original = "2026:12:16 10:15:07";
    const std::string tiff = ExifTiffBlock(full);
    MovieOptions movie;
    movie.created = Since1904(2026, 12, 16, 1, 2, 3);
    movie.moovLast = true;
    movie.mediaBytes = 2000;
    MovieOptions quickTime = movie;
    // The movie header holds another time than the item. A cut that loses the item must therefore
    // give no time, since falling back to the header would not equal the complete file's result.
    quickTime.creationDate = "2026-12-16T23:30:00+0900";
    const std::pair<const char*, std::string> files[] = {
        {"cut.jpg", JpegWithExif(tiff)},  {"cut.tif", ExifTiffBlock(full)},
        {"cut.heic", HeicWithExif(tiff)}, {"cut.cr3", Cr3File("2026:12:16 10:15:07", "")},
        {"cut.png", PngWithExif(tiff)},   {"cut.webp", WebpWithExif(tiff)},
        {"cut.mp4", MovieFile(movie)},    {"cut.mov", MovieFile(quickTime)},
    };
    for (const auto& [name, whole] : files) {
        SCOPED_TRACE(name);
        const std::optional<CaptureTime> complete = Read(name, whole);
        // An assertion that ends the test, because the loop below dereferences this value.
        ASSERT_TRUE(complete.has_value());
        int withTime = 0;
        // The step grows with the position: every length from 0 to 16 is tried, then 18, and near
        // 1600 the step is 101. The short headers are covered closely without thousands of files,
        // and the whole length itself is never used.
        for (std::size_t cut = 0; cut < whole.size(); cut += 1 + cut / 16) {
            ReadLog log;
            const std::optional<CaptureTime> got = Read(name, whole.substr(0, cut));
            if (got) {
                ++withTime;
                EXPECT_EQ(*got, *complete) << "cut at " << cut;
            }
            // A read may start exactly at the cut, where it finds the end of the file, but not
            // beyond it.
            for (const auto& r : log.reads()) {
                EXPECT_LE(r.offset, cut) << "cut at " << cut;
            }
        }
        // The cuts before the date's bytes lose it.
        EXPECT_LT(withTime, static_cast<int>(whole.size() / 2));
    }
}

// A movie whose moov box comes behind megabytes of media data is read by seeking over the media:
// a few small reads, none of them into the media data.
TEST_F(CaptureReadTest, MoviesAreReadByTheirBoxHeadersOnly) {
    MovieOptions o;
    o.moovLast = true;
    o.mediaBytes = 8 << 20;
    o.created = Since1904(2026, 12, 16, 1, 2, 3);
    o.creationDate = "2026-12-16T23:30:00+0900";
    const std::string movie = MovieFile(o);
    dir.Write("clip.mov", movie);
    ReadLog log;
    EXPECT_EQ(ReadCaptureTime(dirFd_, "clip.mov"), At(2026, 12, 16, 23, 30, 0, 540));
    // The media data begins right after the four letters of its box type. The search finds the
    // right place because moov, with its own content, comes behind the media here.
    const uint64_t mediaStart = movie.find("mdat") + 4;
    const uint64_t mediaEnd = mediaStart + o.mediaBytes;
    // Without this check an empty log would pass everything below.
    ASSERT_FALSE(log.reads().empty());
    EXPECT_LE(log.reads().size(), 4u);
    for (std::size_t i = 1; i < log.reads().size(); ++i) {  // the first is the file's start
        const auto& r = log.reads()[i];
        // A read may end exactly where the media begins, or begin exactly where it ends; any
        // overlap fails.
        EXPECT_TRUE(r.offset + r.length <= mediaStart || r.offset >= mediaEnd)
            << r.offset << "+" << r.length;
    }
}

// A movie header's UTC time is turned into the machine's local time, and the day can change.
TEST_F(CaptureReadTest, MovieHeaderTimeIsTurnedIntoLocalTime) {
    MovieOptions o;
    // 20:00 UTC on the 15th plus nine hours is 05:00 on the 16th. The zone text "JST-9" means nine
    // hours east of UTC, since POSIX writes the sign the other way round from an ISO offset.
    o.created = Since1904(2026, 12, 15, 20, 0, 0);
    dir.Write("clip.mp4", MovieFile(o));
    const char* saved = std::getenv("TZ");
    // Copied before setenv is called, which may overwrite or free the text getenv points to. A
    // null pointer has to be replaced, as std::string cannot be built from one.
    const std::string before = saved != nullptr ? saved : "";
    ::setenv("TZ", "JST-9", 1);
    ::tzset();
    // The read must happen between the two zone changes; the result is compared after the zone is
    // put back, so later tests do not run in this one.
    const std::optional<CaptureTime> got = ReadCaptureTime(dirFd_, "clip.mp4");
    ::setenv("TZ", before.c_str(), 1);
    ::tzset();
    EXPECT_EQ(got, At(2026, 12, 16, 5, 0, 0, 540));
}

// One walk over a JPEG or TIFF gives both its size and its capture time: the file is opened once
// whichever is asked first, and the walk for the size fills the time too (a JPEG's walk for the
// time alone stops at its Exif segment, before the frame); an Exif orientation of 5-8 swaps width
// and height.
TEST_F(CaptureFactsTest, OneWalkGivesSizeOrientationAndTime) {
    struct Case {
        const char* name;
        uint16_t orientation;
        bool tiff;
        uint32_t width;
        uint32_t height;
    };
    // Only 5 to 8 turn the picture on its side. 2 and 3 mirror or rotate it by half a turn and
    // keep the size, and 0 and 9 lie outside the valid 1 to 8 and change nothing.
    const Case cases[] = {
        {"upright.jpg", 1, false, 640, 480},     {"none.jpg", 0, false, 640, 480},
        {"upside-down.jpg", 3, false, 640, 480}, {"mirrored.jpg", 2, false, 640, 480},
        {"o5.jpg", 5, false, 480, 640},          {"o6.jpg", 6, false, 480, 640},
        {"o7.jpg", 7, false, 480, 640},          {"o8.jpg", 8, false, 480, 640},
        {"o9.jpg", 9, false, 640, 480},          {"upright.tif", 1, true, 6000, 4000},
        {"o6.tif", 6, true, 4000, 6000},         {"o8.dng", 8, true, 4000, 6000},
    };
    MetadataReader reader;
    for (const Case& c : cases) {
        for (const bool sizeFirst : {true, false}) {
            SCOPED_TRACE(::testing::Message()
                         << c.name << (sizeFirst ? " size first" : " time first"));
            ExifDates d;
            d.original = "2026:12:16 10:15:07";
            d.orientation = c.orientation;
            d.bigEndian = c.tiff;
            if (c.tiff) {
                d.width = 6000;
                d.height = 4000;
            }
            // Written before the counter and the log exist, so that they see only what the reader
            // does.
            dir.Write(c.name, c.tiff ? ExifTiffBlock(d) : JpegWithExif(ExifTiffBlock(d)));
            // New facts for each round, so the second order cannot be answered with what the first
            // one learned.
            FileFacts facts;
            facts.SetMetadataReader(&reader);
            OpenCounter opens;
            ReadLog log;
            facts.Reset(dirFd_, c.name, dir.path());
            if (sizeFirst) {
                reader.ProbeImage(facts);
                EXPECT_TRUE(facts.captureTimeKnown());
            } else {
                EXPECT_TRUE(facts.captureTime().has_value());
                // A state of 0 means the size is not known yet. A TIFF's size has already come
                // with its time, while a JPEG still needs a second walk.
                EXPECT_EQ(facts.probeState, c.tiff ? kImageTiff : 0);
            }
            const std::size_t reads = log.reads().size();
            // False in just one case, a JPEG asked for its time first. There the probe below may
            // read more, but still through the one open.
            const bool sizeKnown = facts.probeState != 0;
            reader.ProbeImage(facts);
            EXPECT_EQ(facts.captureTime(), At(2026, 12, 16, 10, 15, 7));
            EXPECT_EQ(facts.probeState, c.tiff ? kImageTiff : kImageJpeg);
            EXPECT_EQ(facts.imageWidth, c.width);
            EXPECT_EQ(facts.imageHeight, c.height);
            EXPECT_EQ(opens.count(), 1);
            if (sizeKnown) {
                EXPECT_EQ(log.reads().size(), reads);  // the second question reads nothing
            }
            reader.Release();
        }
    }
}

}  // namespace
}  // namespace pelkano
