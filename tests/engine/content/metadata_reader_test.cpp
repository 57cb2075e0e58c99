// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/content/metadata_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/image_headers.h"
#include "tests/support/temp_dir.h"

namespace pelkano {
namespace {

using namespace pelkano::testing;

// Overwrites four bytes at pos with a big-endian number.
std::string PatchBe32(std::string s, std::size_t pos, uint32_t value) {
    std::string v;
    PutBe(v, value, 4);
    return s.replace(pos, 4, v);
}

class MetadataReaderTest : public ::testing::Test {
  protected:
    void SetUp() override { dirFd_ = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY); }
    void TearDown() override { ::close(dirFd_); }

    // Writes name with content and probes it with a fresh set of facts.
    FileFacts Probe(const std::string& name, const std::string& content) {
        dir.Write(name, content);
        return ProbeExisting(name);
    }
    FileFacts ProbeExisting(const std::string& name) {
        name_ = name;
        FileFacts facts;
        facts.Reset(dirFd_, name_, dir.path());
        probe->ProbeImage(facts);
        return facts;
    }

    TempDir dir;
    std::unique_ptr<MetadataReader> probe = std::make_unique<MetadataReader>();

  private:
    int dirFd_ = -1;
    std::string name_;
};

struct Readable {
    const char* name;
    std::string content;
    int32_t format;
    uint32_t width, height;
};

TEST_F(MetadataReaderTest, ReadsDimensionsOfEachFormat) {
    HeifOptions turned90;
    turned90.rotation = 1;
    HeifOptions turned180;
    turned180.rotation = 2;
    HeifOptions turned270;
    turned270.rotation = 3;
    turned270.wideIds = true;
    turned270.wideIndex = true;
    HeifOptions metaLast;
    metaLast.metaLast = true;
    metaLast.mediaBytes = 300000;
    HeifOptions avif;
    avif.brand = "avif";
    HeifOptions mif1;  // a plain HEIF brand
    mif1.brand = "mif1";

    const Readable cases[] = {
        {"a.gif", GifHeader(320, 200), kImageGif, 320, 200},
        {"b.bmp", BmpHeader(800, 600), kImageBmp, 800, 600},
        {"c.png", PngHeader(1024, 768), kImagePng, 1024, 768},
        {"big.png", PngHeader(0x80000001u, 70000), kImagePng, 0x80000001u, 70000},
        // Stored top down: the height is negative in the file.
        {"top-down.bmp", BmpHeader(800, -600), kImageBmp, 800, 600},
        // The older core header holds 16-bit fields.
        {"core.bmp", BmpHeader(300, 200, true), kImageBmp, 300, 200},
        // Just long enough: GIF fields end at 10 bytes, PNG at 24, BMP core at 22.
        {"short.gif", GifHeader(7, 9).substr(0, 10), kImageGif, 7, 9},
        {"short.png", PngHeader(7, 9).substr(0, 24), kImagePng, 7, 9},
        {"short-core.bmp", BmpHeader(7, 9, true).substr(0, 22), kImageBmp, 7, 9},
        // GIF, BMP and PNG names whose content shows no known signature are read as before.
        {"no-signature.gif", "GIF8?a" + GifHeader(33, 44).substr(6), kImageGif, 33, 44},
        {"no-signature.bmp", "BA" + BmpHeader(55, 66).substr(2), kImageBmp, 55, 66},

        // JPEG: every frame kind, the frame behind metadata at any offset.
        {"d.jpg", JpegFile(640, 480), kImageJpeg, 640, 480},
        {"e.jpeg", ExifJpeg(640, 480, 20000), kImageJpeg, 640, 480},
        {"f.jpe", JpegFile(1, 65535), kImageJpeg, 1, 65535},
        {"PHOTO.JPG", JpegFile(4000, 3000), kImageJpeg, 4000, 3000},
        {"phone-exif.jpg", ExifJpeg(4032, 3024, 60000), kImageJpeg, 4032, 3024},
        {"progressive.jpg", JpegFile(640, 480, 0xC2), kImageJpeg, 640, 480},
        {"progressive-exif.jpg", ExifJpeg(1920, 1080, 45000, 0xC2), kImageJpeg, 1920, 1080},
        {"extended.jpg", JpegFile(11, 12, 0xC1), kImageJpeg, 11, 12},
        {"lossless.jpg", JpegFile(13, 14, 0xC3), kImageJpeg, 13, 14},
        {"arithmetic.jpg", JpegFile(15, 16, 0xC9), kImageJpeg, 15, 16},
        {"hierarchical.jpg", JpegFile(17, 18, 0xCF), kImageJpeg, 17, 18},
        // Huffman tables (C4) and arithmetic conditioning (CC) hold no size; segments that
        // look like frames with those markers are passed over.
        {"tables-first.jpg",
         kJpegStart + JpegFrame(1, 1, 0xC4) + JpegFrame(2, 2, 0xCC) + JpegFrame(3, 3, 0xC8) +
             JpegFrame(640, 480),
         kImageJpeg, 640, 480},
        // Fill bytes before a marker, and a marker without a length (TEM).
        {"fill.jpg",
         kJpegStart + std::string("\xFF\xFF\xFF\x01", 4) + JpegSegment(0xE0, 16) + "\xFF" +
             JpegFrame(21, 22),
         kImageJpeg, 21, 22},

        // HEIF and AVIF: the primary item's extent, turned by irot.
        {"IMG_0001.HEIC", HeifFile(4032, 3024), kImageHeif, 4032, 3024},
        {"turned90.heic", HeifFile(4032, 3024, turned90), kImageHeif, 3024, 4032},
        {"turned180.heif", HeifFile(4032, 3024, turned180), kImageHeif, 4032, 3024},
        {"turned270.hif", HeifFile(4032, 3024, turned270), kImageHeif, 3024, 4032},
        {"meta-last.heic", HeifFile(8000, 6000, metaLast), kImageHeif, 8000, 6000},
        {"mif1.heif", HeifFile(300, 200, mif1), kImageHeif, 300, 200},
        {"a.avif", HeifFile(1280, 720, avif), kImageAvif, 1280, 720},

        // WebP, each first chunk.
        {"lossy.webp", WebpLossy(550, 368), kImageWebp, 550, 368},
        {"lossy-max.webp", WebpLossy(16383, 16383), kImageWebp, 16383, 16383},
        {"lossless.webp", WebpLossless(400, 301), kImageWebp, 400, 301},
        {"lossless-max.webp", WebpLossless(16384, 16384), kImageWebp, 16384, 16384},
        {"extended.WEBP", WebpExtended(1024, 772), kImageWebp, 1024, 772},
        {"extended-max.webp", WebpExtended(1u << 24, 1), kImageWebp, 1u << 24, 1},

        // TIFF: both byte orders, SHORT and LONG fields.
        {"ii-short.tif", TiffImage(true, kTiffShort, 2480, 3508), kImageTiff, 2480, 3508},
        {"ii-long.tiff", TiffImage(true, kTiffLong, 70000, 80000), kImageTiff, 70000, 80000},
        {"mm-short.TIF", TiffImage(false, kTiffShort, 2480, 3508), kImageTiff, 2480, 3508},
        {"mm-long.tif", TiffImage(false, kTiffLong, 70000, 80000), kImageTiff, 70000, 80000},
        // DNG: the first IFD is a thumbnail; the raw image is the full-resolution SubIFD.
        {"raw-ii.dng", DngFile(true, 6000, 4000), kImageTiff, 6000, 4000},
        {"raw-mm.DNG", DngFile(false, 6016, 4016, 200000), kImageTiff, 6016, 4016},
        {"one-sub.dng",
         TiffFile(true, {{{254, kTiffLong, 1, 1}, {330, 13, 0, 0}},
                         {{256, kTiffShort, 1, 5000}, {257, kTiffShort, 1, 3000}}}),
         kImageTiff, 5000, 3000},
        {"two-full.dng",
         TiffFile(false,
                  {{{254, kTiffLong, 1, 1}, {330, kTiffLong, 0, 0}},
                   {{254, kTiffLong, 1, 0}, {256, kTiffLong, 1, 100}, {257, kTiffLong, 1, 90}},
                   {{254, kTiffLong, 1, 0}, {256, kTiffLong, 1, 300}, {257, kTiffLong, 1, 200}},
                   {{254, kTiffLong, 1, 0}, {256, kTiffLong, 1, 200}, {257, kTiffLong, 1, 200}}}),
         kImageTiff, 300, 200},
        // A full-resolution first IFD is read even when it has SubIFDs.
        {"full-first.dng",
         TiffFile(true, {{{256, kTiffLong, 1, 4000}, {257, kTiffLong, 1, 3000}, {330, 4, 0, 0}},
                         {{254, kTiffLong, 1, 0}, {256, kTiffLong, 1, 9}, {257, kTiffLong, 1, 9}}}),
         kImageTiff, 4000, 3000},

        // The content's signature decides, whatever the image extension says.
        {"png-inside.jpg", PngHeader(1, 2), kImagePng, 1, 2},
        {"png-inside.gif", PngHeader(3, 4), kImagePng, 3, 4},
        {"jpeg-inside.png", ExifJpeg(5, 6, 40000), kImageJpeg, 5, 6},
        {"jpeg-inside.heic", JpegFile(7, 8), kImageJpeg, 7, 8},
        {"heic-inside.jpg", HeifFile(9, 10), kImageHeif, 9, 10},
        {"webp-inside.bmp", WebpLossless(11, 12), kImageWebp, 11, 12},
        {"tiff-inside.dng", TiffImage(false, kTiffShort, 13, 14), kImageTiff, 13, 14},
        {"gif-inside.tif", GifHeader(15, 16), kImageGif, 15, 16},
    };
    for (const Readable& c : cases) {
        SCOPED_TRACE(c.name);
        const FileFacts facts = Probe(c.name, c.content);
        EXPECT_EQ(facts.probeState, c.format);
        EXPECT_EQ(facts.imageWidth, c.width);
        EXPECT_EQ(facts.imageHeight, c.height);
    }
}

TEST_F(MetadataReaderTest, FailuresLeaveNoDimensions) {
    std::string zeroLengths = kJpegStart;
    while (zeroLengths.size() < 40000) {
        zeroLengths += JpegSegment(0xFE, 0);
    }
    HeifOptions noPrimary;
    noPrimary.primaryItem = false;
    HeifOptions noExtent;  // only the thumbnail has one
    noExtent.primaryExtent = false;
    HeifOptions metaLast;
    metaLast.metaLast = true;
    metaLast.mediaBytes = 100000;
    const std::string heic = HeifFile(4032, 3024);
    const std::size_t metaAt = heic.find("meta") - 4;
    const std::string exifJpeg = ExifJpeg(640, 480, 50000);
    const std::string dng = DngFile(true, 6000, 4000, 100000);
    struct Case {
        const char* name;
        std::string content;
    };
    const Case cases[] = {
        // Too short for the fixed fields.
        {"tiny.gif", "GIF89"},
        {"short.gif", GifHeader(7, 9).substr(0, 9)},
        {"short.png", PngHeader(7, 9).substr(0, 23)},
        {"short.bmp", BmpHeader(7, 9).substr(0, 25)},
        {"short-core.bmp", BmpHeader(7, 9, true).substr(0, 21)},

        // JPEG
        {"empty.jpg", ""},
        {"no-frame.jpg", kJpegStart + JpegSegment(0xE0, 16) + JpegSegment(0xDA, 12)},
        {"end-first.jpg", kJpegStart + "\xFF\xD9" + JpegFrame(640, 480)},
        // The frame's fields end one byte short of the file.
        {"cut-frame.jpg", (kJpegStart + JpegSegment(0xE0, 16) + JpegFrame(640, 480)).substr(0, 28)},
        {"cut-in-exif.jpg", exifJpeg.substr(0, 30000)},
        {"segment-past-end.jpg", kJpegStart + JpegSegment(0xE1, 40000).substr(0, 100)},
        // A length below 2 would not move the walk past its own length field.
        {"zero-length.jpg",
         kJpegStart + JpegSegment(0xFE, 0) + std::string("\x00\x04zz", 4) + JpegFrame(33, 44)},
        {"one-length.jpg", kJpegStart + JpegSegment(0xFE, 1) + JpegFrame(33, 44)},
        {"zero-lengths.jpg", zeroLengths},
        {"no-marker.jpg",
         kJpegStart + JpegSegment(0xE0, 16) + std::string(1, '\0') + JpegFrame(640, 480)},
        {"no-start.jpg", std::string("\x00\x00", 2) + JpegSegment(0xE0, 16) + JpegFrame(640, 480)},
        {"all-zero.jpg", std::string(40000, '\0')},
        {"all-ff.jpg", kJpegStart + std::string(40000, '\xFF')},

        // HEIF and AVIF
        {"cut.heic", heic.substr(0, heic.size() / 2)},
        {"cut-after-ftyp.heic", heic.substr(0, metaAt + 8)},
        {"cut.avif", HeifFile(1, 1, metaLast).substr(0, 50000)},
        {"no-primary.heic", HeifFile(4032, 3024, noPrimary)},
        {"no-extent.heic", HeifFile(4032, 3024, noExtent)},
        {"meta-past-end.heic", PatchBe32(heic, metaAt, static_cast<uint32_t>(heic.size()))},
        {"meta-too-small.heic", PatchBe32(heic, metaAt, 7)},
        {"video.heic", IsoBox("ftyp", std::string("isom\0\0\0\0isom", 12)) +
                           IsoBox("moov", std::string(100, 'm'))},
        {"text.heic", "This is not a picture, just a note somebody named oddly."},

        // WebP
        {"cut-lossy.webp", WebpLossy(550, 368).substr(0, 29)},
        {"cut-lossless.webp", WebpLossless(400, 301).substr(0, 24)},
        {"cut-extended.webp", WebpExtended(1024, 772).substr(0, 29)},
        {"inter-frame.webp", WebpLossy(550, 368, false)},
        {"no-start-code.webp", WebpLossy(550, 368).replace(23, 1, "\x9E")},
        {"bad-signature.webp", WebpLossless(400, 301).replace(20, 1, "\x2E")},
        {"bad-version.webp", WebpLossless(400, 301).replace(24, 1, "\x20")},
        {"alpha-first.webp", WebpFile("ALPH", std::string(30, '\0'))},
        {"wave.webp", std::string("RIFF\x24\0\0\0WAVEfmt ", 16) + std::string(30, '\0')},

        // TIFF and DNG
        {"cut-ifd.tif", TiffImage(true, kTiffShort, 9, 9).substr(0, 40)},
        {"ifd-past-end.tif", PatchBe32(TiffImage(false, kTiffShort, 9, 9), 4, 1000000)},
        {"ifd-in-header.tif", PatchBe32(TiffImage(false, kTiffShort, 9, 9), 4, 4)},
        {"no-length.tif", TiffFile(true, {{{256, kTiffShort, 1, 640}}})},
        {"ascii-width.tif", TiffFile(true, {{{256, 2, 1, 640}, {257, kTiffShort, 1, 480}}})},
        {"cut-before-raw.dng", dng.substr(0, 50000)},
        // Only a thumbnail and a reduced preview: the picture's size is nowhere.
        {"previews-only.dng",
         TiffFile(true,
                  {{{254, kTiffLong, 1, 1},
                    {256, kTiffShort, 1, 256},
                    {257, kTiffShort, 1, 171},
                    {330, kTiffLong, 0, 0}},
                   {{254, kTiffLong, 1, 1}, {256, kTiffLong, 1, 1024}, {257, kTiffLong, 1, 683}}})},
        {"thumbnail-only.dng",
         TiffFile(true, {{{254, kTiffLong, 1, 1}, {256, kTiffShort, 1, 256}, {257, 3, 1, 171}}})},

        // Not an image by its extension, whatever it holds; or no signature where one is needed.
        {"photo.jfif", JpegFile(640, 480)},
        {"photo.raw", DngFile(true, 6000, 4000)},
        {"photo.gif.txt", GifHeader(640, 480)},
        {"jpg", JpegFile(640, 480)},
        {"photo.", JpegFile(640, 480)},
        {"text.jpg", "just some text, long enough to hold any header field at all"},
        {"text.tif", "just some text, long enough to hold any header field at all"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FileFacts facts = Probe(c.name, c.content);
        EXPECT_EQ(facts.probeState, -1);
        EXPECT_EQ(facts.imageWidth, 0u);
        EXPECT_EQ(facts.imageHeight, 0u);
    }
}

// The walk to a JPEG's frame header reads the segments' headers only, each where the last
// segment's length puts it: it ends after kJpegMaxSegments segments, and when the bytes read
// would pass kProbeMaxReadBytes (a window for each segment too long to share one), never after a
// few long segments. Phones write several APP1 (XMP) and APP2 (ICC, MPF) segments of more than a
// window each before the frame.
TEST_F(MetadataReaderTest, JpegWalkIsBoundedBySegmentsAndBytes) {
    auto segments = [](int count, uint32_t length) {
        std::string s = kJpegStart;
        for (int i = 0; i < count; ++i) {
            s += JpegSegment(0xE1, length);
        }
        return s + JpegFrame(640, 480) + JpegSegment(0xDA, 12);
    };
    struct Case {
        const char* name;
        std::string content;
        int32_t state;
    };
    const Case cases[] = {
        {"most-segments.jpg", segments(kJpegMaxSegments, 2), kImageJpeg},
        {"too-many-segments.jpg", segments(kJpegMaxSegments + 1, 2), -1},
        // 34 KB: eight segments of 4 KiB before the frame, then seven, then sixteen.
        {"eight-app1.jpg", segments(8, 4096), kImageJpeg},
        {"seven-app1.jpg", segments(7, 4096), kImageJpeg},
        {"sixteen-long.jpg", segments(16, 65535), kImageJpeg},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReadLog log;
        EXPECT_EQ(Probe(c.name, c.content).probeState, c.state);
        EXPECT_LE(log.reads().size(), static_cast<std::size_t>(kProbeMaxReads));
        uint64_t bytes = 0;
        for (const auto& r : log.reads()) {
            bytes += r.length;
        }
        EXPECT_LE(bytes, kProbeMaxReadBytes);
    }

    // Hundreds of long segments, in sparse files: within the bytes' budget the frame is found,
    // beyond it the file is unreadable, and no read is made past the budget.
    for (const auto& [count, state] :
         {std::pair<int, int32_t>{500, kImageJpeg}, std::pair<int, int32_t>{600, -1}}) {
        SCOPED_TRACE(count);
        const std::string path = dir / "many-long.jpg";
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        uint64_t at = 0;
        auto put = [&](const std::string& bytes) {
            ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(at)),
                      static_cast<ssize_t>(bytes.size()));
            at += bytes.size();
        };
        put(kJpegStart);
        for (int i = 0; i < count; ++i) {
            put(JpegSegment(0xE2, 4).substr(0, 2) + std::string("\xFF\xFF", 2));
            at += 65535 - 2;
        }
        put(JpegFrame(640, 480));
        ::close(fd);
        ReadLog log;
        EXPECT_EQ(ProbeExisting("many-long.jpg").probeState, state);
        uint64_t bytes = 0;
        for (const auto& r : log.reads()) {
            bytes += r.length;
        }
        EXPECT_LE(bytes, kProbeMaxReadBytes);
        EXPECT_LE(log.reads().size(), static_cast<std::size_t>(count) + 2);
    }
}

