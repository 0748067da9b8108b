// The default camera sub-record, out of line so that the library and every
// node library loaded beside it share the one object.

#include "quelt_sdk/interfaces/evalctx.h"

namespace tq::quelt_sdk {

CamCtx const& defaultCamCtx() noexcept
{
    static CamCtx const defaults;
    return defaults;
}

} // namespace tq::quelt_sdk
