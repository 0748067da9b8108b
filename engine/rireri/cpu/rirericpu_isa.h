#pragma once

// Which build of the stage loop a path thread runs. Besides the baseline
// x86-64 that every object targets, the loop is compiled for x86-64-v3
// (AVX2, FMA, BMI2) and x86-64-v4 (AVX-512), each copy with the stages it
// calls inlined into it; the best one the processor runs is chosen once per
// process. QUELT_PATH_ISA (environment) caps it, for testing and comparing:
// "baseline", "x86-64-v3" or "x86-64-v4". The CMake option
// QUELT_PATH_ISA_BUILDS=OFF builds the baseline alone.

// The wider copies need GCC's target attribute on x86-64.
#if !defined(QUELT_PATH_BASELINE_ONLY) && defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define QUELT_PATH_WIDE_COPIES 1
#endif

namespace tq::quelt::rireri::cpu {

enum class PathIsa : unsigned char { baseline, x86_64_v3, x86_64_v4 };

struct PathIsaChoice {
    PathIsa isa;
    bool understood; // false: the request named no build and was ignored
};

// The build for a request (null or "" for none) on a processor whose best is
// `best`: the request's build, but never above `best`.
PathIsaChoice ChoosePathIsa(char const* request, PathIsa best) noexcept;

// "baseline", "x86-64-v3", "x86-64-v4".
char const* PathIsaName(PathIsa isa) noexcept;

// The best build this library holds and the processor runs.
PathIsa BestPathIsa() noexcept;

// BestPathIsa capped by QUELT_PATH_ISA, read on the first call (a value that
// names no build is reported once as a warning and ignored).
PathIsa SelectedPathIsa();

} // namespace tq::quelt::rireri::cpu
