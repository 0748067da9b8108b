// Joins the library beside it, not inside quelt_obj: the tables' generator
// links quelt_obj and must not need its own output (tools/compensation).

#include "engine/bsdf/bsdf_resources.h"

#include "resources/compensationConductors.h"
#include "resources/compensationDielectrics.h"

namespace tq::quelt {

ds::Vector<unsigned char> const& dataConductors()
{
    return res::compensationConductorsBytes();
}

ds::Vector<unsigned char> const& dataDielectrics()
{
    return res::compensationDielectricsBytes();
}

} // namespace tq::quelt
