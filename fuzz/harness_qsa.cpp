/*
 * Passes the input's bytes, unaltered and under the name "scene.qsa", to the shared scene reader.
 */
#include "fuzz/fuzz_support.h"
#include "fuzz/harnesses.h"
#include "fuzz/scene_reading.h"

namespace quelt_fuzz::qsa {

int fuzzOne(uint8_t const* data, size_t size)
{
    readSceneFile("qsa", "scene.qsa", std::string(), data, size);
    return 0;
}

} // namespace quelt_fuzz::qsa
