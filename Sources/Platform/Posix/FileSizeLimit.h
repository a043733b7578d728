#pragma once

namespace halcyra::platform {

// Makes a write past the file-size limit (`ulimit -f`) fail with EFBIG instead of ending the
// process with SIGXFSZ, so the logger and the atomic writer fail cleanly as on a full disk
// (no process killed half-way through a line, no temporary file left behind). The entry code
// calls it once, first thing; the setting is process-wide and inherited by children.
void ignoreFileSizeLimitSignal();

} // namespace halcyra::platform
