// SPDX-License-Identifier: GPL-3.0-or-later
// The thumbnail of each kind of photo and video a card holds, made at test time: its size, which
// way up it is, and where its colours lie; and each kind cut short, which gives the broken mark
// or at most the picture that survived, never a crash.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}
#include <gtest/gtest.h>
#include <libheif/heif.h>

#include <sys/stat.h>

#include <functional>
#include <optional>
#include <thread>

#include "tests/support/temp_dir.h"
#include "tests/support/thumbnail_files.h"
#include "thumbnails/thumbnail_cache.h"
#include "thumbnails/thumbnailer.h"

namespace pelkano::thumbnails {
namespace {

using testing::TempDir;
using Kind = Thumbnail::Kind;

// Coarse classes for sampled pixels. The test pictures are made of flat red, green and blue, so a
// wrong turn or a wrong source picture shows up as a different class, while kOther takes whatever
// is mixed or too far off to tell.
enum class Colour { kRed, kGreen, kBlue, kOther };

const char* Name(Colour c) {
    switch (c) {
        case Colour::kRed:
            return "red";
        case Colour::kGreen:
            return "green";
        case Colour::kBlue:
            return "blue";
        default:
            return "other";
    }
}

// The colour at a point given as fractions of the width and height.
Colour ColourAt(const QImage& image, double fx, double fy) {
    // Scaling by width - 1 and height - 1 keeps a fraction of 1.0 on the last pixel, and the cast
    // truncates. On a 128-pixel-wide thumbnail 0.25 gives 31.75, so column 31, and 0.75 gives
    // column 95, both well away from the middle where the two colours meet.
    const QColor c = image.pixelColor(static_cast<int>(fx * (image.width() - 1)),
                                      static_cast<int>(fy * (image.height() - 1)));
    // Channel values from 100 to 150 count as neither strong nor weak. Lossy coding may therefore
    // shift a flat colour a good way and it is still recognised, but a blend of two colours falls
    // through to kOther.
    auto strong = [](int v) { return v > 150; };
    auto weak = [](int v) { return v < 100; };
    if (strong(c.red()) && weak(c.green()) && weak(c.blue())) {
        return Colour::kRed;
    }
    if (weak(c.red()) && strong(c.green()) && weak(c.blue())) {
        return Colour::kGreen;
    }
    if (weak(c.red()) && weak(c.green()) && strong(c.blue())) {
        return Colour::kBlue;
    }
    return Colour::kOther;
}

// ---- Files only a foreign encoder makes: skipped with the reason when it is missing ----

struct Made {
    std::string bytes;
    // When this is not empty the file could not be made here: bytes is then empty, and the caller
    // must skip the case instead of testing it.
    std::string skipReason;
};

// orientation (1-8) is written as irot and imir properties of the primary image.
Made HeicFile(const QImage& main, const QImage& thumbnail, int orientation = 1) {
    // The encoder is asked for before any picture is allocated, so the early return has only the
    // context to free. The main picture is encoded first because the thumbnail is attached to the
    // handle that this gives.
    heif_context* ctx = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    if (heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &encoder).code !=
        heif_error_Ok) {
        heif_context_free(ctx);
        return {{}, "no HEVC encoder in libheif"};
    }
    heif_encoder_set_lossy_quality(encoder, 90);
    // Copies a QImage into a new libheif image that the caller must release. Rows are copied one
    // at a time because the two sides pad them differently: libheif reports its own stride and
    // QImage aligns its scan lines, so only width * 3 bytes of each row are pixels.
    auto toHeif = [](const QImage& q) {
        heif_image* image = nullptr;
        heif_image_create(q.width(), q.height(), heif_colorspace_RGB, heif_chroma_interleaved_RGB,
                          &image);
        heif_image_add_plane(image, heif_channel_interleaved, q.width(), q.height(), 8);
        int stride = 0;
        uint8_t* p = heif_image_get_plane(image, heif_channel_interleaved, &stride);
        const QImage rgb = q.convertToFormat(QImage::Format_RGB888);
        for (int y = 0; y < q.height(); ++y) {
            std::memcpy(p + y * stride, rgb.constScanLine(y),
                        static_cast<std::size_t>(q.width()) * 3);
        }
        return image;
    };
    heif_image* image = toHeif(main);
    // A picture of its own, not a reduced main, so that the colours tell which item was read. For
    // the 160 x 120 picture the bounding box below is 158: still enough for a request of 128, too
    // small for one of 256.
    heif_image* thumb = toHeif(thumbnail);
    heif_image_handle* handle = nullptr;
    heif_image_handle* thumbHandle = nullptr;
    heif_encoding_options* options = heif_encoding_options_alloc();
    // libheif numbers its orientations as Exif does, so the plain cast is enough: 1 leaves the
    // picture as it is and 8 turns it 270 degrees clockwise.
    options->image_orientation = static_cast<heif_orientation>(orientation);
    heif_context_encode_image(ctx, image, encoder, options, &handle);
    heif_encoding_options_free(options);
    // libheif makes no thumbnail of a picture already within the box: a little less.
    heif_context_encode_thumbnail(ctx, thumb, handle, encoder, nullptr,
                                  std::max(thumbnail.width(), thumbnail.height()) - 2,
                                  &thumbHandle);
    std::string bytes;
    // The callback is a C function pointer, so the lambda can capture nothing. The target string
    // travels as the user data given to heif_context_write, and appending keeps the result right
    // however many pieces the data arrives in.
    heif_writer writer{1, [](heif_context*, const void* data, size_t size, void* out) {
                           static_cast<std::string*>(out)->append(static_cast<const char*>(data),
                                                                  size);
                           return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
                       }};
    heif_context_write(ctx, &writer, &bytes);
    heif_image_handle_release(thumbHandle);
    heif_image_handle_release(handle);
    heif_image_release(thumb);
    heif_image_release(image);
    heif_encoder_release(encoder);
    heif_context_free(ctx);
    return {bytes, bytes.empty() ? "libheif wrote nothing" : ""};
}

// A one-second movie of 10 frames of picture, MPEG-4 part 2 in the given container; its display
// matrix turns it clockwise by clockwiseDegrees, as phones held upright write theirs.
Made MovieFile(const std::string& path, const char* container, const QImage& picture,
               int clockwiseDegrees = 0) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    AVFormatContext* out = nullptr;
    if (codec == nullptr ||
        avformat_alloc_output_context2(&out, nullptr, container, path.c_str()) < 0) {
        return {{}, "no MPEG-4 encoder or no muxer in FFmpeg"};
    }
    AVStream* stream = avformat_new_stream(out, nullptr);
    AVCodecContext* enc = avcodec_alloc_context3(codec);
    enc->width = picture.width();
    enc->height = picture.height();
    enc->pix_fmt = AV_PIX_FMT_YUV420P;
    // One tick is a tenth of a second, so the frame times 0 to 9 set below make a movie of about
    // one second. The table test relies on this when it checks the reported length.
    enc->time_base = {1, 10};
    enc->bit_rate = 2'000'000;
    // MP4 and MOV keep the codec's setup data in the file header instead of in the packets. The
    // flag has to be set before avcodec_open2, which produces that data;
    // avcodec_parameters_from_context then copies it to the stream, in time for the header.
    if (out->oformat->flags & AVFMT_GLOBALHEADER) {
        enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    avcodec_open2(enc, codec, nullptr);
    avcodec_parameters_from_context(stream->codecpar, enc);
    // Only a wish: avformat_write_header may choose another time base for the stream, which is why
    // drain rescales each packet.
    stream->time_base = enc->time_base;
    if (clockwiseDegrees != 0) {
        // The matrix is nine 32-bit integers. It has to be attached before avformat_write_header,
        // because the containers store it in the track's description.
        auto* matrix = reinterpret_cast<int32_t*>(
            av_stream_new_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t)));
        // av_display_rotation_get reads this back negated (-90 for a phone's portrait movie);
        // FFmpeg's own tools, and the helper, turn the frame clockwise by minus what it reads.
        av_display_rotation_set(matrix, clockwiseDegrees);
    }
    avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE);
    if (avformat_write_header(out, nullptr) < 0) {
        return {{}, "FFmpeg could not write the header"};
    }
    AVFrame* frame = av_frame_alloc();
    frame->format = enc->pix_fmt;
    frame->width = enc->width;
    frame->height = enc->height;
    av_frame_get_buffer(frame, 0);
    // RGB to BT.601 YUV, by hand: the picture has flat colours.
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    // Planes are addressed through linesize, which may be larger than the width. Pure red (255, 0,
    // 0) becomes Y = 16 + 65.5 = 81, U = 128 - 37.7 = 90 and V = 128 + 111.9 = 239 after
    // truncation.
    for (int y = 0; y < enc->height; ++y) {
        for (int x = 0; x < enc->width; ++x) {
            const uchar* px = rgb.constScanLine(y) + 3 * x;
            const double r = px[0], g = px[1], b = px[2];
            frame->data[0][y * frame->linesize[0] + x] =
                static_cast<uint8_t>(16 + 0.257 * r + 0.504 * g + 0.098 * b);
            // YUV420P holds one chroma sample for each 2 x 2 block, here taken from the block's
            // top left pixel without averaging. A 640 x 480 picture therefore fills chroma planes
            // of 320 x 240.
            if (x % 2 == 0 && y % 2 == 0) {
                frame->data[1][y / 2 * frame->linesize[1] + x / 2] =
                    static_cast<uint8_t>(128 - 0.148 * r - 0.291 * g + 0.439 * b);
                frame->data[2][y / 2 * frame->linesize[2] + x / 2] =
                    static_cast<uint8_t>(128 + 0.439 * r - 0.368 * g - 0.071 * b);
            }
        }
    }
    AVPacket* packet = av_packet_alloc();
    // Takes out whatever packets are ready. The loop ends on any non-zero result, which covers
    // both an encoder that wants more input and one that is finished. The same packet can be used
    // again because av_interleaved_write_frame takes over its data and leaves it blank.
    auto drain = [&] {
        while (avcodec_receive_packet(enc, packet) == 0) {
            av_packet_rescale_ts(packet, enc->time_base, stream->time_base);
            packet->stream_index = stream->index;
            av_interleaved_write_frame(out, packet);
        }
    };
    for (int i = 0; i < 10; ++i) {
        // The encoder may still hold a reference to the frame it was last sent, so the frame has
        // to be made writable before reuse. Only its time changes: all ten frames show the same
        // picture.
        av_frame_make_writable(frame);
        frame->pts = i;
        avcodec_send_frame(enc, frame);
        drain();
    }
    // A null frame tells the encoder that the input has ended, and the second drain collects what
    // it held back. Both must come before the trailer, after which no packet can be added.
    avcodec_send_frame(enc, nullptr);
    drain();
    // By default the MP4 and MOV muxers write their index here, at the end of the file. That is
    // why a movie cut short in the table has nothing left to decode by. Closing the file
    // afterwards flushes it before it is read back.
    av_write_trailer(out);
    avio_closep(&out->pb);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&enc);
    avformat_free_context(out);
    return {testing::ReadFile(path), ""};
}

