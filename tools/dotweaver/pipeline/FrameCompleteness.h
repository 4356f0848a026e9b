// Whether an output frame already on disk is a complete picture, told
// without decoding it: a few small reads at its start and end.
//
// A frame is complete when its path names a regular file (a symbolic link
// is followed: a link to a complete picture counts, a dangling link or a
// link to anything else does not), the file is not empty, it starts as its
// extension's format does, and:
//   PNG      its last 12 bytes are the IEND chunk;
//   JPEG     it ends with the EOI marker (FF D9; zero bytes after it are
//            ignored);
//   TIFF     every image's directory, and every strip or tile of every
//            image, lies within the file;
//   OpenEXR  the chunk offset table (of every part) lies within the file,
//            every offset in it points past the table and into the file,
//            and the chunk at the largest offset ends within the file.
// Any other format cannot be told complete this way and counts as not
// complete.
#pragma once

#include <string>

namespace dwcli {

struct FrameState {
    bool complete = false;
    bool exists = false;  // something is at the path (a file, link, folder...)
    // Why it is not complete, e.g. "empty", "truncated (no IEND chunk at
    // its end)"; empty when complete or when nothing is there.
    std::string why;
};

FrameState CheckFrameFile(const std::string &path);

}  // namespace dwcli
