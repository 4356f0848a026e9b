// The run's temporary files, removed when the run ends early: on SIGINT
// (exit 130), SIGTERM (exit 143) or SIGHUP (exit 129), and when a library
// ends the process through exit(). The handlers only remove files and end
// the process (async-signal-safe calls only).
#pragma once

#include <string>

namespace dwcli {

// Installs the signal handlers and the exit hook; call once, early.
void InstallInterruptHandlers();

// Adds a temporary file to the table the handlers remove; returns its slot
// (-1 when the table is full or the path too long: the file is then only
// removed by its owner). Register before the file is created.
int RegisterTemporary(const std::string &path);
// Takes a slot out of the table (after the file was renamed or removed).
void UnregisterTemporary(int slot);

// Marks the end of an orderly run: main calls it just before it returns,
// so that the exit hook knows any other exit came from elsewhere (a
// library calling exit()).
void MarkOrderlyExit();
bool ExitIsOrderly();

}  // namespace dwcli
