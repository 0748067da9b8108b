#pragma once

// Whether a native scene file can hold a scene at all, judged by its length
// and first bytes before any reader sees it. An empty file, or text saved as
// UTF-16 (whose 0xFF byte order mark ends qsa text at once, and whose every
// other byte is 0), would otherwise read as a scene without a node, and the
// host would only learn later that nothing renders.

#include "core/io/tq_file.h"
#include "core/text/tq_string.h"

namespace tq::quelt_sdk::impl {

// Why the file, open for reading in binary at its start, holds no scene, or
// an empty text when it may hold one. The file is left at its start.
String nativeFileProblem(File file);

} // namespace tq::quelt_sdk::impl
