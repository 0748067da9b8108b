#include "fuzz/fuzz_support.h"
#include "fuzz/harnesses.h"
#include "fuzz/scene_reading.h"

namespace quelt_fuzz::qsz {

// A scene archive read through the scene's own read: unpacked beside itself,
// its scene file read, input paths resolved and the scene written back.
int fuzzOne(uint8_t const* data, size_t size)
{
    readSceneFile("qsz", "scene.qsz", std::string(), data, size, Reading::archive);
    return 0;
}

} // namespace quelt_fuzz::qsz
