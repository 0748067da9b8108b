/*
 * Compares a solver's exact type with a single class, so an object of a further derived class
 * answers false.
 */
#include "engine/rireri/cpu/rireri_cpu_dummy.h"
#include "engine/solvers/solver_old.h"
#include "engine/solvers/tiki.h"

#include <typeinfo>

namespace tq::quelt {

bool SolverOld::isRireriBased() const
{
    return typeid(*this) == typeid(rireri::cpu::RireriCpuDummy);
}

bool SolverOld::isAtlasBased() const
{
    return typeid(*this) == typeid(Tiki);
}

} // namespace tq::quelt
