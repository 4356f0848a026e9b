// The run's temporary files, removed when the run ends early: on every
// signal that ends a process by default (SIGINT, SIGTERM, SIGHUP, SIGQUIT,
// SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM; exit 128 + its number, one line on
// standard error), and when a library ends the process through exit().
// Signals the starting process left ignored stay ignored, and a run that
// writes raw frames to standard output ignores SIGPIPE (a reader that goes
// away is a write error there). The handlers only remove files, write the
// line and end the process (async-signal-safe calls only). SIGKILL cannot
// be caught: its leftover is removed by a later run (Files.h).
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
