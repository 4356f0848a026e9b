// What an input video is, read from the file and never asked for: its
// picture stream, decoder, orientation, aspect, rate, colour and fields,
// and the filter chain that turns its frames into upright straight RGBA.
#pragma once

#include <string>

#include "video-module/VideoFFmpeg.h"
#include "video-module/VideoIO.h"

namespace dwcli {
namespace video {

struct InputVideo {
    std::string path;
    FormatInput format;
    int index = -1;  // the picture stream
    AVStream *stream = nullptr;
    CodecContext decoder;
    int coded_width = 0, coded_height = 0;
    int width = 0, height = 0;  // upright
    int rotation = 0;           // clockwise turn that makes it upright: 0, 90, 180, 270
    AVRational sar{1, 1};       // of the upright picture
    AVRational time_base{1, 1};
    AVRational rate{0, 1};      // average frame rate (0/1: unknown)
    long stated_frames = -1;    // as the container states it
    // Colour as stated, or as assumed where unstated (matrix_assumed).
    AVColorSpace matrix = AVCOL_SPC_UNSPECIFIED;
    AVColorRange range = AVCOL_RANGE_UNSPECIFIED;
    AVColorPrimaries primaries = AVCOL_PRI_UNSPECIFIED;
    AVColorTransferCharacteristic transfer = AVCOL_TRC_UNSPECIFIED;
    bool matrix_assumed = false;
    bool rgb = false;         // RGB samples: no matrix
    bool alpha = false;
    bool deep = false;        // more than 8 bits a sample
    bool interlaced = false;  // the field order says so
    AVFieldOrder field_order = AV_FIELD_UNKNOWN;
    bool hdr = false;         // PQ or HLG transfer
};

// Opens `path` and its picture stream's decoder. CliError (exit 1) naming
// the file: not a video, no picture stream, no decoder in this build.
InputVideo ProbeVideo(const std::string &path);

// Whether a picture of this size is taken for HD where its colour matrix
// is unstated (BT.709; SD is BT.601): 1280 wide or more, or more than 576
// lines.
bool HdSized(int width, int height);

// The scale filter's name of a matrix ("bt709", "bt601", ...).
const char *MatrixName(AVColorSpace m);

// The chain from decoded frames to upright straight RGBA (VideoIO.h):
// "bwdif=...,transpose=clock,scale=...,format=rgba".
std::string InputChain(const InputVideo &v, const VideoChoices &c);

// The buffer filter's arguments for frames of `format` at w x h.
std::string BufferArgs(int w, int h, int format, AVRational time_base, AVRational sar);

}  // namespace video
}  // namespace dwcli