// ---- The table ----

struct Expect {
    Kind kind;
    // Zero also makes the test demand a null image and leave out the size and colour checks.
    int width;  // of the thumbnail; 0: not checked (a broken or icon result)
    int height;
    Colour first;   // at the left (or top, for portrait results) quarter
    Colour second;  // at the right (or bottom) quarter
};

struct Case {
    const char* name;
    const char* file;
    int size;
    // Gets the full path because the movie muxer writes a real file there. The other makers ignore
    // it and return only bytes, which the test writes itself.
    std::function<Made(const std::string& path)> make;
    Expect expect;
    // Must be smaller than the whole file, which the test asserts. Empty leaves the file whole.
    std::optional<std::size_t> cutTo;  // the file cut to this many bytes
};

// The main picture, and the smaller one that thumbnails and previews hold: told apart by colour.
const QImage kMain = testing::TwoColours(640, 480, Qt::red, Qt::blue);
// Large enough for a request of 128 and too small for one of 256. It has the same 4:3 shape as
// kMain, so at 128 both give 128 x 96, and only the left half, green instead of red, shows which
// of them was used.
const QImage kSmall = testing::TwoColours(160, 120, Qt::green, Qt::blue);

Made Bytes(std::string bytes) {
    return {std::move(bytes), ""};
}

