/*
 * Replaces each pixel with the median of its 3 x 3 neighbourhood, the pixels being shared out over
 * a thread pool. Workers read the old image and write to a separate result, so no median is taken
 * from values already filtered. The result is moved in only after a successful run. Interior
 * pixels pass through a fixed compare-exchange network, border pixels through a sort of the
 * neighbours that exist.
 */
#include "engine/images/image_float.h"

#include "engine/images/sort.h"
#include "engine/threads/thread_pool.h"

#include <algorithm>
#include <utility>

namespace tq::quelt {

namespace {

inline void order(float& a, float& b)
{
    float const lo = std::min(a, b);
    b = std::max(a, b);
    a = lo;
}

// Median of nine by a fixed network of 19 compare-exchanges: no branches on
// the data, so the interior of the image runs without a sort.
inline float medianOfNine(float p[9])
{
    order(p[1], p[2]); order(p[4], p[5]); order(p[7], p[8]);
    order(p[0], p[1]); order(p[3], p[4]); order(p[6], p[7]);
    order(p[1], p[2]); order(p[4], p[5]); order(p[7], p[8]);
    // Each triple is now sorted. These steps bring the largest minimum to p[6], the smallest
    // maximum to p[2] and the median of the middles to p[4]; the median of those three is the
    // median of all nine.
    order(p[0], p[3]); order(p[5], p[8]); order(p[4], p[7]);
    order(p[3], p[6]); order(p[1], p[4]); order(p[2], p[5]);
    order(p[4], p[7]); order(p[4], p[2]); order(p[6], p[4]);
    order(p[4], p[2]);
    return p[4];
}

float medianAt(Vector2d<float, true> const& src, std::uint32_t x, std::uint32_t y)
{
    std::uint32_t const w = src.width, h = src.height;
    float window[9];
    if (x > 0 && y > 0 && x + 1 < w && y + 1 < h) {
        float const* row = &src(x - 1, y - 1);
        for (int j = 0; j < 3; ++j, row += w)
            for (int i = 0; i < 3; ++i)
                window[j * 3 + i] = row[i];
        return medianOfNine(window);
    }
    unsigned long n = 0;
    // Signed 64-bit coordinates let x = 0 step to -1 and be rejected instead of wrapping round.
    for (std::int64_t yy = std::int64_t(y) - 1; yy <= std::int64_t(y) + 1; ++yy)
        for (std::int64_t xx = std::int64_t(x) - 1; xx <= std::int64_t(x) + 1; ++xx)
            if (xx >= 0 && yy >= 0 && xx < w && yy < h)
                window[n++] = src(std::uint32_t(xx), std::uint32_t(yy));
    Sort<float>::SortUpwards(window, n);
    if (n % 2 == 1)
        return window[n / 2];
    // An even count averages the two middle values: a corner holding 1, 2, 4, 9 gives 3.
    return 0.5f * (window[n / 2 - 1] + window[n / 2]);
}

} // namespace

void ImageFloat::median()
{
    median(0);
}

void ImageFloat::median(unsigned int workers)
{
    if (empty())
        return;
    ImageFloat result;
    if (!result.create(size()))
        return;
    ThreadPool<ThreadRegion> pool;
    if (!pool.create(workers, false))
        return;
    unsigned int const busy = pool.shareRegion({0, 0}, size(), false);
    if (busy == 0)
        return;
    std::uint32_t const w = width();
    Vector2d<float, true> const& src = image;
    Vector2d<float, true>& dst = result.image;
    bool const ran = pool.run(
        [&src, &dst, w](ThreadRegion& worker) {
            // The share is a run of pixels in row order from the region's
            // origin (0, 0), so `current` is the pixel's index.
            std::uint32_t x = worker.current % w, y = worker.current / w;
            for (std::uint32_t i = worker.current; i < worker.end; ++i) {
                dst.data[i] = medianAt(src, x, y);
                if (++x == w) {
                    x = 0;
                    ++y;
                }
            }
        },
        busy);
    pool.stop();
    if (ran)
        image = std::move(result.image);
}

} // namespace tq::quelt
