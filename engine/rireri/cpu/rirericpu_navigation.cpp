// The navigation phase of every render: five iterations that each sample a
// further subset of the pixels, one sample each, while every pixel not yet
// sampled shows a nearby sampled one through precomputed fill links. A first
// preview is shown after about one pixel in 25 has been rendered.

#include "engine/rireri/cpu/rirericpu.h"

#include "core/containers/block_allocator.h"

#include "engine/camera/camera.h"
#include "engine/rireri/cpu/rirericpu_camera.h"
#include "engine/base/scene_view.h"
#include "engine/rireri/cpu/rireri_cpu_dummy.h"
#include "engine/util/logdev.h"
#include "core/io/image_io.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "engine/threads/checker_handover.h"

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <bit>
#include <limits>
#include <system_error>
#include <vector>

namespace tq::quelt::rireri::cpu {

namespace {

constexpr std::uint32_t kNoLevel = 0xFFFFFFFFu;
constexpr std::uint64_t kEmptyWord = 0xFFFFFFFFFFFFFFFFull;

// The base-3 digits a 32-bit index can have, and their weights: 0x55555555
// divided by 3 once per digit, each quotient truncated.
struct TernaryWeights {
    static constexpr unsigned kDigits = 21;
    std::uint64_t value[kDigits]{};
    constexpr TernaryWeights()
    {
        std::uint64_t t = 0x55555555ull;
        for (unsigned m = 0; m < kDigits; ++m, t /= 3u)
            value[m] = t;
    }
};

// The Halton points of the indices 0, 1, 2, ... in the pixel grid (bases 2
// and 3, with the digit weights of all-ones fractions), walked in order. The
// last level draws indices until every pixel is taken, about 740 000 at
// 512², and always the next one, so each step changes only the digits an
// increment carries through instead of summing every digit of the index
// anew.
class HaltonWalk {
public:
    // Bit j below bit 31 weighs 2^(31 - j) - 1: the reversed bits less
    // their count.
    static std::uint64_t baseTwo(std::uint32_t i) noexcept
    {
        std::uint32_t const low = i & 0x7FFFFFFFu;
        return std::uint64_t(reverseBits(low)) - static_cast<std::uint64_t>(std::popcount(low));
    }

    uint2 point(std::uint32_t w, std::uint32_t h) const noexcept
    {
        double const x = static_cast<double>(two) * 0x1p-32 * w;
        double const y = static_cast<double>(three) * 0x1p-32 * h;
        return {std::min(static_cast<std::uint32_t>(x), w - 1), std::min(static_cast<std::uint32_t>(y), h - 1)};
    }

    void advance() noexcept
    {
        // Base 2: the k trailing ones (weights 2^(31 - j) - 1, j < k, adding
        // up to 2^32 - 2^(32 - k) - k) clear and bit k (2^(31 - k) - 1) sets.
        unsigned const k = static_cast<unsigned>(std::countr_one(index));
        ++index;
        if (k < 31)
            two = two + 3 * (std::uint64_t(1) << (31 - k)) + k - 1 - (std::uint64_t(1) << 32);
        else
            two = baseTwo(index);
        // Base 3: every digit 2 carries to 0, the next one rises.
        unsigned m = 0;
        for (; m < kDigits && digits[m] == 2; ++m) {
            digits[m] = 0;
            three -= 2 * kWeights.value[m];
        }
        if (m < kDigits) {
            ++digits[m];
            three += kWeights.value[m];
        }
    }

private:
    static std::uint32_t reverseBits(std::uint32_t v) noexcept
    {
        v = ((v >> 1) & 0x55555555u) | ((v & 0x55555555u) << 1);
        v = ((v >> 2) & 0x33333333u) | ((v & 0x33333333u) << 2);
        v = ((v >> 4) & 0x0F0F0F0Fu) | ((v & 0x0F0F0F0Fu) << 4);
        v = ((v >> 8) & 0x00FF00FFu) | ((v & 0x00FF00FFu) << 8);
        return (v >> 16) | (v << 16);
    }