std::string Jpeg(const QImage& i) {
    return testing::Encoded(i, "jpeg");
}

// The makers run only when the test calls them. They outlive this function inside the returned
// cases, so their lambdas capture parameters by value.
std::vector<Case> Cases() {
    const Expect landscape = {Kind::Picture, 128, 96, Colour::kRed, Colour::kBlue};
    const Expect fromSmall = {Kind::Picture, 128, 96, Colour::kGreen, Colour::kBlue};
    const Expect broken = {Kind::Broken, 0, 0, Colour::kOther, Colour::kOther};
    auto exifJpeg = [](uint16_t o, bool thumb) {
        return [o, thumb](const std::string&) {
            return Bytes(testing::JpegWithExif(Jpeg(kMain), o, thumb ? Jpeg(kSmall) : ""));
        };
    };
    // One file serves three sizes. At 128 the small preview is expected and at 256 the large one;
    // at 1024 neither is big enough, so the larger is expected at its own 640 x 480, not enlarged.
    auto raw = [](const std::string&) {
        return Bytes(testing::RawWithPreviews(1, Jpeg(kSmall), Jpeg(kMain)));
    };
    // An Olympus raw (its own magic number) whose IFD0 names no JPEG.
    auto orfWithout = [](const std::string&) {
        // In a TIFF header bytes 0 and 1 give the byte order and bytes 2 and 3 the magic number.
        // Replacing just the latter two leaves the directories behind them readable, so the result
        // expected is a type icon and not a broken file.
        std::string orf = testing::ExifWithThumbnail(1, "");
        orf.replace(2, 2, "RO");
        return Bytes(orf + std::string(64, '\0'));
    };
    auto cr3 = [](uint16_t o) {
        return [o](const std::string&) {
            return Bytes(testing::Cr3WithPreviews(o, Jpeg(kSmall), Jpeg(kMain)));
        };
    };
    // Qt writes some formats only through optional plugins. An empty result becomes a skip reason,
    // so a missing plugin is not taken for a thumbnailer failure.
    auto encoded = [](const char* format) {
        return [format](const std::string&) {
            std::string bytes = testing::Encoded(kMain, format);
            return Made{bytes, bytes.empty() ? std::string("Qt cannot write ") + format : ""};
        };
    };
    auto heic = [](const std::string&) { return HeicFile(kMain, kSmall); };
    auto heicTurned = [](const std::string&) { return HeicFile(kMain, kSmall, 8); };
    auto movie = [](const char* container, int clockwise = 0) {
        return [container, clockwise](const std::string& path) {
            return MovieFile(path, container, kMain, clockwise);
        };
    };
    // Expected sizes come from fitting the 4:3 picture into the box: at 256 it is 256 x 192, and a
    // quarter turn makes that 192 x 256. The cut rows reuse makers that also appear whole above,
    // so a broken result there comes from the missing bytes and not from the maker.
    return {
        {"JPEG, no Exif thumbnail", "a.jpg", 128, exifJpeg(1, false), landscape, {}},
        {"JPEG, Exif thumbnail fills the box", "b.jpg", 128, exifJpeg(1, true), fromSmall, {}},
        {"JPEG, Exif thumbnail too small for large",
         "c.JPG",
         256,
         exifJpeg(1, true),
         {Kind::Picture, 256, 192, Colour::kRed, Colour::kBlue},
         {}},
        // Turned 90 degrees clockwise: the left (red) half comes to the top.
        {"JPEG, orientation 6",
         "d.jpg",
         128,
         exifJpeg(6, false),
         {Kind::Picture, 96, 128, Colour::kRed, Colour::kBlue},
         {}},
        {"JPEG, orientation 6 on its Exif thumbnail",
         "e.jpg",
         128,
         exifJpeg(6, true),
         {Kind::Picture, 96, 128, Colour::kGreen, Colour::kBlue},
         {}},
        {"JPEG, orientation 8",
         "f.jpg",
         128,
         exifJpeg(8, false),
         {Kind::Picture, 96, 128, Colour::kBlue, Colour::kRed},
         {}},
        {"JPEG, orientation 3",
         "g.jpg",
         128,
         exifJpeg(3, false),
         {Kind::Picture, 128, 96, Colour::kBlue, Colour::kRed},
         {}},
        {"PNG", "h.png", 128, encoded("png"), landscape, {}},
        {"WebP", "i.webp", 128, encoded("webp"), landscape, {}},
        {"BMP", "i2.bmp", 128, encoded("bmp"), landscape, {}},
        {"TIFF without previews", "i3.tif", 128, encoded("tiff"), landscape, {}},
        {"raw, IFD1 thumbnail fills the box", "j.nef", 128, raw, fromSmall, {}},
        {"raw, SubIFD preview for large",
         "k.nef",
         256,
         raw,
         {Kind::Picture, 256, 192, Colour::kRed, Colour::kBlue},
         {}},
        {"raw, the largest decodable preview",
         "l.cr2",
         1024,
         raw,
         {Kind::Picture, 640, 480, Colour::kRed, Colour::kBlue},
         {}},
        {"raw with no preview",
         "j2.orf",
         128,
         orfWithout,
         {Kind::TypeIcon, 0, 0, Colour::kOther, Colour::kOther},
         {}},
        {"CR3, THMB", "m.cr3", 128, cr3(1), fromSmall, {}},
        {"CR3, PRVW turned by CMT1",
         "n.cr3",
         256,
         cr3(6),
         {Kind::Picture, 192, 256, Colour::kRed, Colour::kBlue},
         {}},
        {"HEIC, thumbnail item", "o.heic", 128, heic, fromSmall, {}},
        {"HEIC, primary image for large",
         "p.heic",
         256,
         heic,
         {Kind::Picture, 256, 192, Colour::kRed, Colour::kBlue},
         {}},
        // irot turns it 270 degrees clockwise: the right (blue) half comes to the top.
        {"HEIC, primary image turned by irot",
         "p2.heic",
         256,
         heicTurned,
         {Kind::Picture, 192, 256, Colour::kBlue, Colour::kRed},
         {}},
        {"MP4",
         "q.mp4",
         128,
         movie("mp4"),
         {Kind::Video, 128, 96, Colour::kRed, Colour::kBlue},
         {}},
        // Held upright: turned 90 degrees clockwise, the left (red) half comes to the top.
        {"MP4 turned by its display matrix",
         "q2.mp4",
         128,
         movie("mp4", 90),
         {Kind::Video, 96, 128, Colour::kRed, Colour::kBlue},
         {}},
        {"MOV",
         "r.mov",
         128,
         movie("mov"),
         {Kind::Video, 128, 96, Colour::kRed, Colour::kBlue},
         {}},
        {"JPEG cut short", "s.jpg", 128, exifJpeg(1, false), broken, 3000},
        {"JPEG cut inside its Exif thumbnail", "t.jpg", 128, exifJpeg(1, true), broken, 200},
        {"PNG cut short", "u.png", 128, encoded("png"), broken, 300},
        {"WebP cut short", "v.webp", 128, encoded("webp"), broken, 300},
        {"raw cut before its previews", "w.nef", 128, raw, broken, 150},
        {"CR3 cut short", "x.cr3", 128, cr3(1), broken, 400},
        {"HEIC cut short", "y.heic", 128, heic, broken, 600},
        {"MP4 cut short", "z.mp4", 128, movie("mp4"), broken, 3000},
        {"MOV cut short", "za.mov", 128, movie("mov"), broken, 3000},
    };
}

