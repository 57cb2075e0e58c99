// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop's thumbnail cache as the thumbnailer uses it: names, reuse, files changed since,
// failures, thumbnails stored for files' new places, and thumbnails other programs cached.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QImageReader>

#include "tests/support/temp_dir.h"
#include "tests/support/thumbnail_files.h"
#include "thumbnails/thumbnail_cache.h"
#include "thumbnails/thumbnailer.h"

namespace pelkano::thumbnails {
namespace {

using testing::TempDir;
using Kind = Thumbnail::Kind;

// Samples one pixel in the middle of the left half: in a 128 x 96 thumbnail that is (32, 48), well
// away from the colour border at x = 64. The loose limits leave room for the small shifts that
// scaling and lossy encoding bring.
bool IsRedLeft(const QImage& image) {
    const QColor c = image.pixelColor(image.width() / 4, image.height() / 2);
    return c.red() > 150 && c.green() < 100 && c.blue() < 100;
}

bool IsGreenLeft(const QImage& image) {
    const QColor c = image.pixelColor(image.width() / 4, image.height() / 2);
    return c.red() < 100 && c.green() > 150 && c.blue() < 100;
}

// A path that cannot be read gives 0, which matches none of the modes the tests expect, so a
// missing file fails the comparison.
mode_t ModeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Reads the file directly, without the cache, so the tests see the picture and text keys that were
// really stored; an unreadable file gives a null image.
QImage ReadPng(const std::string& path) {
    QImageReader reader(QString::fromStdString(path));
    return reader.read();
}

// Gives each test its own photo, red on the left and blue on the right, and a cache folder inside
// the same temporary tree. The order of the members matters: cache_ takes its path from dir_, and
// thumbnailer_ takes cache_. They are destroyed in reverse, so the tree is removed last.
class ThumbnailCacheTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_.Write("card/IMG_0001.PNG",
                   testing::Encoded(testing::TwoColours(640, 480, Qt::red, Qt::blue), "png"));
        // A fixed time lets the tests write the expected key as a literal, and must come after
        // Write, which sets the current time.
        dir_.SetMtime("card/IMG_0001.PNG", 1700000000);
    }

    Thumbnail Make(const std::string& relative, int size = 128) const {
        return thumbnailer_.Make({dir_ / relative, size}, nullptr);
    }

    TempDir dir_;
    std::shared_ptr<ThumbnailCache> cache_ = std::make_shared<ThumbnailCache>(dir_ / "thumbnails");
    Thumbnailer thumbnailer_{ThumbnailerOptions{PELKANO_THUMBNAILER, 20000, cache_}};
};

