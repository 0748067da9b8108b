#include "fuzz/fuzz_support.h"
#include "fuzz/harnesses.h"
#include "fuzz/scene_reading.h"

namespace quelt_fuzz::qsx {

// The id comes first so that every input reaches the stream reader instead
// of the text reader a native file without it goes to.
int fuzzOne(uint8_t const* data, size_t size)
{
    readSceneFile("qsx", "scene.qsx", std::string("QSX"), data, size);
    return 0;
}

} // namespace quelt_fuzz::qsx