    static constexpr unsigned kDigits = TernaryWeights::kDigits;
    static constexpr TernaryWeights kWeights{};

    std::uint32_t index = 0;
    std::uint64_t two = 0;
    std::uint64_t three = 0;
    std::uint8_t digits[kDigits]{};
};

class Chooser {
public:
    static constexpr std::uint64_t kMultiplier = 6364136223846793005ull;
    static constexpr std::uint64_t kIncrement = 0xB47C73972972B7B7ull;

    std::uint32_t next()
    {
        std::uint32_t const o = static_cast<std::uint32_t>(((state >> 18) ^ state) >> 27);
        unsigned const r = static_cast<unsigned>(state >> 59);
        std::uint32_t const out = (o >> r) | (o << ((32u - r) & 31u));
        state = state * kMultiplier + kIncrement;
        return out;
    }

    // Where `draws` further calls of next() would leave it, in a number of
    // steps that grows with the bits of `draws`: the state after k steps is
    // an affine map of the state, squared up bit by bit.
    void skip(std::uint64_t draws)
    {
        std::uint64_t multiplier = kMultiplier;
        std::uint64_t increment = kIncrement;
        std::uint64_t totalMultiplier = 1;
        std::uint64_t totalIncrement = 0;
        for (; draws != 0; draws >>= 1) {
            if (draws & 1u) {
                totalMultiplier *= multiplier;
                totalIncrement = totalIncrement * multiplier + increment;
            }
            increment = (multiplier + 1) * increment;
            multiplier *= multiplier;
        }
        state = totalMultiplier * state + totalIncrement;
    }

