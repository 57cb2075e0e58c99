// SPDX-License-Identifier: GPL-3.0-or-later
// The readers of embedded previews, without any decoder: which JPEGs a raw offers, and when a
// JPEG's bytes are whole.
#include "engine/content/embedded_previews.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include "tests/support/image_headers.h"
#include "tests/support/temp_dir.h"

namespace pelkano::content {
namespace {

using testing::JpegFrame;
using testing::JpegSegment;
using testing::PutLe;

// A JPEG's structure around scan data that holds stuffed FF 00 bytes and a restart marker.
std::string Jpeg(uint32_t width, uint32_t height, unsigned char sof = 0xC0) {
    return std::string("\xFF\xD8", 2) + JpegFrame(width, height, sof) + JpegSegment(0xDA, 12) +
           std::string("\x12\xFF\x00\x34\xFF\xD0\x56", 7) + std::string("\xFF\xD9", 2);
}

TEST(JpegIsCompleteTest, OnlyAnEndMarkerAfterTheScanMakesItWhole) {
    const std::string whole = Jpeg(64, 48);
    // An APP segment holding FF D9 (an embedded thumbnail's end) before the scan.
    std::string endInApp = std::string("\xFF\xD8", 2) + "\xFF\xE1" + std::string("\x00\x06", 2) +
                           std::string("\xFF\xD9\xFF\xD9", 4) + whole.substr(2);
    endInApp.resize(endInApp.size() - 2);
    const struct {
        const char* name;
        std::string bytes;
        bool whole;
    } cases[] = {
        {"whole", whole, true},
        {"cut in the scan", whole.substr(0, whole.size() - 2), false},
        {"cut in a segment", whole.substr(0, 10), false},
        {"an end marker only inside an APP segment", endInApp, false},
        {"not a JPEG", "GIF89a" + whole, false},
        {"empty", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(JpegIsComplete(std::span(reinterpret_cast<const unsigned char*>(c.bytes.data()),
                                           c.bytes.size())),
                  c.whole);
    }
}

// A little-endian TIFF: IFD0 (orientation 8, JPEGInterchangeFormat for a 160x120 JPEG, one JPEG
// strip of lossless data claiming 6000x4000), IFD1 with a 1616x1080 preview.
std::string Raw() {
    const std::string thumb = Jpeg(160, 120), lossless = Jpeg(6000, 4000, 0xC3),
                      preview = Jpeg(1616, 1080);
    const uint32_t ifd1 = 8 + 2 + 6 * 12 + 4, data = ifd1 + 2 + 2 * 12 + 4;
    const uint32_t thumbAt = data, losslessAt = thumbAt + static_cast<uint32_t>(thumb.size()),
                   previewAt = losslessAt + static_cast<uint32_t>(lossless.size());
    std::string s("II*\0", 4);
    PutLe(s, 8, 4);
    auto entry = [&s](uint32_t tag, uint32_t type, uint32_t value) {
        PutLe(s, tag, 2);
        PutLe(s, type, 2);
        PutLe(s, 1, 4);
        PutLe(s, value, 4);
    };
    PutLe(s, 6, 2);
    entry(259, 3, 6);
    entry(273, 4, losslessAt);
    entry(274, 3, 8);
    entry(279, 4, static_cast<uint32_t>(lossless.size()));
    entry(513, 4, thumbAt);
    entry(514, 4, static_cast<uint32_t>(thumb.size()));
    PutLe(s, ifd1, 4);
    PutLe(s, 2, 2);
    entry(513, 4, previewAt);
    entry(514, 4, static_cast<uint32_t>(preview.size()));
    PutLe(s, 0, 4);
    return s + thumb + lossless + preview;
}

TEST(EmbeddedPreviewsTest, ARawOffersItsDecodableJpegsAndItsOrientation) {
    testing::TempDir dir;
    dir.Write("a.cr2", Raw());
    platform::ReadOnlyFile file;
    ASSERT_FALSE(file.Open(AT_FDCWD, (dir / "a.cr2").c_str()));
    const EmbeddedPreviews found = FindEmbeddedPreviews(file);
    EXPECT_EQ(found.container, EmbeddedPreviews::Container::kTiff);
    EXPECT_TRUE(found.structureRead);
    EXPECT_EQ(found.orientation, 8u);
    ASSERT_EQ(found.images.size(), 2u);  // the lossless strip is left out
    EXPECT_EQ(found.images[0].width, 160u);
    EXPECT_EQ(found.images[1].width, 1616u);
    EXPECT_EQ(ChoosePreview(found, 128)->width, 160u);
    EXPECT_EQ(ChoosePreview(found, 256)->width, 1616u);
    EXPECT_EQ(ChoosePreview(found, 4000)->width, 1616u);
}

TEST(EmbeddedPreviewsTest, APreviewPastTheFilesEndIsLeftOut) {
    testing::TempDir dir;
    const std::string raw = Raw();
    dir.Write("a.cr2", raw.substr(0, raw.size() - 10));
    platform::ReadOnlyFile file;
    ASSERT_FALSE(file.Open(AT_FDCWD, (dir / "a.cr2").c_str()));
    const EmbeddedPreviews found = FindEmbeddedPreviews(file);
    ASSERT_EQ(found.images.size(), 1u);
    EXPECT_EQ(found.images[0].width, 160u);
}

}  // namespace
}  // namespace pelkano::content
