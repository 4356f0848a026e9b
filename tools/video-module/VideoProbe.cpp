/*
 * Opens a video and its decoder, then settles the facts the rest of the module relies on, filling
 * in colour tags the file leaves out. ProbeVideo gathers them in one InputVideo, which owns the
 * open file and decoder. OpenVideo reads it to plan the output and then moves it into the source,
 * which builds its filter graph from BufferArgs and InputChain. BufferArgs describes frames as
 * decoded, before any turn, while the width, height and aspect in InputVideo are those of the
 * upright picture. A source that has to start over probes the path again.
 */
#include "video-module/VideoProbe.h"

#include <cmath>

#include "dotweaver/system/Errors.h"

namespace dwcli {
namespace video {

namespace {

// The clockwise turn that shows the picture as the display matrix says,
// as FFmpeg's own command reads it: 0, 90, 180 or 270.
int RotationOf(const AVStream *st) {
    const uint8_t *m = av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
    if (!m) return 0;
    // FFmpeg reports the angle counterclockwise, hence the minus sign. The next line brings it
    // into 0 to 359: a matrix of 90 counterclockwise gives -90, whose floor term is -1, so theta
    // becomes 270.
    double theta = -std::round(av_display_rotation_get(reinterpret_cast<const int32_t *>(m)));
    theta -= 360 * std::floor(theta / 360 + 0.9 / 360);
    // Angles that are not quarter turns, such as 45, leave the picture unturned. So does a
    // degenerate matrix, whose angle is NaN and fails each comparison.
    if (std::fabs(theta - 90) < 1.0) return 90;
    if (std::fabs(theta - 180) < 1.0) return 180;
    if (std::fabs(theta - 270) < 1.0) return 270;
    return 0;
}

}  // namespace

// Either dimension is enough: 1280x544 is HD by its width, while 720x576 is not, since 576 lines
// is still SD.
bool HdSized(int width, int height) { return width >= 1280 || height > 576; }

// BT470BG and SMPTE170M, the two SD matrices ProbeVideo may assume, share the BT.601 coefficients
// and so both reach the default.
const char *MatrixName(AVColorSpace m) {
    switch (m) {
        case AVCOL_SPC_BT709: return "bt709";
        case AVCOL_SPC_FCC: return "fcc";
        case AVCOL_SPC_SMPTE240M: return "smpte240m";
        case AVCOL_SPC_BT2020_NCL:
        case AVCOL_SPC_BT2020_CL: return "bt2020";
        default: return "bt601";
    }
}

InputVideo ProbeVideo(const std::string &path) {
    QuietLibraryLog();
    TakeLibraryError();
    InputVideo v;
    v.path = path;
    AVFormatContext *fmt = nullptr;
    int err = avformat_open_input(&fmt, path.c_str(), nullptr, nullptr);
    if (err < 0) throw CliError(kExitFailure, path + ": cannot open the video " + Because(err));
    // Ownership is taken only after a successful open, because avformat_open_input frees the
    // context itself on failure. From here on, a throw releases the file through `v`.
    v.format.reset(fmt);
    err = avformat_find_stream_info(fmt, nullptr);
    if (err < 0) throw CliError(kExitFailure, path + ": cannot read the video " + Because(err));
    const AVCodec *codec = nullptr;
    v.index = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (v.index == AVERROR_STREAM_NOT_FOUND) {
        throw CliError(kExitFailure, path + ": the file holds no picture stream");
    }
    // A picture stream exists but nothing can decode it. The loop looks up its codec just for the
    // message; with several picture streams the last one is named.
    if (v.index < 0 || !codec) {
        const AVCodecParameters *par = nullptr;
        for (unsigned i = 0; i < fmt->nb_streams; ++i) {
            if (fmt->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
                par = fmt->streams[i]->codecpar;
            }
        }
        throw CliError(kExitFailure, path + ": this build's FFmpeg libraries have no decoder for "
                                            "its picture (codec " +
                                         std::string(par ? avcodec_get_name(par->codec_id) : "?") +
                                         ")");
    }
    v.stream = fmt->streams[v.index];
    // Only the picture stream is demuxed here; the others are read by the
    // writer from its own view of the file.
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        if (static_cast<int>(i) != v.index) fmt->streams[i]->discard = AVDISCARD_ALL;
    }
    const AVCodecParameters *par = v.stream->codecpar;
    v.decoder.reset(avcodec_alloc_context3(codec));
    if (!v.decoder) throw std::bad_alloc();
    err = avcodec_parameters_to_context(v.decoder.get(), par);
    // Zero lets FFmpeg choose the number of decoding threads. This must be set before
    // avcodec_open2, which starts them.
    v.decoder->thread_count = 0;
    v.decoder->pkt_timebase = v.stream->time_base;
    // Skipped if copying the parameters failed, so the one check below reports whichever step went
    // wrong.
    if (err >= 0) err = avcodec_open2(v.decoder.get(), codec, nullptr);
    if (err < 0) {
        throw CliError(kExitFailure, path + ": cannot open the " + avcodec_get_name(par->codec_id) +
                                         " decoder " + Because(err));
    }
    // Both values go into BufferArgs later, and the format is used as a pixel format below; a
    // stream without them is refused here rather than when the graph is built.
    if (par->width <= 0 || par->height <= 0 || par->format < 0) {
        throw CliError(kExitFailure, path + ": the picture stream states no size or pixel format");
    }
    v.coded_width = par->width, v.coded_height = par->height;
    v.rotation = RotationOf(v.stream);
    // A quarter turn swaps the sides: 1920x1080 coded with rotation 90 is 1080x1920 upright. A
    // half turn leaves them as they are.
    const bool turned = v.rotation == 90 || v.rotation == 270;
    v.width = turned ? v.coded_height : v.coded_width;
    v.height = turned ? v.coded_width : v.coded_height;
    AVRational sar = av_guess_sample_aspect_ratio(fmt, v.stream, nullptr);
    // FFmpeg gives 0 for an unknown aspect, which is taken as square pixels.
    if (sar.num <= 0 || sar.den <= 0) sar = AVRational{1, 1};
    av_reduce(&sar.num, &sar.den, sar.num, sar.den, 1 << 30);
    // Turning the picture also turns its pixels, so 4:3 becomes 3:4. VideoSource inverts it back
    // for the graph's input, where frames are still unturned.
    v.sar = turned ? AVRational{sar.den, sar.num} : sar;
    v.time_base = v.stream->time_base;
    v.rate = v.stream->avg_frame_rate.num > 0 ? v.stream->avg_frame_rate : v.stream->r_frame_rate;
    // Containers that state no count leave 0, stored as -1 so that the source does not compare its
    // decoded frames with it.
    v.stated_frames = v.stream->nb_frames > 0 ? static_cast<long>(v.stream->nb_frames) : -1;

    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(par->format));
    v.rgb = desc && (desc->flags & AV_PIX_FMT_FLAG_RGB);
    v.alpha = desc && (desc->flags & AV_PIX_FMT_FLAG_ALPHA);
    // Judged by the first component: yuv420p10le has 10 bits and is deep, yuv420p has 8 and is
    // not. It selects 16-bit RGBA at the end of InputChain.
    v.deep = desc && desc->comp[0].depth > 8;
    v.primaries = par->color_primaries;
    v.transfer = par->color_trc;
    v.matrix = par->color_space;
    v.range = par->color_range;
    if (!v.rgb) {
        if (v.matrix == AVCOL_SPC_UNSPECIFIED || v.matrix == AVCOL_SPC_RESERVED ||
            v.matrix == AVCOL_SPC_RGB) {
            // Unstated: what the picture's size says, as players assume
            // (HD from 1280 wide or more than 576 lines).
            v.matrix = HdSized(v.coded_width, v.coded_height) ? AVCOL_SPC_BT709
                       : v.coded_height == 576                ? AVCOL_SPC_BT470BG
                                                              : AVCOL_SPC_SMPTE170M;
            v.matrix_assumed = true;
        }
        if (v.range == AVCOL_RANGE_UNSPECIFIED) {
            // The yuvj formats are FFmpeg's older full-range variants, so an untagged yuvj420p is
            // read as full range and an untagged yuv420p as limited.
            const bool jpeg = desc && std::string(desc->name).compare(0, 4, "yuvj") == 0;
            v.range = jpeg ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
        }
    }
    v.field_order = par->field_order;
    // An unknown field order counts as progressive, so such a file is not deinterlaced.
    v.interlaced = par->field_order == AV_FIELD_TT || par->field_order == AV_FIELD_BB ||
                   par->field_order == AV_FIELD_TB || par->field_order == AV_FIELD_BT;
    v.hdr = v.transfer == AVCOL_TRC_SMPTE2084 || v.transfer == AVCOL_TRC_ARIB_STD_B67;
    return v;
}