class ThumbnailerTest : public ::testing::Test {
  protected:
    TempDir dir_;
    // No cache is given, so each request has to produce its picture anew. The first option is the
    // helper program to run, which the hanging and crashing tests replace with scripts.
    Thumbnailer thumbnailer_{ThumbnailerOptions{PELKANO_THUMBNAILER, 20000, nullptr}};
};

// Walks the table in one test, so a failed ASSERT ends the run for all later rows too, while a
// failed EXPECT only marks the row and goes on.
TEST_F(ThumbnailerTest, EachSourceGivesItsPictureUprightAtItsSize) {
    int skipped = 0;
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        const std::string path = dir_ / c.file;
        Made made = c.make(path);
        if (!made.skipReason.empty()) {
            std::printf("[ skipped  ] %s: %s\n", c.name, made.skipReason.c_str());
            ++skipped;
            continue;
        }
        if (c.cutTo) {
            // A cut beyond the end would make resize pad the file with zeros instead of shortening
            // it, and the row would no longer test a cut file.
            ASSERT_LT(*c.cutTo, made.bytes.size());
            made.bytes.resize(*c.cutTo);
        }
        dir_.Write(c.file, made.bytes);
        const Thumbnail t = thumbnailer_.Make({path, c.size}, nullptr);
        ASSERT_EQ(static_cast<int>(t.kind), static_cast<int>(c.expect.kind));
        EXPECT_FALSE(t.mimeType.empty());
        if (c.expect.width == 0) {
            EXPECT_TRUE(t.image.isNull());
            continue;
        }
        EXPECT_EQ(t.image.width(), c.expect.width);
        EXPECT_EQ(t.image.height(), c.expect.height);
        // The two colours lie side by side in a landscape result and one above the other in a
        // portrait one, so the sampling axis follows the shape. For 96 x 128 the points are (47,
        // 31) and (47, 95).
        const bool portrait = t.image.height() > t.image.width();
        const Colour first = portrait ? ColourAt(t.image, 0.5, 0.25) : ColourAt(t.image, 0.25, 0.5);
        const Colour second =
            portrait ? ColourAt(t.image, 0.5, 0.75) : ColourAt(t.image, 0.75, 0.5);
        EXPECT_STREQ(Name(first), Name(c.expect.first));
        EXPECT_STREQ(Name(second), Name(c.expect.second));
        if (t.kind == Kind::Video) {
            EXPECT_GE(t.videoMs, 500);
            EXPECT_LE(t.videoMs, 1500);
        }
    }
    // GTEST_SKIP returns from the test, so it has to wait until each row has had its turn; inside
    // the loop the first missing encoder would hide the rest.
    if (skipped > 0) {
        GTEST_SKIP() << skipped << " cases had no encoder here (see above)";
    }
}

