// A file's attributes (metadata), carried from the file read into the
// file written from it.
#pragma once

#include <string>

#include "image-module/ImageIOCommon.h"

namespace dwcli {

// The attributes of a file read that still hold for a picture written
// from it (see CarriedOnRead in ImageIOMetadata.cpp).
oiio::ParamValueList MetadataCarried(const oiio::ImageSpec &spec);

// Puts the metadata carried into the header of an output of `format`, but
// another format's own attributes, and sizes that a proxy (`downsample` >
// 1) no longer has.
void PutMetadata(const oiio::ParamValueList &metadata, const std::string &format, int downsample,
                 oiio::ImageSpec &spec);

}  // namespace dwcli
