// Frames of a video file as a frame source: decoded, filtered to upright
// straight RGBA (VideoProbe.h's chain), and put into the render world.
#pragma once

#include <memory>

#include "dotweaver/pipeline/Render.h"
#include "video-module/VideoProbe.h"
#include "video-module/VideoTimeline.h"

namespace dwcli {
namespace video {

// Reads frames first..last (counted from 0) with `ranged`, else every
// frame; records each frame's time in `timeline`. A file that ends before
// the frames it states, or is damaged, is a CliError (exit 1) naming the
// frame.
std::unique_ptr<FrameSource> MakeVideoSource(InputVideo input, const VideoChoices &choices,
                                             std::shared_ptr<Timeline> timeline);

}  // namespace video
}  // namespace dwcli
