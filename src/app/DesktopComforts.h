#pragma once

// What the window offers beyond its own frame: push-to-talk from a desktop shortcut where
// global keys cannot be read.

#include <string>

namespace orlavonix {

class TMainForm;

// Whether global keys cannot be read: no sampler, one that ended without sampling (no X
// display, or the X server refused it), or a Wayland session, whose other windows' keys never
// reach the X server.
bool GlobalKeysUnavailable(bool HasSampler, bool Sampling, bool Ended, bool WaylandSession);
// The message log's line that points to the command-line switches instead.
std::string GlobalKeysNotice();

// Watches the key sampler of Form start; when global keys cannot be read, adds the notice to
// the message log, once.
void WatchGlobalKeys(TMainForm& Form);

} // namespace orlavonix
