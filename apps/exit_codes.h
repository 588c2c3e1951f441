// Exit statuses shared by shotrig-play and camtrack, so scripts can tell the causes apart.
#pragma once

// Done as asked.
constexpr int kExitOk = 0;
// shotrig-play: the module failed (a fatal raise, no module, memory left at shutdown), or the
// track the run names places no camera.
// camtrack info: the track will not play as meant.
constexpr int kExitFailed = 1;
// Bad input: a flag, a scene, a track or a CSV that cannot be used.
constexpr int kExitBadInput = 2;
// Reading or writing a file or a stream failed (no such folder, no space, a closed pipe).
constexpr int kExitIoFailure = 3;