// The exact bytes matter because the cached file's name is a digest of the URI: one character
// encoded differently leads to another file. '#', '?' and '%' would change how a URI is parsed; a
// character outside ASCII is encoded byte by byte in UTF-8, in upper-case hex, so 日 becomes
// %E6%97%A5.
TEST(FileUriTest, PathsArePercentEncodedAsFileManagersDo) {
    const struct {
        const char* path;
        const char* uri;
    } cases[] = {
        {"/home/jens/photos/me.png", "file:///home/jens/photos/me.png"},
        {"/media/card/DCIM/IMG 0001.JPG", "file:///media/card/DCIM/IMG%200001.JPG"},
        {"/p/a#b?c%d.jpg", "file:///p/a%23b%3Fc%25d.jpg"},
        {"/p/日.jpg", "file:///p/%E6%97%A5.jpg"},
        {"/p/keep-._~!$&'()*+,;=:@.jpg", "file:///p/keep-._~!$&'()*+,;=:@.jpg"},
        {"/p/[x]{y}\"<>\\^`|.jpg", "file:///p/%5Bx%5D%7By%7D%22%3C%3E%5C%5E%60%7C.jpg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(FileUri(c.path), c.uri);
    }
}

// Size 128 belongs in "normal" and 256 in "large". The name is the same in both, as the digest
// covers the URI and not the size.
TEST(FileUriTest, TheFileNameIsTheMd5OfTheUri) {
    const ThumbnailCache cache("/c/thumbnails");
    // The example the Thumbnail Managing Standard gives.
    EXPECT_EQ(cache.PathFor("/home/jens/photos/me.png", 128),
              "/c/thumbnails/normal/c6ee772d9e49320e97ec29a7eb5b1697.png");
    EXPECT_EQ(cache.PathFor("/home/jens/photos/me.png", 256),
              "/c/thumbnails/large/c6ee772d9e49320e97ec29a7eb5b1697.png");
}

TEST_F(ThumbnailCacheTest, AMadeThumbnailIsStoredWithItsKeysAndPrivateModes) {
    ASSERT_EQ(static_cast<int>(Make("card/IMG_0001.PNG").kind), static_cast<int>(Kind::Picture));
    const std::string stored = cache_->PathFor(dir_ / "card/IMG_0001.PNG", 128);
    const QImage png = ReadPng(stored);
    ASSERT_FALSE(png.isNull()) << stored;
    EXPECT_EQ(png.text("Thumb::URI").toStdString(), FileUri(dir_ / "card/IMG_0001.PNG"));
    EXPECT_EQ(png.text("Thumb::MTime"), "1700000000");
    EXPECT_EQ(png.text("Thumb::Mimetype"), "image/png");
    // Checked only for being there, since the photo's byte count depends on the PNG encoder.
    EXPECT_FALSE(png.text("Thumb::Size").isEmpty());
    // 640 x 480 fitted into 128 gives 128 x 96, so the width shows that the longer side fills the
    // size.
    EXPECT_EQ(png.width(), 128);
    EXPECT_EQ(ModeOf(stored), 0600u);
    EXPECT_EQ(ModeOf(dir_ / "thumbnails/normal"), 0700u);
    EXPECT_EQ(ModeOf(dir_ / "thumbnails"), 0700u);
}

TEST_F(ThumbnailCacheTest, ACachedThumbnailIsReusedWhileTheFileIsUnchanged) {
    Make("card/IMG_0001.PNG");
    // Replace the cached picture, keys kept: only a thumbnail taken from the cache is green.
    QImage marked = testing::TwoColours(128, 96, Qt::green, Qt::blue);
    // The time given here has to equal the photo's own: with another one the entry would count as
    // stale, and Make would return a fresh red thumbnail.
    ASSERT_TRUE(
        cache_->Store(dir_ / "card/IMG_0001.PNG", 128, {1700000000, 0, "image/png", -1}, marked));
    const Thumbnail again = Make("card/IMG_0001.PNG");
    EXPECT_EQ(static_cast<int>(again.kind), static_cast<int>(Kind::Picture));
    EXPECT_TRUE(IsGreenLeft(again.image));
}

TEST_F(ThumbnailCacheTest, AFileChangedSinceGetsANewThumbnail) {
    Make("card/IMG_0001.PNG");
    dir_.Write("card/IMG_0001.PNG",
               testing::Encoded(testing::TwoColours(640, 480, Qt::green, Qt::blue), "png"));
    // The time moves on by 100 seconds, which is what marks the entry as old. Path and size are
    // unchanged, so the new thumbnail goes to the same cache file, and the test checks both the
    // returned picture and the stored one.
    dir_.SetMtime("card/IMG_0001.PNG", 1700000100);
    const Thumbnail changed = Make("card/IMG_0001.PNG");
    EXPECT_TRUE(IsGreenLeft(changed.image));
    const QImage png = ReadPng(cache_->PathFor(dir_ / "card/IMG_0001.PNG", 128));
    EXPECT_EQ(png.text("Thumb::MTime"), "1700000100");
    EXPECT_TRUE(IsGreenLeft(png));
}

TEST_F(ThumbnailCacheTest, AFailureIsRecordedAndHeldWhileTheFileIsUnchanged) {
    // A JPEG cut short: the segment after the start marker claims 0x0010 = 16 bytes, but only 6
    // follow. The explicit length of 10 is needed because the literal holds a zero byte, at which
    // the string would otherwise end after 4 bytes.
    dir_.Write("card/BAD.JPG", std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF", 10));
    dir_.SetMtime("card/BAD.JPG", 1700000200);
    EXPECT_EQ(static_cast<int>(Make("card/BAD.JPG").kind), static_cast<int>(Kind::Broken));
    const std::string uri = FileUri(dir_ / "card/BAD.JPG");
    // Cuts the folder off the path and keeps the bare file name, which the failure mark shares.
    // The trailing "/" is part of the prefix, so its length counts too.
    const std::string failName =
        cache_->PathFor(dir_ / "card/BAD.JPG", 128).substr((dir_ / "thumbnails/normal/").size());
    const QImage mark = ReadPng(dir_ / ("thumbnails/fail/pelkano-" PELKANO_VERSION "/" + failName));
    ASSERT_FALSE(mark.isNull());
    EXPECT_EQ(mark.text("Thumb::URI").toStdString(), uri);
    EXPECT_EQ(mark.text("Thumb::MTime"), "1700000200");
    EXPECT_FALSE(dir_.Exists("thumbnails/normal/" + failName));

    // The same time: the failure stands, the file is not read again.
    dir_.Write("card/BAD.JPG",
               testing::Encoded(testing::TwoColours(64, 48, Qt::red, Qt::blue), "jpeg"));
    // The file is now a good JPEG with the old time, so a Broken result can come only from the
    // recorded failure.
    dir_.SetMtime("card/BAD.JPG", 1700000200);
    EXPECT_EQ(static_cast<int>(Make("card/BAD.JPG").kind), static_cast<int>(Kind::Broken));
    // A new time: it is read again.
    dir_.SetMtime("card/BAD.JPG", 1700000300);
    EXPECT_EQ(static_cast<int>(Make("card/BAD.JPG").kind), static_cast<int>(Kind::Picture));
}

TEST_F(ThumbnailCacheTest, ThumbnailsAreStoredForAFilesNewPlace) {
    Make("card/IMG_0001.PNG", 128);
    Make("card/IMG_0001.PNG", 256);
    // The run copied the file: same picture, new path, new time.
    dir_.Write("Photos/IMG000001.PNG", dir_.Read("card/IMG_0001.PNG"));
    // A time other than the original's shows that the stored copies carry the new file's time:
    // Find below asks with 1700000500.
    dir_.SetMtime("Photos/IMG000001.PNG", 1700000500);
    // The second argument is the time the old place's thumbnails must carry. Both sizes made above
    // match it, hence 2; with 1600000000 further down neither does, hence 0.
    EXPECT_EQ(cache_->StoreForNewPlace(dir_ / "card/IMG_0001.PNG", 1700000000,
                                       dir_ / "Photos/IMG000001.PNG"),
              2);
    for (const int size : {128, 256}) {
        SCOPED_TRACE(size);
        const auto found = cache_->Find(dir_ / "Photos/IMG000001.PNG", size, 1700000500);
        ASSERT_TRUE(found.has_value());
        EXPECT_TRUE(IsRedLeft(found->image));
        EXPECT_EQ(found->image.width(), size);
        EXPECT_EQ(found->mimeType, "image/png");
    }
    // Nothing valid for the old place's time: nothing stored.
    EXPECT_EQ(cache_->StoreForNewPlace(dir_ / "card/IMG_0001.PNG", 1600000000,
                                       dir_ / "Photos/IMG000001.PNG"),
              0);
}

TEST_F(ThumbnailCacheTest, AnotherProgramsThumbnailIsReadAndAStaleOneIgnored) {
    // As a file manager writes one: its own picture (green), the keys, no Pelkano keys.
    QImage theirs = testing::TwoColours(128, 96, Qt::green, Qt::blue);
    theirs.setText("Thumb::URI", QString::fromStdString(FileUri(dir_ / "card/IMG_0001.PNG")));
    theirs.setText("Thumb::MTime", "1700000000");
    theirs.setText("Software", "GNOME::ThumbnailFactory");
    // Written straight into the cache folder instead of through Store, so the file holds just the
    // three keys set above. PathFor supplies the name under which the thumbnailer will look.
    dir_.Write("thumbnails/normal/" + cache_->PathFor(dir_ / "card/IMG_0001.PNG", 128)
                                          .substr((dir_ / "thumbnails/normal/").size()),
               testing::Encoded(theirs, "png"));
    const Thumbnail t = Make("card/IMG_0001.PNG");
    EXPECT_EQ(static_cast<int>(t.kind), static_cast<int>(Kind::Picture));
    EXPECT_TRUE(IsGreenLeft(t.image));
    EXPECT_EQ(t.mimeType, "image/png");  // by its name, as their file leaves the type out

    // One second of difference is enough to make their thumbnail stale; the photo itself is red,
    // so a red result was made anew from it.
    dir_.SetMtime("card/IMG_0001.PNG", 1700000001);
    EXPECT_TRUE(IsRedLeft(Make("card/IMG_0001.PNG").image));
}

}  // namespace
}  // namespace pelkano::thumbnails
