// The image-file module's entry point: the image-file code's functions
// (ImageIOSources.cmake) as the table the command calls them through
// (ImageIOTable.h).

#include "image-module/ImageIOTable.h"

namespace dwcli {
namespace {

#define DOTWEAVER_IMAGE_IO_ADDRESS(type, name, params, args) &name,
const ImageIOTable kTable = {
    DOTWEAVER_IMAGE_IO_SIGNATURE,
    &SetImageLimits,
    DOTWEAVER_IMAGE_IO_CALLS(DOTWEAVER_IMAGE_IO_ADDRESS)
};
#undef DOTWEAVER_IMAGE_IO_ADDRESS

}  // namespace
}  // namespace dwcli

extern "C" __attribute__((visibility("default"))) const dwcli::ImageIOTable *DotweaverImageIO() {
    return &dwcli::kTable;
}
