// Numbered sequences found on disk: which frame numbers a frame-number
// pattern matches in its folder.
#pragma once

#include <string>
#include <vector>

#include "dotweaver/pipeline/Frames.h"

namespace dwcli {

// The frame numbers of the files in the pattern's folder whose names the
// pattern gives for that number (so "shot.####.exr" finds shot.0007.exr
// and shot.12345.exr, not shot.7.exr; numbers of up to 9 digits), in increasing order. CliError (exit
// 1) naming the folder when it cannot be read; exit 2 when the field lies
// in a folder name.
std::vector<long> FramesOnDisk(const FramePattern &pattern, const std::string &name);

// The frame numbers a run goes through: an explicit list (frames found on
// disk) or `first`, `first + 1`, ... (a range, or a stream).
struct FrameNumbers {
    long first = 1;
    std::vector<long> list;
    long At(long index) const { return list.empty() ? first + index : list[index]; }
};

}  // namespace dwcli
