// What the image libraries print on stdio's stderr (libpng and libtiff
// warnings, mostly, which OpenImageIO also hands back as its own error
// text): kept in a bounded buffer instead of the terminal, where the
// command reports every failure itself in one line. Should a library end
// the process itself (exit()), the text it printed last is shown then, in
// one capped line, so that a fatal message is never lost.
//
// Our own messages use MessageStream() and std::cerr, both bound to the
// original stream before main; raw writes to the error descriptor (crash
// reports, sanitizers) are untouched. Only where the C library lets the
// stdio stream be replaced (glibc); elsewhere the chatter stays on stderr.
#pragma once

#include <string>

namespace dwcli {

// Redirects stdio's stderr into the buffer (once; later calls do nothing).
void CaptureLibraryChatter();

// The captured text so far (at most a few kilobytes: the latest), as one
// line.
std::string LibraryChatter();

}  // namespace dwcli
