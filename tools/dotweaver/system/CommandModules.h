// The command's own modules (image files, video files, vector files): each
// is found beside the command or in the installed modules' folder, opened on
// its first use, and entered through one exported function that returns its
// table of calls.
#pragma once

#include <functional>
#include <string>

namespace dwcli {

struct OpenedModule {
    bool ok = false;
    std::string error;  // one line, when not ok
};

// Opens the module file `file` and hands the address of its exported
// function `entry_symbol` to `take`, which returns whether it is the table
// of this build. `name` is how messages call it ("the video module");
// `missing` leads the message when the file is in neither folder ("video
// files need the video module dotweaver-video.so (stills do not)"). A module
// that opened is left open: unloading code that may have started threads
// is unsafe.
OpenedModule OpenCommandModule(const std::string &file, const char *entry_symbol,
                               const std::string &name, const std::string &missing,
                               const std::function<bool(void *entry)> &take);

}  // namespace dwcli
