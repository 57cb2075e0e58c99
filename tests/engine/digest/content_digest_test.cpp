// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/digest/content_digest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "engine/digest/background_hasher.h"
#include "tests/support/exif_jpeg.h"
#include "tests/support/temp_dir.h"

namespace pelkano {
namespace {

using namespace pelkano::testing;

std::span<const uint8_t> Bytes(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

Sha256Digest Sha(const std::string& s) {
    return Sha256::Of(s.data(), s.size());
}

// Bytes that differ from position to position, so that a piece hashed twice or skipped shows.
std::string Pattern(std::size_t size, unsigned seed = 1) {
    std::string s(size, '\0');
    uint32_t x = seed;
    for (char& c : s) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 24);
    }
    return s;
}

TEST(ContentDigest, KnownValues) {
    EXPECT_EQ(Crc32(0, "123456789", 9), 0xCBF43926u);
    EXPECT_EQ(ToHex(Sha("abc")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(ToHex(Sha("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    Sha256Digest back;
    ASSERT_TRUE(FromHex(ToHex(Sha("abc")), back));
    EXPECT_EQ(back, Sha("abc"));
    ASSERT_TRUE(FromHex("BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD", back));
    EXPECT_EQ(back, Sha("abc"));
    // Each byte just outside the digit and letter ranges, in each position of a group of eight.
    const std::string good = ToHex(Sha("abc"));
    for (std::size_t at : {0u, 5u, 7u, 8u, 63u}) {
        for (char bad : {'/', ':', '@', 'G', '`', 'g', ' ', '\x80', '\xC6'}) {
            std::string text = good;
            text[at] = bad;
            SCOPED_TRACE(text);
            EXPECT_FALSE(FromHex(text, back));
        }
    }
    EXPECT_FALSE(FromHex("", back));
    EXPECT_FALSE(FromHex(good.substr(1), back));

    // The leading CRC's eight digits, as a digest line holds them.
    uint32_t crc = 0;
    ASSERT_TRUE(FromHex("cbf43926", crc));
    EXPECT_EQ(crc, 0xCBF43926u);
    ASSERT_TRUE(FromHex("0000000A", crc));
    EXPECT_EQ(crc, 10u);
    for (const char* bad : {"cbf4392", "cbf439260", "cbf4392g", "-bf43926", " cbf4392"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(FromHex(bad, crc));
    }
}

// The digest of data fed in pieces of the sizes given, the last piece taking the rest.
ContentDigest HashInPieces(ContentHasher& hasher, const std::string& data,
                           const std::vector<std::size_t>& pieces) {
    hasher.Begin();
    std::size_t at = 0;
    for (std::size_t n : pieces) {
        hasher.Feed(data.data() + at, n);
        at += n;
    }
    hasher.Feed(data.data() + at, data.size() - at);
    return hasher.Finish();
}

TEST(ContentDigest, PiecesGiveTheDigestOfTheWhole) {
    const std::string data = Pattern(200 * 1024);
    struct Case {
        const char* what;
        std::vector<std::size_t> pieces;  // sizes; the last piece takes the rest
    };
    const Case cases[] = {
        {"one piece", {}},
        {"the 64 KiB boundary inside a piece", {1, 65534, 7}},
        {"a piece ending on the boundary", {65536}},
        {"tiny pieces", {1, 1, 1, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ContentHasher hasher;
        const ContentDigest d = HashInPieces(hasher, data, c.pieces);
        EXPECT_EQ(d.size, data.size());
        EXPECT_EQ(d.sha256, Sha(data));
        EXPECT_EQ(d.leadingCrc, Crc32(0, data.data(), kLeadingBytes));
        EXPECT_FALSE(d.hasThumbnail);
    }
    // Begin again forgets an attempt that was cut short.
    ContentHasher hasher;
    hasher.Begin();
    hasher.Feed("partial", 7);
    hasher.Begin();
    hasher.Feed("abc", 3);
    const ContentDigest d = hasher.Finish();
    EXPECT_EQ(d.size, 3u);
    EXPECT_EQ(d.sha256, Sha("abc"));
    EXPECT_EQ(d.leadingCrc, Crc32(0, "abc", 3));
}

// The thumbnail is found in the first 128 KiB however they arrive: in one piece that holds them
// all, in pieces that must be gathered, or in a file shorter than that.
TEST(ContentDigest, AThumbnailIsFoundHoweverTheHeadArrives) {
    const std::string thumb = Thumbnail('h');
    const std::string big = ExifJpeg("Camera", thumb, Pattern(300 * 1024, 7));
    const std::string small = ExifJpeg("Camera", thumb, Pattern(2000, 8));
    struct Case {
        const char* what;
        const std::string& data;
        std::vector<std::size_t> pieces;  // sizes; the last piece takes the rest
    };
    const Case cases[] = {
        {"one piece", big, {}},
        {"pieces of 40 000 bytes", big, {40000, 40000, 40000, 40000}},
        {"one byte, then the rest", big, {1}},
        {"the window exactly, then the rest", big, {kThumbnailWindow}},
        {"a file shorter than the window, whole", small, {}},
        {"a file shorter than the window, in two", small, {100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ContentHasher hasher;
        const ContentDigest d = HashInPieces(hasher, c.data, c.pieces);
        EXPECT_EQ(d.sha256, Sha(c.data));
        ASSERT_TRUE(d.hasThumbnail);
        EXPECT_EQ(d.thumbnail, Sha(thumb));
        // The next file, not a JPEG, has none.
        hasher.Begin();
        hasher.Feed("not a JPEG", 10);
        EXPECT_FALSE(hasher.Finish().hasThumbnail);
    }
}

// The hashing thread must give what hashing in place gives, file after file, although the copy
// overwrites its buffer as soon as each piece is fed and takes the digests only later; so must the
// hasher that hashes in the caller's thread. Bytes come from the caller's buffer or are read into
// the hasher's own (Space), as a copy does, more of them than its ring holds before any is taken.
TEST(ContentDigest, BackgroundHasherGivesWhatTheHasherGives) {
    struct File {
        const char* what;
        std::string content;
        std::size_t piece;  // bytes per Feed
    };
    const File files[] = {
        {"a JPEG with its thumbnail, in pieces across the 64 KiB boundary",
         ExifJpeg("Camera", Thumbnail('t'), Pattern(300 * 1024, 2)), 40000},
        {"one byte", "x", 1},
        {"a file in one piece", Pattern(100 * 1024, 3), 1 << 20},
        {"a megabyte in pieces smaller than a page", Pattern(1 << 20, 4), 3000},
        {"a JPEG in single bytes", ExifJpeg("C", Thumbnail('u'), Pattern(500, 5)), 1},
    };
    auto expected = [](const std::string& content) {
        ContentHasher h;
        h.Begin();
        h.Feed(content.data(), content.size());
        return h.Finish();
    };
    struct Way {
        const char* what;
        BackgroundHasher::Threading threading;
        bool intoSpace;
    };
    const Way ways[] = {
        {"own thread, the caller's buffer", BackgroundHasher::Threading::kOwnThread, false},
        {"own thread, read into its ring", BackgroundHasher::Threading::kOwnThread, true},
        {"in the caller, the caller's buffer", BackgroundHasher::Threading::kInCaller, false},
        {"in the caller, read into its ring", BackgroundHasher::Threading::kInCaller, true},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.what);
        BackgroundHasher background(way.threading);
        std::vector<char> buffer;
        struct Taken {
            uint64_t ticket;
            const File* file;
        };
        std::vector<Taken> tickets;
        for (int round = 0; round < 2; ++round) {
            for (const File& f : files) {
                if (round == 1) {
                    // An attempt cut short is forgotten, whether Begin or Discard ends it.
                    background.Begin();
                    background.Feed(f.content.data(), f.content.size() / 2 + 1);
                    if (f.piece % 2 == 0) {
                        background.Discard();
                        EXPECT_FALSE(background.begun());
                    }
                }
                background.Begin();
                ASSERT_TRUE(background.begun());
                for (std::size_t at = 0; at < f.content.size();) {
                    std::size_t n = std::min(f.piece, f.content.size() - at);
                    if (way.intoSpace) {
                        const std::span<char> space = background.Space();
                        ASSERT_FALSE(space.empty());
                        n = std::min(n, space.size());
                        std::memcpy(space.data(), f.content.data() + at, n);
                        background.Feed(space.data(), n);
                        // Bytes past the piece are never taken for the file's.
                        std::fill(space.begin() + static_cast<std::ptrdiff_t>(n), space.end(),
                                  '\xEE');
                        at += n;
                        continue;
                    }
                    buffer.assign(f.content.begin() + static_cast<std::ptrdiff_t>(at),
                                  f.content.begin() + static_cast<std::ptrdiff_t>(at + n));
                    background.Feed(buffer.data(), n);
                    at += n;
                    std::fill(buffer.begin(), buffer.end(), '\xEE');  // the copy's next read
                }
                tickets.push_back({background.Finish(), &f});
                EXPECT_FALSE(background.begun());
            }
            // Taken after the following files were fed, the last one first.
            for (auto it = tickets.rbegin(); it != tickets.rend(); ++it) {
                SCOPED_TRACE(it->file->what);
                const ContentDigest want = expected(it->file->content);
                const ContentDigest got = background.Take(it->ticket);
                EXPECT_TRUE(background.Ready(it->ticket));
                EXPECT_EQ(got.size, want.size);
                EXPECT_EQ(got.leadingCrc, want.leadingCrc);
                EXPECT_EQ(got.sha256, want.sha256);
                EXPECT_EQ(got.hasThumbnail, want.hasThumbnail);
                EXPECT_EQ(got.thumbnail, want.thumbnail);
            }
            tickets.clear();
        }
    }
    // Sanity of the fixture: the JPEGs do carry thumbnails.
    EXPECT_TRUE(expected(files[0].content).hasThumbnail);
    EXPECT_TRUE(expected(files[4].content).hasThumbnail);
}

TEST(ContentDigest, FindsTheExifThumbnailOnlyWhereItReallyIs) {
    const std::string thumb = Thumbnail('t');
    const std::string jpeg = ExifJpeg("Camera", thumb, "body");
    struct Case {
        const char* what;
        std::string bytes;
        bool found;
    };
    const Case cases[] = {
        {"little-endian TIFF", jpeg, true},
        {"big-endian TIFF", ExifJpeg("Camera", thumb, "body", {.bigEndian = true}), true},
        {"offset and length as SHORT", ExifJpeg("Camera", thumb, "b", {.shortValues = true}), true},
        {"a longer maker text moves the thumbnail", ExifJpeg(std::string(900, 'm'), thumb, "b"),
         true},
        {"no IFD1", ExifJpeg("Camera", thumb, "body", {.withIfd1 = false}), false},
        {"a length reaching past the segment",
         ExifJpeg("Camera", thumb, "body", {.lengthExtra = 1}), false},
        {"image data before the Exif segment",
         ExifJpeg("Camera", thumb, "body", {.scanBeforeExif = true}), false},
        {"the head cut inside the Exif segment", jpeg.substr(0, jpeg.size() / 2), false},
        {"a JPEG without Exif", kJpegStart + JpegSegment(0xE0, 16) + JpegFrame(10, 10), false},
        {"not a JPEG", PngHeader(10, 10) + ExifSegment("Camera", thumb), false},
        {"empty", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::size_t offset = 0;
        std::size_t length = 0;
        ASSERT_EQ(FindExifThumbnail(Bytes(c.bytes), offset, length), c.found);
        if (c.found) {
            EXPECT_EQ(c.bytes.substr(offset, length), thumb);
        }
    }
}

TEST(ContentDigest, HasherAndReaderAgreeOnFiles) {
    TempDir dir;
    const std::string thumb = Thumbnail('q');
    const std::string big = ExifJpeg("Camera", thumb, Pattern(3 * 1024 * 1024 + 17));
    dir.Write("photo.jpg", big);
    dir.Write("empty.bin", "");
    const int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    ContentReader reader;

    ContentDigest d;
    ASSERT_FALSE(reader.Full(fd, "photo.jpg", d));
    EXPECT_EQ(d.size, big.size());
    EXPECT_EQ(d.sha256, Sha(big));
    EXPECT_EQ(d.leadingCrc, Crc32(0, big.data(), kLeadingBytes));
    ASSERT_TRUE(d.hasThumbnail);
    EXPECT_EQ(d.thumbnail, Sha(thumb));

    uint64_t size = 0;
    uint32_t crc = 0;
    ASSERT_FALSE(reader.Leading(fd, "photo.jpg", size, crc));
    EXPECT_EQ(size, big.size());
    EXPECT_EQ(crc, d.leadingCrc);
    bool has = false;
    Sha256Digest t;
    ASSERT_FALSE(reader.Thumbnail(fd, "photo.jpg", has, t));
    EXPECT_TRUE(has);
    EXPECT_EQ(t, d.thumbnail);

    ASSERT_FALSE(reader.Full(fd, "empty.bin", d));
    EXPECT_EQ(d.size, 0u);
    EXPECT_EQ(d.sha256, Sha(""));
    EXPECT_EQ(d.leadingCrc, 0u);

    // What is not a regular file is never read: a FIFO would wait for a writer forever.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    dir.MakeDirs("folder");
    EXPECT_EQ(reader.Full(fd, "pipe", d), std::errc::invalid_argument);
    EXPECT_EQ(reader.Full(fd, "folder", d), std::errc::is_a_directory);
    EXPECT_EQ(reader.Full(fd, "missing", d), std::errc::no_such_file_or_directory);
    ::close(fd);
}

}  // namespace
}  // namespace pelkano
