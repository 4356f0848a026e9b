// The video module's entry point: the video code's functions as the table
// the command calls them through (VideoIOTable.h).

#include "video-module/VideoIOTable.h"

namespace dwcli {
namespace {

#define DOTWEAVER_VIDEO_IO_ADDRESS(type, name, params, args) &name,
const VideoIOTable kTable = {
    DOTWEAVER_VIDEO_IO_SIGNATURE,
    DOTWEAVER_VIDEO_IO_CALLS(DOTWEAVER_VIDEO_IO_ADDRESS)
};
#undef DOTWEAVER_VIDEO_IO_ADDRESS

}  // namespace
}  // namespace dwcli

extern "C" __attribute__((visibility("default"))) const dwcli::VideoIOTable *DotweaverVideoIO() {
    return &dwcli::kTable;
}
