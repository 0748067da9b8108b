// Progress reports and their status line. The record lives here, beside the
// engine, because the line of a timed report depends on a developer switch
// of the engine.

#include "quelt_sdk/handles/progress.h"

#include "engine/util/logdev.h"

#include <algorithm>

namespace tq::quelt_sdk {

namespace impl {

class Progress final : public RefCounted {
public:
    unsigned int type = 0;
    String info;
    double progress = 0.0;
    unsigned long long level = 0;
    unsigned long long elapsed = 0;
    unsigned long long remainingLevel = 0;
    unsigned long long remainingEnd = 0;
    unsigned long long benchmark = 0;
    long long targetNoise = -1;
};

} // namespace impl

namespace {

impl::Progress const* record(RefersTo<IRefCounted> const& handle) noexcept
{
    return static_cast<impl::Progress const*>(handle.get());
}

// A handle emptied through the base's reset() reads as a default report.
impl::Progress const& fields(RefersTo<IRefCounted> const& handle) noexcept
{
    static impl::Progress const empty;
    impl::Progress const* p = record(handle);
    return p ? *p : empty;
}

String duration(unsigned long long seconds)
{
    return String::formatSeconds(seconds, false);
}

String levelLine(impl::Progress const& p)
{
    String const next = p.remainingLevel > Progress::kNoEstimate - 1 ? String("?") : duration(p.remainingLevel);
    if (p.remainingEnd == Progress::kNoEstimate)
        return String::format("%s | Level: %llu | Next: %s | Elapsed: %s | Bench: %llu", p.info.buf(), p.level,
                              next.buf(), duration(p.elapsed).buf(), p.benchmark);
    return String::format("%s | Level: %llu | Next: %s | Elapsed: %s | Remaining: %s | Bench: %llu", p.info.buf(),
                          p.level, next.buf(), duration(p.elapsed).buf(), duration(p.remainingEnd).buf(),
                          p.benchmark);
}

String timedLine(impl::Progress const& p)
{
    // A negated fraction carries frames per second for the developer view.
    if (p.progress < 0.0 && quelt::util::devModeOmbrel())
        return String::format("%s | FPS: %.2f", p.info.buf(), -p.progress);

    float const percent = static_cast<float>(p.progress * 100.0);
    String const elapsed = duration(p.elapsed);
    String line;
    if (!(percent >= 0.000001f))
        line = String::format("%s | Elapsed: %s", p.info.buf(), elapsed.buf());
    else if (percent < 100.0f) // a running task never shows 100.00%
        line = String::format("%s | Elapsed: %s | Progress: %.2f%%", p.info.buf(), elapsed.buf(),
                              static_cast<double>(std::min(percent, 99.99f)));
    else if (percent == 100.0f)
        line = String::format("%s | Elapsed: %s | Complete", p.info.buf(), elapsed.buf());
    else if (percent <= 200.0f)
        line = String::format("%s | Elapsed: %s | Post-processing...", p.info.buf(), elapsed.buf());
    else if (percent <= 300.0f)
        line = String::format("%s | Elapsed: %s", p.info.buf(), elapsed.buf());
    if (p.benchmark != 0)
        line = line + String::format(" | Bench: %d", static_cast<int>(p.benchmark));
    return line;
}

} // namespace

Progress::Progress() : RefersTo(new impl::Progress()) {}

Progress::Progress(String info, double progress) : RefersTo(nullptr)
{
    auto* p = new impl::Progress();
    p->info = info;
    p->progress = progress;
    reset(p);
}

Progress::Progress(String info, double progress, unsigned long long elapsed, unsigned long long benchmark,
                   long long targetNoise)
    : RefersTo(nullptr)
{
    auto* p = new impl::Progress();
    p->type = kTimed;
    p->info = info;
    p->progress = progress;
    p->elapsed = elapsed;
    p->benchmark = benchmark;
    p->targetNoise = targetNoise;
    reset(p);
}

Progress::Progress(String info, double progress, unsigned long long level, unsigned long long elapsed,
                   unsigned long long remainingLevel, unsigned long long remainingEnd, unsigned long long benchmark)
    : RefersTo(nullptr)
{
    auto* p = new impl::Progress();
    p->type = kLevel;
    p->info = info;
    p->progress = progress;
    p->level = level;
    p->elapsed = elapsed;
    p->remainingLevel = remainingLevel;
    p->remainingEnd = remainingEnd;
    p->benchmark = benchmark;
    reset(p);
}

Progress::~Progress() = default;

unsigned int Progress::type() const { return fields(*this).type; }
String Progress::info() const { return fields(*this).info; }
double Progress::progress() const { return fields(*this).progress; }
unsigned long long Progress::level() const { return fields(*this).level; }
unsigned long long Progress::elapsed() const { return fields(*this).elapsed; }
unsigned long long Progress::remainingLevel() const { return fields(*this).remainingLevel; }
unsigned long long Progress::remainingEnd() const { return fields(*this).remainingEnd; }
unsigned long long Progress::benchmark() const { return fields(*this).benchmark; }
long long Progress::targetNoise() const { return fields(*this).targetNoise; }

String Progress::elapsedToString() const
{
    return duration(elapsed());
}

String Progress::remainingToString() const
{
    return duration(remainingEnd());
}

String Progress::remainingLevelToString() const
{
    unsigned long long const seconds = remainingLevel();
    return seconds > kNoEstimate - 1 ? String("?") : duration(seconds);
}

String Progress::toString() const
{
    impl::Progress const& p = fields(*this);
    if (p.info.isEmpty())
        return String();
    switch (p.type) {
    case kSimple:
        return String::format("%s: %d%%", p.info.buf(), static_cast<int>(p.progress * 100.0));
    case kLevel:
        return levelLine(p);
    case kTimed:
        return timedLine(p);
    default:
        return String();
    }
}

} // namespace tq::quelt_sdk