// A handful of reads for today's files, the first from the start of the file (26 bytes for GIF,
// BMP and PNG names), and every later one within the file's size.
TEST_F(MetadataReaderTest, ReadsAreFewAndStayWithinTheFile) {
    HeifOptions metaLast;
    metaLast.metaLast = true;
    metaLast.mediaBytes = 1 << 20;
    struct Case {
        const char* name;
        std::string content;
        std::size_t reads;
    };
    const Case cases[] = {
        {"a.gif", GifHeader(1, 2), 1},
        {"a.bmp", BmpHeader(1, 2), 1},
        {"a.png", PngHeader(1, 2) + std::string(5000, 'p'), 1},
        {"a.jpg", JpegFile(1, 2) + std::string(5000, 'j'), 1},
        {"exif.jpg", ExifJpeg(1, 2, 50000) + std::string(5000, 'j'), 2},
        // The 26 bytes read for a PNG name end inside the first segment's header.
        {"jpeg-inside.png", ExifJpeg(1, 2, 50000), 3},
        {"a.heic", HeifFile(1, 2), 1},
        {"meta-last.heic", HeifFile(1, 2, metaLast), 2},
        {"a.webp", WebpExtended(1, 2) + std::string(5000, 'w'), 1},
        {"a.tif", TiffImage(false, kTiffLong, 1, 2) + std::string(5000, 't'), 1},
        {"a.dng", DngFile(true, 1, 2, 100000), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReadLog log;
        EXPECT_GT(Probe(c.name, c.content).probeState, 0);
        const auto& reads = log.reads();
        ASSERT_FALSE(reads.empty());
        EXPECT_LE(reads.size(), c.reads);
        EXPECT_EQ(reads[0].offset, 0u);
        const std::string ext = std::string(c.name).substr(std::string(c.name).rfind('.') + 1);
        const bool fixed = ext == "gif" || ext == "bmp" || ext == "png";
        EXPECT_EQ(reads[0].length, fixed ? kImageHeaderBytes : kProbeWindowBytes);
        for (std::size_t i = 1; i < reads.size(); ++i) {
            EXPECT_LE(reads[i].offset + reads[i].length, c.content.size()) << "read " << i;
        }
    }
}

TEST_F(MetadataReaderTest, UnreadableFilesFail) {
    dir.MakeDirs("folder.jpg");
    EXPECT_EQ(ProbeExisting("missing.gif").probeState, -1);
    EXPECT_EQ(ProbeExisting("folder.jpg").probeState, -1);
    // A read that fails, first or later, fails the file.
    dir.Write("exif.jpg", ExifJpeg(640, 480, 50000));
    for (const int failing : {1, 2}) {
        SCOPED_TRACE(failing);
        ReadLog log(failing);
        EXPECT_EQ(ProbeExisting("exif.jpg").probeState, -1);
        EXPECT_EQ(log.reads().size(), static_cast<std::size_t>(failing));
    }
    EXPECT_EQ(ProbeExisting("exif.jpg").probeState, kImageJpeg);
}

TEST_F(MetadataReaderTest, OpensImageExtensionsOnlyAndOnlyOnce) {
    for (const char* type : imageTypeNames) {
        const std::string name = std::string("x.") + type;
        SCOPED_TRACE(name);
        dir.Write(name, PngHeader(5, 6));
        OpenCounter opens;
        FileFacts facts = ProbeExisting(name);
        probe->ProbeImage(facts);
        probe->ProbeImage(facts);
        EXPECT_EQ(opens.count(), 1);
        EXPECT_EQ(facts.probeState, kImagePng);
    }
    for (const char* name : {"a.txt", "a.jfif", "a.mp4", "a", "a.heics"}) {
        SCOPED_TRACE(name);
        dir.Write(name, PngHeader(5, 6));
        OpenCounter opens;
        EXPECT_EQ(ProbeExisting(name).probeState, -1);
        EXPECT_EQ(opens.count(), 0);
    }
    EXPECT_EQ(ImageFormatOfExtension("hEiC"), kImageHeif);
    EXPECT_EQ(ImageFormatOfExtension("Dng"), kImageTiff);
}

// One probe serves many files: a short file read after a longer one must not see the longer
// one's bytes left in the buffer.
TEST_F(MetadataReaderTest, ReusedBufferDoesNotLeakBetweenFiles) {
    const std::string heic = HeifFile(640, 480);
    EXPECT_EQ(Probe("long.jpg", JpegFile(640, 480)).probeState, kImageJpeg);
    EXPECT_EQ(Probe("short.jpg", kJpegStart + JpegSegment(0xE0, 16)).probeState, -1);
    EXPECT_EQ(Probe("long.png", PngHeader(9, 9)).probeState, kImagePng);
    EXPECT_EQ(Probe("short.png", PngHeader(9, 9).substr(0, 20)).probeState, -1);
    EXPECT_EQ(Probe("long.heic", heic).probeState, kImageHeif);
    EXPECT_EQ(Probe("short.heic", heic.substr(0, heic.find("mdat") - 10)).probeState, -1);
    EXPECT_EQ(Probe("long.dng", DngFile(true, 9, 9, 100000)).probeState, kImageTiff);
    EXPECT_EQ(Probe("short.dng", DngFile(true, 9, 9, 100000).substr(0, 100020)).probeState, -1);
}

}  // namespace
}  // namespace pelkano
