// How a program that runs until it is told to stop hears it: Ctrl-C, a termination and, where
// they exist, a closed terminal and Ctrl-\ (POSIX) or Ctrl-Break and a closed console (Windows).
// And how a program sees a reader that went away: as a failed write, not as its end.
#pragma once

namespace platform {

// From here on each such request sets the flag StopRequested reads. Call it before any output
// registers its temporaries, whose handlers then leave these in place.
void CatchStopRequests();
bool StopRequested();
// Said once the program has cleaned up: Windows ends a program once the handler of a closed
// console returns, so that handler waits for this (up to 4 s).
void MarkStopped();

// A write to a pipe whose reader is gone fails (EPIPE) instead of ending the program (POSIX;
// Windows has no such signal).
void IgnoreBrokenPipes();

}  // namespace platform
