#include "engine/rireri/cpu/rireri_random_manager.h"

namespace tq::quelt {

// The path slots' source: its virtual table lives here.
template class RireriRandomManager<256u>;

} // namespace tq::quelt
