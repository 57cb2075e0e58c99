// SPDX-License-Identifier: GPL-3.0-or-later
// pelkano-thumbnailer heif|video SIZE PATH: a thumbnail of one HEIF/HEIC/AVIF picture (libheif:
// its thumbnail item when that fills the box, else the primary image, turned as its irot and imir
// properties say) or one video (FFmpeg: the first frame decoded, its length, and the turn its
// display matrix asks for). The thumbnailer runs it per file, with a time limit, so that a crash
// or a hang in these decoders, which read untrusted files, takes only this process down. Output:
// thumbnails/helper_protocol.h.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}
#include <libheif/heif.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/process.h"
#include "thumbnails/helper_protocol.h"

namespace {

using namespace pelkano::thumbnails;

// No picture this helper reads may claim more pixels; libheif and FFmpeg have bounds of their own.
constexpr int64_t kMaxPixels = 200'000'000;
// The address space the decoders may take.
constexpr uint64_t kAddressSpaceBytes = 3ull << 30;
// A sanitizer maps terabytes of shadow memory up front; a bound on the address space would leave
// it none.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif
// Packets read looking for the first frame.
constexpr int kMaxPackets = 2000;

struct Picture {
    const uint8_t* pixels = nullptr;
    int stride = 0;
    AVPixelFormat format = AV_PIX_FMT_NONE;
    int width = 0;
    int height = 0;
    const uint8_t* const* planes = nullptr;  // for planar formats; else pixels alone
    const int* strides = nullptr;
};

// The picture scaled to fit in size x size (never enlarged), written out as the protocol says.
int WriteScaled(const Picture& in, int size, uint32_t orientation, int64_t videoMs) {
    if (in.width <= 0 || in.height <= 0 || int64_t{in.width} * in.height > kMaxPixels) {
        return kHelperUnreadable;
    }
    const double scale = std::min(1.0, double(size) / std::max(in.width, in.height));
    const int w = std::max(1, int(std::lround(in.width * scale)));
    const int h = std::max(1, int(std::lround(in.height * scale)));
    SwsContext* sws = sws_getContext(in.width, in.height, in.format, w, h, AV_PIX_FMT_RGBA,
                                     SWS_AREA, nullptr, nullptr, nullptr);
    if (sws == nullptr) {
        return kHelperUnreadable;
    }
    std::vector<uint8_t> rgba(std::size_t(w) * h * 4);
    uint8_t* outPlanes[1] = {rgba.data()};
    const int outStrides[1] = {w * 4};
    const uint8_t* singlePlane[1] = {in.pixels};
    const int singleStride[1] = {in.stride};
    sws_scale(sws, in.planes != nullptr ? in.planes : singlePlane,
              in.strides != nullptr ? in.strides : singleStride, 0, in.height, outPlanes,
              outStrides);
    sws_freeContext(sws);
    HelperPicture header;
    header.width = static_cast<uint32_t>(w);
    header.height = static_cast<uint32_t>(h);
    header.orientation = orientation;
    header.videoMs = videoMs;
    const std::string head = EncodeHelperHeader(header);
    if (std::fwrite(head.data(), 1, head.size(), stdout) != head.size() ||
        std::fwrite(rgba.data(), 1, rgba.size(), stdout) != rgba.size() || std::fflush(stdout)) {
        return kHelperUnreadable;
    }
    return kHelperMade;
}

// ---- HEIF ----

struct HeifContextDeleter {
    void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HeifHandleDeleter {
    void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct HeifImageDeleter {
    void operator()(heif_image* i) const { heif_image_release(i); }
};
using HeifHandle = std::unique_ptr<heif_image_handle, HeifHandleDeleter>;

int LongSide(const heif_image_handle* h) {
    return std::max(heif_image_handle_get_width(h), heif_image_handle_get_height(h));
}

// The smallest thumbnail item whose longer side fills the box; null when none does.
HeifHandle FillingThumbnail(heif_image_handle* primary, int size) {
    const int count = heif_image_handle_get_number_of_thumbnails(primary);
    std::vector<heif_item_id> ids(static_cast<std::size_t>(std::max(count, 0)));
    heif_image_handle_get_list_of_thumbnail_IDs(primary, ids.data(), count);
    HeifHandle best;
    for (const heif_item_id id : ids) {
        heif_image_handle* h = nullptr;
        if (heif_image_handle_get_thumbnail(primary, id, &h).code != heif_error_Ok) {
            continue;
        }
        HeifHandle handle(h);
        if (LongSide(h) >= size && (!best || LongSide(h) < LongSide(best.get()))) {
            best = std::move(handle);
        }
    }
    return best;
}

int Heif(const char* path, int size) {
    std::unique_ptr<heif_context, HeifContextDeleter> context(heif_context_alloc());
    heif_image_handle* primaryRaw = nullptr;
    if (heif_context_read_from_file(context.get(), path, nullptr).code != heif_error_Ok ||
        heif_context_get_primary_image_handle(context.get(), &primaryRaw).code != heif_error_Ok) {
        return kHelperUnreadable;
    }
    HeifHandle primary(primaryRaw);
    HeifHandle chosen = FillingThumbnail(primary.get(), size);
    heif_image_handle* handle = chosen ? chosen.get() : primary.get();
    if (int64_t{heif_image_handle_get_width(handle)} * heif_image_handle_get_height(handle) >
        kMaxPixels) {
        return kHelperUnreadable;
    }
    heif_image* imageRaw = nullptr;
    if (heif_decode_image(handle, &imageRaw, heif_colorspace_RGB, heif_chroma_interleaved_RGBA,
                          nullptr)
            .code != heif_error_Ok) {
        return kHelperUnreadable;
    }
    std::unique_ptr<heif_image, HeifImageDeleter> image(imageRaw);
    Picture p;
    p.pixels = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &p.stride);
    p.format = AV_PIX_FMT_RGBA;
    p.width = heif_image_get_width(image.get(), heif_channel_interleaved);
    p.height = heif_image_get_height(image.get(), heif_channel_interleaved);
    return p.pixels == nullptr ? kHelperUnreadable : WriteScaled(p, size, 1, -1);
}

// ---- Video ----

struct FormatCloser {
    void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
struct CodecFreer {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFreer {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFreer {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};

// The turn the stream's display matrix asks for, as an Exif orientation.
uint32_t OrientationOf(const AVStream* stream) {
    const uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
    if (matrix == nullptr) {
        return 1;
    }
    double clockwise = -av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
    clockwise = std::fmod(std::fmod(clockwise, 360.0) + 360.0, 360.0);
    const int quarter = int(std::lround(clockwise / 90.0)) % 4;
    constexpr uint32_t kByQuarter[] = {1, 6, 3, 8};
    return kByQuarter[quarter];
}

int64_t LengthMs(const AVFormatContext* format, const AVStream* stream) {
    if (format->duration != AV_NOPTS_VALUE && format->duration > 0) {
        return format->duration / 1000;
    }
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
        return av_rescale_q(stream->duration, stream->time_base, AVRational{1, 1000});
    }
    return -1;
}

// The first frame the decoder gives, feeding it the stream's packets from the start.
bool FirstFrame(AVFormatContext* format, int streamIndex, AVCodecContext* codec, AVFrame* frame) {
    std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
    for (int packets = 0; packets < kMaxPackets; ++packets) {
        const int read = av_read_frame(format, packet.get());
        if (read < 0) {
            avcodec_send_packet(codec, nullptr);  // the end: drain what the decoder holds
            return avcodec_receive_frame(codec, frame) == 0;
        }
        const bool ours = packet->stream_index == streamIndex;
        const int sent = ours ? avcodec_send_packet(codec, packet.get()) : 0;
        av_packet_unref(packet.get());
        if (sent < 0 && sent != AVERROR(EAGAIN)) {
            return false;
        }
        if (ours && avcodec_receive_frame(codec, frame) == 0) {
            return true;
        }
    }
    return false;
}

int Video(const char* path, int size) {
    av_log_set_level(AV_LOG_QUIET);
    AVFormatContext* formatRaw = nullptr;
    if (avformat_open_input(&formatRaw, path, nullptr, nullptr) < 0) {
        return kHelperUnreadable;
    }
    std::unique_ptr<AVFormatContext, FormatCloser> format(formatRaw);
    if (avformat_find_stream_info(format.get(), nullptr) < 0) {
        return kHelperUnreadable;
    }
    const AVCodec* decoder = nullptr;
    const int index = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (index == AVERROR_STREAM_NOT_FOUND) {
        return kHelperNoPicture;
    }
    if (index < 0 || decoder == nullptr) {
        return kHelperUnreadable;
    }
    const AVStream* stream = format->streams[index];
    std::unique_ptr<AVCodecContext, CodecFreer> codec(avcodec_alloc_context3(decoder));
    codec->thread_count = 1;
    std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
    if (avcodec_parameters_to_context(codec.get(), stream->codecpar) < 0 ||
        avcodec_open2(codec.get(), decoder, nullptr) < 0 ||
        !FirstFrame(format.get(), index, codec.get(), frame.get())) {
        return kHelperUnreadable;
    }
    Picture p;
    p.format = static_cast<AVPixelFormat>(frame->format);
    p.width = frame->width;
    p.height = frame->height;
    p.planes = frame->data;
    p.strides = frame->linesize;
    return WriteScaled(p, size, OrientationOf(stream), LengthMs(format.get(), stream));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: pelkano-thumbnailer heif|video SIZE PATH\n");
        return kHelperUsage;
    }
    const std::string what = argv[1];
    const int size = std::atoi(argv[2]);
    if (size <= 0 || size > kHelperMaxSize || (what != "heif" && what != "video")) {
        return kHelperUsage;
    }
    if (!kSanitized) {
        pelkano::platform::LimitAddressSpace(kAddressSpaceBytes);
    }
    return what == "heif" ? Heif(argv[3], size) : Video(argv[3], size);
}
