// FFmpeg's objects held by owners that free them, its error numbers as
// text, and its log kept off the terminal: the video code's one view of
// the libraries' housekeeping.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/display.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include <memory>
#include <string>

namespace dwcli {
namespace video {

// The text of an FFmpeg error number.
std::string AvErrorText(int err);

// FFmpeg's log goes to a buffer instead of the terminal: its messages
// reach the user through ours. Call once before any other FFmpeg call.
void QuietLibraryLog();
// The last error the libraries logged since the last call (empty: none):
// added to a message as the library's own reason, e.g. "moov atom not
// found".
std::string TakeLibraryError();
// "(reason)" from an error number and what the libraries logged.
std::string Because(int err);

struct FormatInputFree {
    void operator()(AVFormatContext *p) const { avformat_close_input(&p); }
};
using FormatInput = std::unique_ptr<AVFormatContext, FormatInputFree>;

struct CodecFree {
    void operator()(AVCodecContext *p) const { avcodec_free_context(&p); }
};
using CodecContext = std::unique_ptr<AVCodecContext, CodecFree>;

struct FrameFree {
    void operator()(AVFrame *p) const { av_frame_free(&p); }
};
using Frame = std::unique_ptr<AVFrame, FrameFree>;
inline Frame NewFrame() {
    Frame f(av_frame_alloc());
    if (!f) throw std::bad_alloc();
    return f;
}

struct PacketFree {
    void operator()(AVPacket *p) const { av_packet_free(&p); }
};
using Packet = std::unique_ptr<AVPacket, PacketFree>;
inline Packet NewPacket() {
    Packet p(av_packet_alloc());
    if (!p) throw std::bad_alloc();
    return p;
}

struct GraphFree {
    void operator()(AVFilterGraph *p) const { avfilter_graph_free(&p); }
};
using Graph = std::unique_ptr<AVFilterGraph, GraphFree>;

// A filter chain between a buffer source and a buffer sink: `chain` in
// FFmpeg's filter syntax, fed frames described by `source_args` (the
// buffer or abuffer filter's arguments). CliError (exit 1) naming `what`.
struct FilterChain {
    Graph graph;
    AVFilterContext *source = nullptr;
    AVFilterContext *sink = nullptr;
};
FilterChain MakeFilterChain(bool audio, const std::string &source_args, const std::string &chain,
                            const std::string &what);

}  // namespace video
}  // namespace dwcli
