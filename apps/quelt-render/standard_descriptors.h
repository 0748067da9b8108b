#pragma once

namespace quelt_render {

// Holds each standard descriptor (0 to 2) the caller left closed ("2>&-")
// on /dev/null, opened for reading only. A closed one would be the next file
// this process opens (an image being written), and a log line or a path
// meant for it would land inside that file; held so, it takes no file, and
// a write to it still fails as it would have (EBADF). Call before anything
// opens a file.
void holdClosedStandardDescriptors();

} // namespace quelt_render