    std::uint64_t state = 0xEA1B84321029EE21ull;
};

// A fresh link table for n pixels; left empty when it cannot be had.
void createTable(MultiListV& table, std::uint32_t n)
{
    table.nodes.free();
    table.heads = 0;
    table.next = 0;
    if (n == 0 || !table.nodes.create(2u * n))
        return;
    std::fill(table.nodes.data, table.nodes.data + table.nodes.size, kEmptyWord);
    table.heads = n;
    table.next = n;
}

void append(MultiListV& table, std::uint32_t source, std::uint32_t target)
{
    if (table.heads == 0 || table.next >= table.nodes.size)
        return;
    std::uint32_t const n = table.next++;
    std::uint64_t& head = table.nodes[source];
    std::uint32_t const last = static_cast<std::uint32_t>(head >> 32);
    if (last != 0xFFFFFFFFu) {
        std::uint64_t& link = table.nodes[last];
        link = (link & 0xFFFFFFFFull) | (std::uint64_t(n) << 32);
        head = (head & 0xFFFFFFFFull) | (std::uint64_t(n) << 32);
    } else {
        head = std::uint64_t(n) | (std::uint64_t(n) << 32);
    }
    table.nodes[n] = std::uint64_t(target) | (0xFFFFFFFFull << 32);
}

} // namespace

// ---- Set-up -----------------------------------------------------------------------------

void Solver::createNavigation()
{
    buildNavigation(firstPhaseTable, true, true);
}

void Solver::startNavigationBuild()
{
    finishNavigationBuild();
    buildNavigation(firstPhaseTable, true, false);
    // The first iteration samples the level-0 pixels and copies them along
    // the first links: the later levels and links are built meanwhile, into
    // a table of their own that the path threads never read.
    if (!navigationWork.create(uint2{firstPhaseTable.width, firstPhaseTable.height})) {
        buildNavigation(firstPhaseTable, false, true);
        return;
    }
    try {
        navigationBuilder = std::jthread([this] { buildNavigation(navigationWork, false, true); });
    } catch (std::system_error const&) {
        buildNavigation(navigationWork, false, true);
    }
}

void Solver::finishNavigationBuild()
{
    if (navigationBuilder.joinable())
        navigationBuilder.join();
    if (navigationWork.data == nullptr)
        return;
    if (navigationWork.count == firstPhaseTable.count)
        std::copy(navigationWork.data, navigationWork.data + navigationWork.count, firstPhaseTable.data);
    navigationWork.free();
}

void Solver::buildNavigation(Vector2d<unsigned int, true>& table, bool firstLinks, bool laterLevels)
{
    std::uint32_t const w = table.width;
    std::uint32_t const h = table.height;
    std::uint32_t const n = w * h;
    if (table.data == nullptr || n == 0)
        return;
    std::fill(table.data, table.data + table.count, kNoLevel);
    std::uint32_t const x0 = region[0].x;
    std::uint32_t const y0 = region[0].y;
    std::uint32_t const x1 = std::min(w, x0 + region[1].x);
    std::uint32_t const y1 = std::min(h, y0 + region[1].y);
    auto inRegion = [&](long x, long y) { return x >= long(x0) && x < long(x1) && y >= long(y0) && y < long(y1); };

    Chooser chooser;
    HaltonWalk halton;
    std::uint32_t unassigned = n;
    // Which pixels have a level, one bit each: the Halton draws below ask
    // about a million times in no order, and a table of bits stays in the
    // nearest caches where the table of levels does not.
    std::vector<std::uint64_t> levelled((std::size_t(n) + 63) / 64, 0);
    auto hasLevel = [&](std::uint32_t x, std::uint32_t y) {
        std::size_t const i = std::size_t(y) * w + x;
        return (levelled[i >> 6] >> (i & 63)) & 1u;
    };
    auto setLevel = [&](std::uint32_t x, std::uint32_t y, std::uint32_t level) {
        std::size_t const i = std::size_t(y) * w + x;
        levelled[i >> 6] |= std::uint64_t(1) << (i & 63);
        table(x, y) = level;
        --unassigned;
    };

    // Level 0: the centre of every 5 x 5 block, with every other pixel of
    // the block (or of a last, incomplete block) linked to it.
    bool const level0 = w >= 3 && h >= 3;
    if (level0)
        for (std::uint32_t y = 2; y < h; y += 5)
            for (std::uint32_t x = 2; x < w; x += 5)
                setLevel(x, y, 0);
    if (firstLinks)
        createTable(iteration.navigationLists[0], n);
    if (level0 && firstLinks) {
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x) {
                if (table(x, y) != kNoLevel)
                    continue;
                std::uint32_t cx = 5 * (x / 5) + 2;
                if (cx >= w)
                    cx = 5 * (x / 5) - 3;
                std::uint32_t cy = 5 * (y / 5) + 2;
                if (cy >= h)
                    cy = 5 * (y / 5) - 3;
                append(iteration.navigationLists[0], cy * w + cx, y * w + x);
            }
    }
    if (!laterLevels)
        return;

    // The 11 x 11 window's offsets by distance, each distance's offsets in
    // scan order: the first distance with any source gives exactly the ties
    // a full scan of the window would, in the same order, while most pixels
    // stop after a ring or two instead of reading all 121.
    struct Offset {
        long dx, dy, d;
    };
    std::array<Offset, 121> offsets{};
    for (long dy = -5, i = 0; dy <= 5; ++dy)
        for (long dx = -5; dx <= 5; ++dx, ++i)
            offsets[std::size_t(i)] = Offset{dx, dy, dx * dx + dy * dy};
    std::stable_sort(offsets.begin(), offsets.end(), [](Offset const& a, Offset const& b) { return a.d < b.d; });

