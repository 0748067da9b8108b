// Stand-in for the energy-compensation tables: Prepare() marks the tables
// ready once per process under its mutex, but decodes no table yet, so no
// lobe is compensated. The test switch makes it fail.

#include "engine/materials/bsdf_data.h"

#include <atomic>
#include <mutex>

namespace tq::quelt {

namespace {

std::mutex s_prepareMutex;
bool s_prepareCalled = false;
std::atomic<bool> s_failForTesting{false};

} // namespace

bool BsdfData::Prepare()
{
    std::lock_guard<std::mutex> lock(s_prepareMutex);
    if (s_failForTesting.load())
        return false;
    s_prepareCalled = true;
    return s_prepareCalled;
}

void BsdfData::setFailureForTesting(bool fail) noexcept
{
    s_failForTesting.store(fail);
}

} // namespace tq::quelt
