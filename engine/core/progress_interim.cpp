// Stand-in for the progress report: an empty report and nothing more, so the
// observer interface can name the type. It carries no label, fraction,
// level, timings, benchmark or noise target, has no other constructor and
// prints no status text; the progress-report work replaces this file.

#include "quelt_sdk/handles/progress.h"

namespace tq::quelt_sdk {

namespace impl {

class Progress final : public RefCounted {
public:
    ~Progress() override = default;
};

} // namespace impl

Progress::Progress() : RefersTo(new impl::Progress()) {}

Progress::~Progress() = default;

} // namespace tq::quelt_sdk