    // Where each distance's offsets begin in `offsets`: a ring is read from
    // its first offset to the next distance.
    std::array<std::uint8_t, 121> ringStart{};
    for (std::size_t i = 1; i < offsets.size(); ++i)
        ringStart[i] = offsets[i].d == offsets[i - 1].d ? ringStart[i - 1] : static_cast<std::uint8_t>(i);
    auto isSource = [&](std::uint32_t x, std::uint32_t y, std::size_t i) {
        long const sx = long(x) + offsets[i].dx;
        long const sy = long(y) + offsets[i].dy;
        return inRegion(sx, sy) && table(std::uint32_t(sx), std::uint32_t(sy)) != kNoLevel;
    };

    // The nearest ring of (x, y) holding sampled pixels: its first offset
    // and the number of sources in it (0 when the window has none).
    struct Ring {
        std::uint8_t start = 0;
        std::uint8_t sources = 0;
    };
    auto nearestRing = [&](std::uint32_t x, std::uint32_t y) {
        Ring ring;
        for (std::size_t i = 0; i < offsets.size(); ++i) {
            if (ring.sources != 0 && offsets[i].d != offsets[i - 1].d)
                break;
            if (!isSource(x, y, i))
                continue;
            if (ring.sources++ == 0)
                ring.start = ringStart[i];
        }
        return ring;
    };

    // Every pixel not sampled yet is linked to one of its nearest sampled
    // pixels, a tie decided by the next number of the chooser in scan order.
    // The searches run over the rows at once: a first pass finds each
    // pixel's nearest ring and counts each row's draws, so that the second
    // can start every row's chooser where a scan would have left it and
    // read only the ring it draws from; the links are then appended in scan
    // order, as a scan would append them.
    std::vector<std::uint32_t> rowDraws(h);
    // A megabyte and more at 512², made for every render's first phase.
    std::vector<std::uint32_t, BlockAllocator<std::uint32_t>> chosen(n);
    std::vector<Ring, BlockAllocator<Ring>> rings(n);
    constexpr std::uint32_t kNoSource = 0xFFFFFFFFu;
    auto linkTable = [&](std::uint32_t k) {
        MultiListV& links = iteration.navigationLists[k];
        createTable(links, n);
        CheckerHandOver countHandOver;
        tbb::parallel_for(tbb::blocked_range<std::uint32_t>(0, h),
                          countHandOver.body([&](tbb::blocked_range<std::uint32_t> const& rows) {
            for (std::uint32_t y = rows.begin(); y != rows.end(); ++y) {
                std::uint32_t count = 0;
                for (std::uint32_t x = 0; x < w; ++x) {
                    Ring& ring = rings[std::size_t(y) * w + x];
                    ring = table(x, y) == kNoLevel ? nearestRing(x, y) : Ring{};
                    count += ring.sources != 0 ? 1u : 0u;
                }
                rowDraws[y] = count;
            }
        }));
        countHandOver.joined();
        std::uint64_t drawn = 0;
        for (std::uint32_t y = 0; y < h; ++y) {
            std::uint32_t const count = rowDraws[y];
            rowDraws[y] = static_cast<std::uint32_t>(drawn);
            drawn += count;
        }
        CheckerHandOver drawHandOver;
        tbb::parallel_for(tbb::blocked_range<std::uint32_t>(0, h),
                          drawHandOver.body([&](tbb::blocked_range<std::uint32_t> const& rows) {
            for (std::uint32_t y = rows.begin(); y != rows.end(); ++y) {
                Chooser row = chooser;
                row.skip(rowDraws[y]);
                for (std::uint32_t x = 0; x < w; ++x) {
                    std::size_t const p = std::size_t(y) * w + x;
                    std::uint32_t& source = chosen[p];
                    source = kNoSource;
                    Ring const ring = rings[p];
                    if (ring.sources == 0)
                        continue;
                    float const u = static_cast<float>(row.next()) * 0x1p-32f;
                    std::uint32_t const m = ring.sources;
                    std::uint32_t const j = std::min(m - 1, static_cast<std::uint32_t>(static_cast<float>(m) * u));
                    // The j-th source of the ring in scan order.
                    for (std::size_t i = ring.start, seen = 0;; ++i) {
                        if (!isSource(x, y, i))
                            continue;
                        if (seen++ == j) {
                            long const sx = long(x) + offsets[i].dx;
                            long const sy = long(y) + offsets[i].dy;
                            source = std::uint32_t(sy) * w + std::uint32_t(sx);
                            break;
                        }
                    }
                }
            }
        }));
        drawHandOver.joined();
        chooser.skip(drawn);
        for (std::uint32_t i = 0; i < n; ++i)
            if (chosen[i] != kNoSource)
                append(links, chosen[i], i);
    };

