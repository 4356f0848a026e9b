// Video files, read and written through FFmpeg's libraries.
//
// The video code (the Video*.cpp files this folder's CMakeLists.txt lists)
// is the only place that knows FFmpeg. On Linux and alike it is built into
// the video module (dotweaver-video.so), which the command opens only when a
// video file is named (VideoIOTable.h), so that start-up, stills and
// sequences never load the codecs. Without FFmpeg's libraries the command
// has VideoIONone.cpp: naming a video file is then a clear error.
//
// What a video run does (docs/video-files.md):
//   - the picture is decoded and turned into straight RGBA by one filter
//     chain, the same for every frame: deinterlacing (bwdif) of a stream
//     whose field order says interlaced, unless keep_fields; the display
//     rotation turned upright (transpose / hflip,vflip); and
//     scale=in_color_matrix=M:in_range=R:flags=bitexact
//     to rgba (8-bit sources) or rgba64le (deeper ones), M and R the
//     stream's own (unstated: BT.709 from 1280 wide or above 576 lines,
//     BT.601 below, and limited range);
//   - each frame is rendered as the command renders a still of it;
//   - the output is encoded with the input's colour tags (as assumed
//     where unstated), its sample aspect ratio (turned with the picture),
//     its timestamps, and every other stream copied where the container
//     takes it, re-encoded (audio) or left out with a one-line note;
//   - the file is written through a temporary beside it (Files.h) and
//     renamed into place only once complete.
#pragma once

#include <memory>
#include <string>

#include "dotweaver/pipeline/Render.h"

namespace dwcli {

// Whether a file name names a video file, by its extension (.mov, .mp4,
// .m4v, .mkv, .webm, .avi, .mxf, .mts, .m2ts, .ts, .mpg, .mpeg, .ogv,
// .flv, .wmv, .3gp). Answered by the command without opening the module.
bool IsVideoName(const std::string &path);

// How a video is read and written (the render verb's options).
struct VideoChoices {
    std::string codec;    // --codec: an FFmpeg encoder name; empty: the extension's
    int crf = -1;         // --crf; -1: the codec's default here
    std::string pix_fmt;  // --pix-fmt: an FFmpeg pixel format; empty: chosen
    bool keep_fields = false;  // --keep-fields: no deinterlacing
    bool hdr_to_sdr = false;   // --hdr-to-sdr: map PQ / HLG to BT.709
    bool ranged = false;       // --frames FIRST-LAST, frames counted from 0
    long first = 0, last = 0;
    bool quiet = false;        // no notes
};

// A sink that finishes a file once every frame is written: the encoder is
// drained, the other streams are written to their end, and the file is
// renamed into place. Dropping the sink before Finish leaves nothing.
class VideoSink : public FrameSink {
public:
    // `frames`: how many frames were written. CliError (exit 1).
    virtual void Finish(long frames) = 0;
};

// What a video run reads from and writes to.
struct VideoRun {
    std::unique_ptr<FrameSource> source;
    std::unique_ptr<VideoSink> sink;
    int width = 0, height = 0;  // upright
    Sample sample = Sample::k8;  // 16 for sources deeper than 8 bits
};

// Opens `in` and prepares `out`: every check that needs no frame (the
// input's streams and decoder, HDR, the output's container and codec) is
// done here. CliError: exit 2 for a choice that cannot work, 1 for a file
// that cannot be read.
VideoRun OpenVideo(const std::string &in, const std::string &out, const VideoChoices &choices);

// Opens the module: true, or CliError (exit 1) saying why it cannot be used.
bool VideoFilesAvailable();

}  // namespace dwcli
