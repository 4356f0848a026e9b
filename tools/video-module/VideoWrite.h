// Rendered frames into a video file: encoded with the input's colour tags,
// aspect and timestamps, the input's other streams copied, re-encoded or
// left out (each with a note), written through a temporary file.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "video-module/VideoFFmpeg.h"
#include "video-module/VideoIO.h"
#include "video-module/VideoTimeline.h"

namespace dwcli {
namespace video {

// Everything decided about the output before the first frame.
struct OutputPlan {
    std::string path;
    const AVOutputFormat *format = nullptr;
    const AVCodec *encoder = nullptr;
    AVPixelFormat pix_fmt = AV_PIX_FMT_NONE;
    AVDictionary *options = nullptr;  // the encoder's (owned by the sink once made)
    bool compose_alpha = false;       // alpha the output cannot hold: over black
    AVColorSpace matrix = AVCOL_SPC_UNSPECIFIED;
    AVColorRange range = AVCOL_RANGE_UNSPECIFIED;
    AVColorPrimaries primaries = AVCOL_PRI_UNSPECIFIED;
    AVColorTransferCharacteristic transfer = AVCOL_TRC_UNSPECIFIED;
    AVRational sar{1, 1};
    AVRational rate{0, 1};
    AVFieldOrder field_order = AV_FIELD_PROGRESSIVE;
    std::string input_path;
    int input_video = -1;
    bool ranged = false;
    long range_count = 0;
    bool quiet = false;
};

std::unique_ptr<VideoSink> MakeVideoSink(OutputPlan plan, std::shared_ptr<Timeline> timeline);

}  // namespace video
}  // namespace dwcli
