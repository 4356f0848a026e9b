// OpenVideo: the input read, the output decided (container, codec, pixel
// format, colour tags), before any frame is rendered.

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "dotweaver/system/Errors.h"
#include "video-module/VideoIO.h"
#include "video-module/VideoProbe.h"
#include "video-module/VideoRead.h"
#include "video-module/VideoWrite.h"

namespace dwcli {

using namespace video;

namespace {

// Follows the same rule as IsVideoName: a dot before the last slash belongs to a folder, so
// "a.b/out" gives "" and "clips/Out.MOV" gives "mov". Lower-casing here lets ChooseEncoder compare
// plain literals. The cast to unsigned char matters because tolower is undefined for negative char
// values.
std::string Extension(const std::string &path) {
    const size_t slash = path.find_last_of("/\\");
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = path.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

// FFmpeg ends the list with AV_PIX_FMT_NONE and leaves the pointer null when the encoder states no
// formats. A null list gives false here, so the caller tests enc->pix_fmts first to tell "not
// listed" from "no list".
bool Has(const AVCodec *enc, AVPixelFormat p) {
    for (const AVPixelFormat *q = enc->pix_fmts; q && *q != AV_PIX_FMT_NONE; ++q) {
        if (*q == p) return true;
    }
    return false;
}

bool HasAlpha(AVPixelFormat p) {
    const AVPixFmtDescriptor *d = av_pix_fmt_desc_get(p);
    return d && (d->flags & AV_PIX_FMT_FLAG_ALPHA);
}

std::string PixFmtList(const AVCodec *enc) {
    std::string list;
    for (const AVPixelFormat *q = enc->pix_fmts; q && *q != AV_PIX_FMT_NONE; ++q) {
        list += (list.empty() ? "" : ", ") + std::string(av_get_pix_fmt_name(*q));
    }
    return list;
}

// ChooseEncoder comes here after its own lookup of a codec picked by extension has failed, so this
// second lookup mainly serves the error. The exit code is the failure one because the user named
// no codec; a bad --codec is a usage error instead.
const AVCodec *Encoder(const char *name, const std::string &out) {
    const AVCodec *enc = avcodec_find_encoder_by_name(name);
    if (!enc) {
        throw CliError(kExitFailure, out + ": this build's FFmpeg libraries have no " +
                                         std::string(name) + " encoder (choose another --codec)");
    }
    return enc;
}

// The codec, pixel format and encoder options for `out`.
void ChooseEncoder(const std::string &out, const std::string &ext, const InputVideo &in,
                   const VideoChoices &c, OutputPlan *plan) {
    const bool alpha = in.alpha;
    // Remembered before the defaults fill `codec`, since afterwards a name from the user and one
    // from the extension look alike, and a missing encoder is reported differently for the two.
    const bool by_extension = c.codec.empty();
    std::string codec = c.codec;
    if (by_extension) {
        // Extensions outside this list, such as avi or mxf, leave `codec` empty and fall through
        // to the container's own default encoder below.
        if (ext == "mov") codec = "prores_ks";
        else if (ext == "webm") codec = "libvpx-vp9";
        else if (ext == "mp4" || ext == "m4v" || ext == "mkv") codec = "libx264";
    }
    const AVCodec *enc = nullptr;
    if (codec.empty()) {
        enc = avcodec_find_encoder(plan->format->video_codec);
        if (!enc) {
            throw CliError(kExitUsage, out + ": no default video encoder for " +
                                           plan->format->name + " files (add --codec)");
        }
    } else {
        enc = avcodec_find_encoder_by_name(codec.c_str());
        if (!enc && !by_extension) {
            throw CliError(kExitUsage, "--codec " + codec + ": no such video encoder in this "
                                                            "build's FFmpeg libraries");
        }
        if (!enc) enc = Encoder(codec.c_str(), out);
    }
    // The lookup by name covers audio and subtitle encoders too, so "--codec aac" gets past it and
    // is stopped here.
    if (enc->type != AVMEDIA_TYPE_VIDEO) {
        throw CliError(kExitUsage, "--codec " + codec + ": not a video encoder");
    }
    // Zero is the definite "cannot be stored". A negative answer means FFmpeg has no information
    // for this container, and it is let through.
    if (avformat_query_codec(plan->format, enc->id, FF_COMPLIANCE_NORMAL) == 0) {
        throw CliError(kExitUsage, out + ": " + plan->format->name + " files do not take " +
                                       enc->name + " (choose another --codec or extension)");
    }
    plan->encoder = enc;

    AVPixelFormat pix = AV_PIX_FMT_NONE;
    const std::string name = enc->name;
    // An explicit --pix-fmt wins over the defaults below. Where the encoder lists no formats, any
    // name FFmpeg knows is accepted.
    if (!c.pix_fmt.empty()) {
        pix = av_get_pix_fmt(c.pix_fmt.c_str());
        if (pix == AV_PIX_FMT_NONE || (enc->pix_fmts && !Has(enc, pix))) {
            throw CliError(kExitUsage, "--pix-fmt " + c.pix_fmt + ": " + name + " takes " +
                                           PixFmtList(enc));
        }
    } else if (name == "prores_ks") {
        pix = alpha ? AV_PIX_FMT_YUVA444P10LE : AV_PIX_FMT_YUV422P10LE;
    } else if (name == "libvpx-vp9") {
        pix = alpha ? AV_PIX_FMT_YUVA420P : AV_PIX_FMT_YUV420P;
    } else if (name == "libx264" || name == "libx265") {
        pix = AV_PIX_FMT_YUV420P;
    } else if (enc->pix_fmts) {
        // `want` describes the source as RGB at its own depth and alpha, for example RGB48LE for
        // an opaque 10-bit input. FFmpeg then picks the listed format that loses least from it;
        // passing `alpha` makes dropping transparency count as a loss.
        const AVPixelFormat want = alpha ? (in.deep ? AV_PIX_FMT_RGBA64LE : AV_PIX_FMT_RGBA)
                                         : (in.deep ? AV_PIX_FMT_RGB48LE : AV_PIX_FMT_RGB24);
        pix = avcodec_find_best_pix_fmt_of_list(enc->pix_fmts, want, alpha, nullptr);
    } else {
        pix = AV_PIX_FMT_YUV420P;
    }
    plan->pix_fmt = pix;
    // Set when the input has transparency that the chosen format cannot hold: an alpha clip to
    // libx264 becomes yuv420p and is composed, while the same clip to prores_ks becomes
    // yuva444p10le and is not.
    plan->compose_alpha = alpha && !HasAlpha(pix);

    // A negative crf means the option was not given, so "--crf 0" counts as a real value. The
    // fake-object search reads the encoder's option table from its class alone, without allocating
    // an encoder context.
    if (c.crf >= 0) {
        const AVClass *cls = enc->priv_class;
        if (!cls || !av_opt_find(&cls, "crf", nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ)) {
            throw CliError(kExitUsage, "--crf: " + name + " has no constant-quality setting");
        }
    }
    if (name == "prores_ks") {
        // Follows the pixel format rather than the input, so --pix-fmt yuva444p10le selects 4444
        // even for an opaque clip.
        av_dict_set(&plan->options, "profile", HasAlpha(pix) ? "4444" : "hq", 0);
        av_dict_set(&plan->options, "vendor", "apl0", 0);
    } else if (name == "libx264" || name == "libx265") {
        av_dict_set(&plan->options, "crf", c.crf >= 0 ? std::to_string(c.crf).c_str() : "17", 0);
        av_dict_set(&plan->options, "preset", "medium", 0);
    } else if (name == "libvpx-vp9") {
        av_dict_set(&plan->options, "crf", c.crf >= 0 ? std::to_string(c.crf).c_str() : "24", 0);
        // With a zero bitrate libvpx-vp9 treats crf as constant quality; with a nonzero one crf
        // would only bound the quality within that bitrate.
        av_dict_set(&plan->options, "b", "0", 0);
        av_dict_set(&plan->options, "row-mt", "1", 0);
        av_dict_set(&plan->options, "deadline", "good", 0);
        av_dict_set(&plan->options, "cpu-used", "4", 0);
    } else if (c.crf >= 0) {
        av_dict_set(&plan->options, "crf", std::to_string(c.crf).c_str(), 0);
    }
}

}  // namespace

VideoRun OpenVideo(const std::string &in_path, const std::string &out, const VideoChoices &c) {
    {
        // Compares the files themselves, not their spelling, so a link or a relative path to the
        // input is caught as well. The error_code form returns false instead of throwing when the
        // output does not exist yet, the usual case.
        std::error_code ec;
        if (std::filesystem::equivalent(in_path, out, ec)) {
            throw CliError(kExitUsage, out + ": the output would overwrite the input");
        }
    }
    if (!IsVideoName(out)) {
        throw CliError(kExitUsage, out + ": a video renders to a video file (.mp4, .mov, .mkv, "
                                         ".webm, ...)");
    }
    InputVideo in = ProbeVideo(in_path);
    if (in.hdr && !c.hdr_to_sdr) {
        throw CliError(kExitFailure,
                       in_path + ": HDR video (" +
                           (in.transfer == AVCOL_TRC_SMPTE2084 ? "PQ" : "HLG") +
                           " transfer): rendered as SDR its whites would become grey dot "
                           "fields; add --hdr-to-sdr to map it to BT.709 (paper white, 203 "
                           "cd/m2, at white)");
    }
    // Reached with HDR input only when --hdr-to-sdr was given, as the check above has thrown
    // otherwise. InputChain puts zscale in the chain for such input, so its absence is reported
    // here by name before a graph is built.
    if (in.hdr && !avfilter_get_by_name("zscale")) {
        throw CliError(kExitFailure, in_path + ": --hdr-to-sdr needs FFmpeg's zscale filter, "
                                               "which this build's libraries lack");
    }

    OutputPlan plan;
    plan.path = out;
    plan.format = av_guess_format(nullptr, out.c_str(), nullptr);
    if (!plan.format) {
        throw CliError(kExitUsage, out + ": FFmpeg's libraries know no container by this name");
    }
    try {
        ChooseEncoder(out, Extension(out), in, c, &plan);
    } catch (...) {
        // Releases whatever options were set before the throw, then passes the same exception on.
        // Freeing a dictionary that is still null does nothing.
        av_dict_free(&plan.options);
        throw;
    }
    // RGB input carries no usable matrix or range, so both are chosen here: 1920x1080 gets BT.709
    // and 720x480 gets SMPTE 170M. Other input keeps what ProbeVideo read or assumed.
    if (in.rgb) {
        // RGB into a YUV codec: the matrix the picture's size suggests.
        plan.matrix = HdSized(in.coded_width, in.coded_height) ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
        plan.range = AVCOL_RANGE_MPEG;
    } else {
        plan.matrix = in.matrix;
        plan.range = in.range;
    }
    plan.primaries = in.primaries;
    plan.transfer = in.transfer;
    // Must come after the assignments above, because it replaces the input's HDR tags. Left in
    // place, they would describe pixels that InputChain has already converted.
    if (in.hdr) {  // mapped to BT.709 by the input chain
        plan.matrix = AVCOL_SPC_BT709;
        plan.range = AVCOL_RANGE_MPEG;
        plan.primaries = AVCOL_PRI_BT709;
        plan.transfer = AVCOL_TRC_BT709;
    }
    plan.sar = in.sar;
    plan.rate = in.rate;
    // Deinterlaced frames are tagged progressive; the input's field order is carried over only
    // when --keep-fields leaves the fields alone.
    plan.field_order = in.interlaced && c.keep_fields ? in.field_order : AV_FIELD_PROGRESSIVE;
    plan.input_path = in_path;
    plan.input_video = in.index;
    plan.ranged = c.ranged;
    // Both ends of the range are included, so frames 10 to 19 count as 10. Without a range the
    // count is 0.
    plan.range_count = c.ranged ? c.last - c.first + 1 : 0;
    plan.quiet = c.quiet;
    // Taken from `plan` now, since it is moved into the sink before the notes are printed.
    const bool note_alpha = plan.compose_alpha && !c.quiet;
    const std::string encoder_name = plan.encoder->name;

    VideoRun run;
    run.width = in.width, run.height = in.height;
    // The same test on `deep` that VideoSource::Read makes for each frame, so the depth announced
    // here matches the frames delivered.
    run.sample = in.deep ? Sample::k16 : Sample::k8;
    // Shared by source and sink. The starting time base is the stream's; the source's constructor
    // replaces it with the one its filter chain puts out, and Read then records each frame's time
    // by index.
    auto timeline = std::make_shared<Timeline>(in.time_base);
    // Copied out before `in` is moved into the source below.
    const bool interlaced = in.interlaced && !c.keep_fields;
    const std::string what = in_path;
    run.sink = MakeVideoSink(std::move(plan), timeline);
    run.source = MakeVideoSource(std::move(in), c, timeline);
    // The notes wait until sink and source both exist, so a run that fails while making them
    // prints no note first.
    if (note_alpha) {
        std::fprintf(MessageStream(), "dotweaver: note: %s\n",
                     ErrorLine(out + ": " + encoder_name +
                               " keeps no alpha: the render is put over black")
                         .c_str());
    }
    if (interlaced && !c.quiet) {
        std::fprintf(MessageStream(), "dotweaver: note: %s\n",
                     ErrorLine(what + ": interlaced: deinterlaced (bwdif, a frame per frame) "
                                      "before the halftone; --keep-fields keeps the fields")
                         .c_str());
    }
    return run;
}

}  // namespace dwcli
