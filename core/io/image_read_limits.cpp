/*
 * Keeps one process-wide byte limit in an atomic and words the messages about image sizes and
 * replaced values. The size check reads that limit through the getter and returns text instead of
 * failing itself, so acting on a non-empty answer is up to the caller.
 */
#include "core/io/image_read_limits.h"

#include <atomic>

namespace tq::imageio {

namespace {

std::atomic<std::uint64_t> s_budget{kDefaultImageMemoryBudget};

} // namespace

std::uint64_t imageMemoryBudget()
{
    // Relaxed order is enough because no other data is published through this number.
    return s_budget.load(std::memory_order_relaxed);
}

void setImageMemoryBudget(std::uint64_t bytes)
{
    s_budget.store(bytes == 0 ? kDefaultImageMemoryBudget : bytes, std::memory_order_relaxed);
}

String imageBudgetProblem(long long width, long long height, int channels, std::uint64_t floatBytes)
{
    // Read once, so the comparison and the message use the same budget even if another thread sets
    // it meanwhile.
    std::uint64_t const budget = imageMemoryBudget();
    if (floatBytes <= budget)
        return String();
    // The byteText temporaries live until this full expression ends, which keeps their buf()
    // pointers valid during formatting.
    return String::format("Image too large: %lld x %lld pixels of %d channel%s take %s as floats, more than the "
                          "image memory budget of %s.",
                          width, height, channels, channels == 1 ? "" : "s", byteText(floatBytes).buf(),
                          byteText(budget).buf());
}

String nonFiniteWarning(String const& path, std::uint64_t count, float largest)
{
    return String::format("Image %s holds %llu values that are not finite numbers: NaN and -Inf are read as 0, "
                          "+Inf as %g.",
                          path.buf(), (unsigned long long)count, double(largest));
}

String byteText(std::uint64_t bytes)
{
    constexpr std::uint64_t kKiB = 1024;
    constexpr std::uint64_t kMiB = kKiB * 1024;
    constexpr std::uint64_t kGiB = kMiB * 1024;
    // Largest unit first: 1536 falls through to "1.5 KiB", while 1048575, one byte short of a MiB,
    // rounds to "1024.0 KiB".
    if (bytes >= kGiB)
        return String::format("%.1f GiB", double(bytes) / double(kGiB));
    if (bytes >= kMiB)
        return String::format("%.1f MiB", double(bytes) / double(kMiB));
    if (bytes >= kKiB)
        return String::format("%.1f KiB", double(bytes) / double(kKiB));
    return String::format("%llu bytes", (unsigned long long)bytes);
}

} // namespace tq::imageio