// The order matters. Deinterlacing comes before any turn, since fields are alternate rows and a
// quarter turn would make them columns. An 8-bit BT.709 clip with rotation 90 gives
// "transpose=clock,scale=in_color_matrix=bt709:in_range=tv:flags=bitexact,format=rgba".
std::string InputChain(const InputVideo &v, const VideoChoices &c) {
    std::string chain;
    auto add = [&chain](const std::string &f) { chain += (chain.empty() ? "" : ",") + f; };
    if (v.interlaced && !c.keep_fields) add("bwdif=mode=send_frame:parity=auto:deint=all");
    if (v.rotation == 90) add("transpose=clock");
    if (v.rotation == 180) add("hflip,vflip");
    if (v.rotation == 270) add("transpose=cclock");
    std::string scale = "scale=";
    if (v.hdr && c.hdr_to_sdr) {
        // Paper white (203 cd/m2) at SDR white, BT.2020 to BT.709,
        // highlights above it clipped.
        add("zscale=transfer=linear:npl=203,format=gbrpf32le,zscale=primaries=bt709,"
            "tonemap=tonemap=clip:desat=0,zscale=transfer=bt709:matrix=bt709:range=tv,"
            "format=yuv444p16le");
        // The scaler is told the colour of the mapped frames, not that of the file: by this point
        // they are BT.709 in limited range, whatever v.matrix says.
        scale += "in_color_matrix=bt709:in_range=tv:";
    } else if (!v.rgb) {
        // RGB input skips this, having no matrix to undo.
        scale += std::string("in_color_matrix=") + MatrixName(v.matrix) +
                 ":in_range=" + (v.range == AVCOL_RANGE_JPEG ? "pc" : "tv") + ":";
    }
    // bitexact: the same values on every processor (a farm's nodes
    // agree); the plain converter, a third of the cost of the accurate one.
    add(scale + "flags=bitexact");
    add(v.deep ? "format=rgba64le" : "format=rgba");
    return chain;
}

std::string BufferArgs(int w, int h, int format, AVRational time_base, AVRational sar) {
    char args[256];
    // An aspect part of zero or less becomes 1, so 0/1 is passed as 1/1. The buffer has ample
    // room: seven ints of at most 11 characters plus the fixed text stay well under 256.
    std::snprintf(args, sizeof args, "video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d",
                  w, h, format, time_base.num, time_base.den, sar.num > 0 ? sar.num : 1,
                  sar.den > 0 ? sar.den : 1);
    return args;
}

}  // namespace video
}  // namespace dwcli
