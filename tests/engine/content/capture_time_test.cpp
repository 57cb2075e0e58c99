#include "engine/content/capture_time.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "engine/content/metadata_reader.h"
#include "tests/support/image_headers.h"
#include "tests/support/temp_dir.h"

namespace pelkano {
namespace {

using namespace pelkano::testing;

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
    EXPECT_EQ((CaptureTime{2026, 12, 16, 10, 15, 0, {}}).packedDate(), PackDate(2026, 12, 16));
}

TEST(CaptureTime, ExtensionsDecideWhichFilesAreLookedAt) {
    for (const char* yes :
         {"jpg", "JPG",  "Jpeg", "tif",  "DNG", "cr2", "NEF",  "nrw", "arw", "srw", "pef", "orf",
          "RW2", "heic", "HIF",  "avif", "CR3", "png", "webp", "mp4", "MOV", "m4v", "3gp"}) {
        EXPECT_TRUE(MayHoldCaptureTime(yes)) << yes;
    }
    for (const char* no : {"", "gif", "bmp", "txt", "jpgx", "mp", "avi", "mkv", "raw"}) {
        EXPECT_FALSE(MayHoldCaptureTime(no)) << no;
    }
}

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
    dir.Write("a.txt", JpegFile(640, 480));
    MetadataReader reader;
    FileFacts facts;
    facts.SetMetadataReader(&reader);
    for (const char* name : {"a.jpg", "a.txt"}) {
        SCOPED_TRACE(name);
        OpenCounter opens;
        facts.Reset(dirFd_, name, dir.path());
        EXPECT_FALSE(facts.captureTime().has_value());
        reader.ProbeImage(facts);
        EXPECT_FALSE(facts.captureTime().has_value());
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

}  // namespace
}  // namespace pelkano
