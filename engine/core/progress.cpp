// Progress reports and their status line. The record lives here, beside the
// engine, because the line of a timed report depends on a developer switch
// of the engine.

#include "quelt_sdk/handles/progress.h"

#include "engine/util/logdev.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <limits>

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
    quelt_sdk::Progress::Sampling sampling;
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

// A status line built in place: observers format a report on every
// iteration of an interactive render, so the line is written into one buffer
// and becomes one String, with no text made per field.
class Line {
public:
    Line& text(char const* s)
    {
        while (*s != '\0' && m_n < kCapacity)
            m_buf[m_n++] = *s++;
        return *this;
    }
    Line& text(String const& s) { return text(s.buf()); }
    Line& number(unsigned long long v)
    {
        char digits[20];
        int count = 0;
        do {
            digits[count++] = char('0' + v % 10);
            v /= 10;
        } while (v != 0);
        while (count > 0 && m_n < kCapacity)
            m_buf[m_n++] = digits[--count];
        return *this;
    }
    Line& signedNumber(long long v)
    {
        if (v < 0) {
            text("-");
            return number(0ull - static_cast<unsigned long long>(v));
        }
        return number(static_cast<unsigned long long>(v));
    }
    // A duration as String::formatSeconds(seconds, false) writes it.
    Line& duration(unsigned long long s)
    {
        unsigned long long const h = s / 3600, m = s / 60 % 60, r = s % 60;
        if (s >= 3600)
            return number(h).text("h ").number(m).text("m ").number(r).text("s");
        if (m != 0)
            return number(m).text("m ").number(r).text("s");
        return number(r).text("s");
    }
    Line& fixed2(double v)
    {
        char digits[64];
        int const n = std::snprintf(digits, sizeof digits, "%.2f", v);
        return n > 0 ? text(digits) : *this;
    }
    String str()
    {
        m_buf[m_n] = '\0';
        return String(m_buf);
    }

private:
    // Longer than any label a solver or task gives; a longer one is cut.
    static constexpr std::size_t kCapacity = 511;
    char m_buf[kCapacity + 1];
    std::size_t m_n = 0;
};

// The fraction as whole per cent, truncated toward zero. A host may build a
// report of any double: NaN reads as 0 and values past the int range stop at
// its ends, where the plain conversion is undefined.
int wholePercent(double fraction)
{
    double const percent = fraction * 100.0;
    if (std::isnan(percent))
        return 0;
    if (percent >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (percent <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(percent);
}

String levelLine(impl::Progress const& p)
{
    Line line;
    line.text(p.info).text(" | Level: ").number(p.level).text(" | Next: ");
    if (p.remainingLevel > Progress::kNoEstimate - 1)
        line.text("?");
    else
        line.duration(p.remainingLevel);
    line.text(" | Elapsed: ").duration(p.elapsed);
    if (p.remainingEnd != Progress::kNoEstimate)
        line.text(" | Remaining: ").duration(p.remainingEnd);
    line.text(" | Bench: ").number(p.benchmark);
    return line.str();
}

String timedLine(impl::Progress const& p)
{
    Line line;
    // A negated fraction carries frames per second for the developer view.
    if (p.progress < 0.0 && quelt::util::devModeOmbrel())
        return line.text(p.info).text(" | FPS: ").fixed2(-p.progress).str();

    float const percent = static_cast<float>(p.progress * 100.0);
    if (!(percent >= 0.000001f))
        line.text(p.info).text(" | Elapsed: ").duration(p.elapsed);
    else if (percent < 100.0f) // a running task never shows 100.00%
        line.text(p.info).text(" | Elapsed: ").duration(p.elapsed).text(" | Progress: ")
            .fixed2(static_cast<double>(std::min(percent, 99.99f))).text("%");
    else if (percent == 100.0f)
        line.text(p.info).text(" | Elapsed: ").duration(p.elapsed).text(" | Complete");
    else if (percent <= 200.0f)
        line.text(p.info).text(" | Elapsed: ").duration(p.elapsed).text(" | Post-processing...");
    else if (percent <= 300.0f)
        line.text(p.info).text(" | Elapsed: ").duration(p.elapsed);
    if (p.benchmark != 0)
        line.text(" | Bench: ").signedNumber(static_cast<int>(p.benchmark));
    return line.str();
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
    : Progress(info, progress, elapsed, benchmark, targetNoise, Sampling())
{
}

Progress::Progress(String info, double progress, unsigned long long elapsed, unsigned long long benchmark,
                   long long targetNoise, Sampling sampling)
    : RefersTo(nullptr)
{
    auto* p = new impl::Progress();
    p->type = kTimed;
    p->info = info;
    p->progress = progress;
    p->elapsed = elapsed;
    p->benchmark = benchmark;
    p->targetNoise = targetNoise;
    p->sampling = sampling;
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
Progress::Sampling Progress::sampling() const { return fields(*this).sampling; }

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
    case kSimple: {
        Line line;
        return line.text(p.info).text(": ").signedNumber(wholePercent(p.progress)).text("%").str();
    }
    case kLevel:
        return levelLine(p);
    case kTimed:
        return timedLine(p);
    default:
        return String();
    }
}

} // namespace tq::quelt_sdk