TEST_F(ThumbnailerTest, ThreadsShareOneThumbnailerAndOneCache) {
    auto cache = std::make_shared<ThumbnailCache>(dir_ / "cache");
    const Thumbnailer shared(ThumbnailerOptions{PELKANO_THUMBNAILER, 20000, cache});
    const std::string jpeg = testing::JpegWithExif(Jpeg(kMain), 6, "");
    constexpr int kFiles = 6;
    for (int i = 0; i < kFiles; ++i) {
        dir_.Write("p" + std::to_string(i) + ".jpg", jpeg);
    }
    // Every thread makes every file's thumbnail: the same cache files are written at once.
    std::atomic_int upright{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The threads only count, and the checks are made after the joins. Everything captured by
        // reference lives until then. Orientation 6 makes a correct result 96 wide with red on
        // top, so a mixed-up or half-written picture is not counted.
        threads.emplace_back([&] {
            for (int i = 0; i < kFiles; ++i) {
                const Thumbnail th =
                    shared.Make({dir_ / ("p" + std::to_string(i) + ".jpg"), 128}, nullptr);
                if (th.kind == Kind::Picture && th.image.width() == 96 &&
                    ColourAt(th.image, 0.5, 0.25) == Colour::kRed) {
                    ++upright;
                }
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(upright.load(), 4 * kFiles);
    for (int i = 0; i < kFiles; ++i) {
        EXPECT_TRUE(cache
                        ->Find(dir_ / ("p" + std::to_string(i) + ".jpg"), 128,
                               testing::MtimeOf(dir_ / ("p" + std::to_string(i) + ".jpg")))
                        .has_value());
    }
    // Four threads store each of the six entries, yet one file for each source must remain. A
    // leftover temporary file would raise the count above six.
    EXPECT_EQ(testing::CountFiles(dir_ / "cache/normal"), kFiles);  // no temporary file left
}

TEST_F(ThumbnailerTest, AFileOfNoPictureTypeGivesItsTypeForTheIcon) {
    dir_.Write("notes.txt", "plain words\n");
    const Thumbnail t = thumbnailer_.Make({dir_ / "notes.txt", 128}, nullptr);
    EXPECT_EQ(static_cast<int>(t.kind), static_cast<int>(Kind::TypeIcon));
    EXPECT_EQ(t.mimeType, "text/plain");
    EXPECT_TRUE(t.image.isNull());
}

TEST_F(ThumbnailerTest, APictureClaimingAHugeSizeIsNotDecoded) {
    // A PNG header claiming 60000 x 60000 pixels (14 GB decoded), then a few bytes of nothing.
    dir_.Write("huge.png",
               testing::PngHeader(60000, 60000) + std::string(4, '\0') + std::string(64, '\x55'));
    const Thumbnail t = thumbnailer_.Make({dir_ / "huge.png", 128}, nullptr);
    EXPECT_EQ(static_cast<int>(t.kind), static_cast<int>(Kind::Broken));
}

// The script's exec replaces the shell by sleep, so killing the helper process ends the sleep as
// well. The limit of 300 must run out long before the 60 seconds of sleep, or the test would prove
// nothing.
TEST_F(ThumbnailerTest, AHelperThatHangsIsKilledAndTheFileIsBroken) {
    // A helper that never answers stands in for a decoder caught in a loop.
    dir_.Write("hang.sh", "#!/bin/sh\nexec sleep 60\n");
    // The script is written as an ordinary file and needs the execute permission before it can be
    // started as the helper.
    ASSERT_EQ(::chmod((dir_ / "hang.sh").c_str(), 0755), 0);
    const Thumbnailer hanging(ThumbnailerOptions{dir_ / "hang.sh", 300, nullptr});
    const Made movie = MovieFile(dir_ / "m.mp4", "mp4", kMain);
    if (!movie.skipReason.empty()) {
        GTEST_SKIP() << movie.skipReason;
    }
    const Thumbnail t = hanging.Make({dir_ / "m.mp4", 128}, nullptr);
    EXPECT_EQ(static_cast<int>(t.kind), static_cast<int>(Kind::Broken));
    EXPECT_EQ(t.mimeType, "video/mp4");
}

TEST_F(ThumbnailerTest, AHelperThatCrashesGivesBroken) {
    dir_.Write("crash.sh", "#!/bin/sh\nkill -SEGV $$\n");
    ASSERT_EQ(::chmod((dir_ / "crash.sh").c_str(), 0755), 0);
    // The script sends SIGSEGV to its own shell, so the helper dies by a signal instead of
    // returning an exit status. The HEIC file below is just a file type box with its brands:
    // enough to name the format, with no picture in it.
    const Thumbnailer crashing(ThumbnailerOptions{dir_ / "crash.sh", 5000, nullptr});
    dir_.Write("p.heic", testing::IsoBox("ftyp", "heic" + std::string(4, '\0') + "mif1heic"));
    const Thumbnail t = crashing.Make({dir_ / "p.heic", 128}, nullptr);
    EXPECT_EQ(static_cast<int>(t.kind), static_cast<int>(Kind::Broken));
}

TEST_F(ThumbnailerTest, ACancelledRequestGivesBrokenAndStoresNothing) {
    auto cache = std::make_shared<ThumbnailCache>(dir_ / "cache");
    const Thumbnailer cached(ThumbnailerOptions{PELKANO_THUMBNAILER, 5000, cache});
    dir_.Write("a.png", testing::Encoded(kMain, "png"));
    // Set before the request starts, so the outcome does not depend on timing. The last check also
    // relies on the cache not making its folder when it is constructed.
    std::atomic_bool cancel{true};
    const Thumbnail t = cached.Make({dir_ / "a.png", 128}, &cancel);
    EXPECT_EQ(static_cast<int>(t.kind), static_cast<int>(Kind::Broken));
    EXPECT_FALSE(dir_.Exists("cache"));
}

}  // namespace
}  // namespace pelkano::thumbnails