    // Level 1: the corners of the blocks, then as many Halton pixels again
    // away from the level-0 centres.
    std::uint32_t corners = 0;
    for (std::uint32_t y = 0; y < h; y += 5)
        for (std::uint32_t x = 0; x < w; x += 5)
            if (!hasLevel(x, y)) {
                setLevel(x, y, 1);
                ++corners;
            }
    for (std::uint32_t taken = 0; taken < corners && unassigned != 0; halton.advance()) {
        uint2 const p = halton.point(w, h);
        if (hasLevel(p.x, p.y))
            continue;
        bool nearCentre = false;
        for (long dy = -1; dy <= 1 && !nearCentre; ++dy)
            for (long dx = -1; dx <= 1; ++dx) {
                long const sx = long(p.x) + dx;
                long const sy = long(p.y) + dy;
                if ((dx != 0 || dy != 0) && inRegion(sx, sy) && table(std::uint32_t(sx), std::uint32_t(sy)) == 0) {
                    nearCentre = true;
                    break;
                }
            }
        if (nearCentre)
            continue;
        setLevel(p.x, p.y, 1);
        ++taken;
    }
    linkTable(1);

    std::uint32_t const counts[3] = {n / 25 * 4, n / 25 * 7, 1000000000u};
    for (std::uint32_t level = 2; level <= 4; ++level) {
        for (std::uint32_t taken = 0; taken < counts[level - 2] && unassigned != 0; halton.advance()) {
            uint2 const p = halton.point(w, h);
            if (hasLevel(p.x, p.y))
                continue;
            setLevel(p.x, p.y, level);
            ++taken;
        }
        linkTable(level);
    }
}

void Solver::releaseNavigation()
{
    for (MultiListV& links : iteration.navigationLists) {
        links.nodes.free();
        links.heads = 0;
        links.next = 0;
    }
}

bool Solver::navigationReleased() const
{
    return firstPhaseTable.count != 0 && iteration.navigationLists[0].nodes.data == nullptr;
}

// ---- The phase --------------------------------------------------------------------------

