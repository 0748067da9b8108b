// Which build of the path stages a request gets: never one the processor
// cannot run, the baseline whenever it is asked for, and the best build for a
// request that names none.

#include "engine/rireri/cpu/rirericpu_isa.h"

#include <gtest/gtest.h>

namespace {

using tq::quelt::rireri::cpu::ChoosePathIsa;
using tq::quelt::rireri::cpu::PathIsa;
using tq::quelt::rireri::cpu::PathIsaName;

TEST(PathIsa, RequestIsCappedByTheProcessor)
{
    struct Case {
        char const* request;
        PathIsa best;
        PathIsa chosen;
        bool understood;
    };
    Case const cases[] = {
        {nullptr, PathIsa::x86_64_v4, PathIsa::x86_64_v4, true},
        {"", PathIsa::x86_64_v3, PathIsa::x86_64_v3, true},
        {"baseline", PathIsa::x86_64_v4, PathIsa::baseline, true},
        {"x86-64-v3", PathIsa::x86_64_v4, PathIsa::x86_64_v3, true},
        {"x86-64-v4", PathIsa::x86_64_v3, PathIsa::x86_64_v3, true},
        {"x86-64-v4", PathIsa::baseline, PathIsa::baseline, true},
        {"avx2", PathIsa::x86_64_v4, PathIsa::x86_64_v4, false},
        {"Baseline", PathIsa::x86_64_v3, PathIsa::x86_64_v3, false},
    };
    for (Case const& c : cases) {
        auto const choice = ChoosePathIsa(c.request, c.best);
        EXPECT_EQ(choice.isa, c.chosen) << (c.request ? c.request : "(unset)") << " on " << PathIsaName(c.best);
        EXPECT_EQ(choice.understood, c.understood) << (c.request ? c.request : "(unset)");
    }
}

TEST(PathIsa, NamesAreTheRequestsThatChooseThem)
{
    for (PathIsa const isa : {PathIsa::baseline, PathIsa::x86_64_v3, PathIsa::x86_64_v4})
        EXPECT_EQ(ChoosePathIsa(PathIsaName(isa), PathIsa::x86_64_v4).isa, isa) << PathIsaName(isa);
}

} // namespace
