#include "engine/image_probe.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/engine/image_headers.h"
#include "tests/support/temp_dir.h"

namespace pelkano {
namespace {

using namespace pelkano::testing;

class ImageProbeTest : public ::testing::Test {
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
    std::unique_ptr<ImageProbe> probe = std::make_unique<ImageProbe>();

  private:
    int dirFd_ = -1;
    std::string name_;
};

TEST_F(ImageProbeTest, ReadsDimensionsOfEachFormat) {
    // 20 000-byte APP1 (as left by a camera's metadata) between APP0 and the frame.
    const std::string jpegWithExif = kJpegStart + JpegSegment(0xE0, 16) + JpegSegment(0xE1, 20000) +
                                     JpegFrame(640, 480) + JpegSegment(0xDA, 12);
    struct Case {
        const char* name;
        std::string content;
        int32_t type;
        uint32_t width, height;
    };
    const Case cases[] = {
        {"a.gif", GifHeader(320, 200), 1, 320, 200},
        {"b.bmp", BmpHeader(800, 600), 2, 800, 600},
        {"c.png", PngHeader(1024, 768), 3, 1024, 768},
        {"d.jpg", JpegFile(640, 480), 4, 640, 480},
        {"e.jpeg", jpegWithExif, 5, 640, 480},
        {"f.jpe", JpegFile(1, 65535), 6, 1, 65535},
        {"photo.Jpeg", JpegFile(4000, 3000), 5, 4000, 3000},
        {"PHOTO.JPG", JpegFile(4000, 3000), 4, 4000, 3000},
        {"big.png", PngHeader(0x80000001u, 70000), 3, 0x80000001u, 70000},
        // Stored top down: the height is negative in the file.
        {"top-down.bmp", BmpHeader(800, -600), 2, 800, 600},
        // The older core header holds 16-bit fields.
        {"core.bmp", BmpHeader(300, 200, true), 2, 300, 200},
        // Just long enough: GIF fields end at 10 bytes, PNG at 24, BMP core at 22.
        {"short.gif", GifHeader(7, 9).substr(0, 10), 1, 7, 9},
        {"short.png", PngHeader(7, 9).substr(0, 24), 3, 7, 9},
        {"short-core.bmp", BmpHeader(7, 9, true).substr(0, 22), 2, 7, 9},
        // The extension decides the format; the content is not checked.
        {"png-inside.gif", PngHeader(1, 1), 1, 0x0A1A, 0},
        // A zero-length segment moves the scan on by its two marker bytes only, onto its own
        // length field; the two bytes behind that are taken as the next length (here 4).
        {"zero-length.jpg",
         kJpegStart + JpegSegment(0xFE, 0) + std::string("\x00\x04zz", 4) + JpegFrame(33, 44), 4,
         33, 44},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FileFacts facts = Probe(c.name, c.content);
        EXPECT_EQ(facts.probeState, c.type);
        EXPECT_EQ(facts.imageWidth, c.width);
        EXPECT_EQ(facts.imageHeight, c.height);
    }
}

TEST_F(ImageProbeTest, FailuresLeaveNoDimensions) {
    std::string allZero(kJpegScanBytes, '\0');
    std::string zeroLengths = kJpegStart;
    while (zeroLengths.size() < kJpegScanBytes) {
        zeroLengths += JpegSegment(0xFE, 0);
    }
    struct Case {
        const char* name;
        std::string content;
    };
    const Case cases[] = {
        {"tiny.gif", "GIF89"},
        {"short.gif", GifHeader(7, 9).substr(0, 9)},
        {"short.png", PngHeader(7, 9).substr(0, 23)},
        {"short.bmp", BmpHeader(7, 9).substr(0, 25)},
        {"short-core.bmp", BmpHeader(7, 9, true).substr(0, 21)},
        {"empty.jpg", ""},
        {"progressive.jpg", JpegFile(640, 480, 0xC2)},
        {"no-frame.jpg", kJpegStart + JpegSegment(0xE0, 16) + JpegSegment(0xDA, 12)},
        // The frame's fields end one byte short of the file.
        {"cut-frame.jpg", (kJpegStart + JpegSegment(0xE0, 16) + JpegFrame(640, 480)).substr(0, 28)},
        {"all-zero.jpg", allZero},
        {"zero-lengths.jpg", zeroLengths},
        {"segment-past-end.jpg", kJpegStart + JpegSegment(0xE1, 40000).substr(0, 100)},
        {"photo.jfif", JpegFile(640, 480)},
        {"photo.tif", PngHeader(640, 480)},
        {"photo.gif.txt", GifHeader(640, 480)},
        {"jpg", JpegFile(640, 480)},
        {"photo.", JpegFile(640, 480)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FileFacts facts = Probe(c.name, c.content);
        EXPECT_EQ(facts.probeState, -1);
        EXPECT_EQ(facts.imageWidth, 0u);
        EXPECT_EQ(facts.imageHeight, 0u);
    }
}

// The frame's fields must end within the first 32768 bytes: a frame marker at p is read when
// p + 9 <= 32768 and not one byte later, whatever the file holds beyond.
TEST_F(ImageProbeTest, JpegFrameMustLieWithinTheScanSpan) {
    for (const std::size_t framePos : {kJpegScanBytes - 9, kJpegScanBytes - 8}) {
        SCOPED_TRACE(framePos);
        // One APP1 segment from offset 2 up to the frame marker.
        const std::string file = kJpegStart +
                                 JpegSegment(0xE1, static_cast<uint32_t>(framePos - 4)) +
                                 JpegFrame(640, 480) + std::string(1000, '\0');
        ASSERT_EQ(file.substr(framePos, 2), "\xFF\xC0");
        const FileFacts facts = Probe("edge.jpg", file);
        EXPECT_EQ(facts.probeState, framePos + 9 <= kJpegScanBytes ? 4 : -1);
    }
}

TEST_F(ImageProbeTest, UnreadableFilesFail) {
    dir.MakeDirs("folder.jpg");
    EXPECT_EQ(ProbeExisting("missing.gif").probeState, -1);
    EXPECT_EQ(ProbeExisting("folder.jpg").probeState, -1);
}

TEST_F(ImageProbeTest, OpensOnlyKnownTypesAndOnlyOnce) {
    dir.Write("a.png", PngHeader(5, 6));
    dir.Write("a.txt", PngHeader(5, 6));
    OpenCounter opens;
    FileFacts facts = ProbeExisting("a.png");
    EXPECT_EQ(opens.count(), 1);
    probe->ProbeImage(facts);
    probe->ProbeImage(facts);
    EXPECT_EQ(opens.count(), 1);
    EXPECT_EQ(facts.probeState, 3);

    facts = ProbeExisting("a.txt");
    probe->ProbeImage(facts);
    EXPECT_EQ(facts.probeState, -1);
    EXPECT_EQ(opens.count(), 1);
}

// One probe serves many files: a short file read after a longer one must not see the longer
// one's bytes left in the buffer.
TEST_F(ImageProbeTest, ReusedBufferDoesNotLeakBetweenFiles) {
    EXPECT_EQ(Probe("long.jpg", JpegFile(640, 480)).probeState, 4);
    EXPECT_EQ(Probe("short.jpg", kJpegStart + JpegSegment(0xE0, 16)).probeState, -1);
    EXPECT_EQ(Probe("long.png", PngHeader(9, 9)).probeState, 3);
    EXPECT_EQ(Probe("short.png", PngHeader(9, 9).substr(0, 20)).probeState, -1);
}

}  // namespace
}  // namespace pelkano