bool Solver::startNavigation(ThreadRegionPoolT<ThreadRegion>&)
{
    RireriCpuDummy& base = *owner;
    if (threads.threadCount == 0)
        threads.create(0, true);

    Timers::TimerEntry* ipr =
        timers.entries.size > Timers::IPR ? &timers.entries[Timers::IPR] : nullptr;
    if (ipr != nullptr) {
        ipr->timer.reset();
        ipr->inUse = 1;
        ipr->count = 1;
        ipr->timer.resume();
    }
    auto report = [&] {
        float value = 0.0f;
        if (interactive) {
            float const seconds = ipr ? ipr->timer.elapsed() : 0.0f;
            float const count = ipr ? static_cast<float>(ipr->count) : 0.0f;
            float const rate = count > 0.0f ? seconds / count : 0.0f;
            value = rate > 0.0f ? -1.0f / rate : -std::numeric_limits<float>::infinity();
        }
        base.showRireriProgress(value, 0, targetNoise());
    };

    String const colorSpace = base.displayColorSpace();
    // Every pixel takes one sample during navigation, which the GPU film
    // adds into what its XYZ holds.
    if (gpuFed)
        gpu.cleanInteractive();
    for (;;) {
        // The later levels were built while the first iteration ran.
        if (iteration.iterations != 0)
            finishNavigationBuild();
        if (devRaster)
            gpu.rasterStep(film.imageRgba8.data);
        launchIteration();
        waitIteration(false);

        film.camera.update();
        if (liveLights.size != 0 && scene != nullptr) {
            quelt_sdk::InputVector const groups = scene->renderData.getLiveLightsGroups();
            for (std::uint32_t g = 0; g < liveLights.size; ++g)
                liveLights[g].multiplier = scene->renderData.liveMultiplier(groups, g);
            std::uint32_t const w = xyzImage.image.width;
            std::uint32_t const h = xyzImage.image.height;
            MultiListV const& links = iteration.navigationLists[std::min(iteration.iterations, 4u)];
            for (std::uint32_t y = 0; y < h; ++y)
                for (std::uint32_t x = 0; x < w; ++x) {
                    if (firstPhaseTable(x, y) > iteration.iterations)
                        continue;
                    float3 v{0.f, 0.f, 0.f};
                    for (LiveLight const& light : liveLights) {
                        float3 const c = light.xyz.image(x, y);
                        v.x += light.multiplier * c.x;
                        v.y += light.multiplier * c.y;
                        v.z += light.multiplier * c.z;
                    }
                    std::uint32_t const p = y * w + x;
                    xyzImage.image.data[p] = v;
                    if (links.heads == 0)
                        continue;
                    for (std::uint32_t at = static_cast<std::uint32_t>(links.nodes[p]); at != 0xFFFFFFFFu;) {
                        std::uint64_t const word = links.nodes[at];
                        xyzImage.image.data[static_cast<std::uint32_t>(word)] = v;
                        at = static_cast<std::uint32_t>(word >> 32);
                    }
                }
        }

        // The first iteration always shows its preview, even when a stop
        // came meanwhile.
        if (iteration.iterations > 0 && (base.stopRequested || base.abortRequested))
            return false;

        if (camera != nullptr) {
            float const exposure = film.camera.isoFinal() * 0.01f * film.camera.ndFilter() / film.camera.shutterFinal();
            quelt_sdk::Input const sensorInput = camera->path.leaf().findInput(String("sensor"));
            quelt_sdk::Node const sensor = sensorInput ? sensorInput.asNode(true) : quelt_sdk::Node();
            Tonemapping const& tonemapping = sensorTonemapping(*camera, sensor);
            if (gpuFed)
                generatePreviewGpu(tonemapping, exposure, colorSpace);
            else
                film.generateImageFromIPR_CPU(false, colorSpace, tonemapping, iteration.iterations, xyzImage,
                                              region[0], region[1], exposure, false);
            outputHoldsBeauty = true;
            base.notify(film, String());
        }
        base.displayedLevel = static_cast<std::uint32_t>(SolverOld::ComputeLevelFromSamples(1.0));
        report();
        // The image library binds on a thread of its own while the render
        // goes on: the images shown convert with the built-in curves and need
        // none of it, the file written at the end does. Its binding holds the
        // dynamic loader's lock, which a thread waits for at its first touch
        // of a thread-local with a destructor, at a by-name lookup and at a
        // thread start; by the end of the first iteration the set-up, the
        // path threads and this thread's deliveries have done theirs.
        if (iteration.iterations == 0)
            imageio::prefetchImageIo();
        if (base.stopRequested || base.abortRequested)
            return false;
        if (runtimeAssertHasOccurred())
            clearRuntimeAsserts();
        iteration.iterationEnded();
        if (ipr != nullptr)
            ipr->timer.stop();
        if (iteration.state != IterationControl::NAVIGATION) {
            report();
            return true;
        }
        if (ipr != nullptr) {
            ++ipr->count;
            ipr->timer.resume();
        }
    }
}

} // namespace tq::quelt::rireri::cpu
