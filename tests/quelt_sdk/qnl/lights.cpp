// A well-formed node module: two types, libInit and libFree, procedures.
#include "qnl_common.h"

QNL_EXPORT char const* qndText()
{
    return R"qnd(
// Test lights.
{
    "libInfo": {
        "name": "Test Lights",
        "author": "Quelt tests",
        "description": "Two light types with procedures.",
        "url": "https://example.invalid/lights",
        "prefix": "lt",
        "version": "1.2.0",
        "sdkVersion": "26.4.0.0",
        "svgIcon": "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\"><rect width=\"16\" height=\"16\" fill=\"#ffcc00\"/></svg>"
    },
    "ltLight": {
        "inputs": { "power": { "type": "real", "value": 1 } }
    },
    "ltPoint": {
        "bases": [ "ltLight" ],
        "inputs": { "radius": { "type": "real", "value": 0.5 } }
    },
    "ltHidden": { "abstract": true }
}
)qnd";
}

QNL_EXPORT int libInit()
{
    qnlTrace("init");
    return 0;
}

QNL_EXPORT int libFree()
{
    qnlTrace("free");
    return 0;
}

namespace {
int s_data = 0;
}

QNL_EXPORT bool ltLightInit(void*, void** data)
{
    *data = &s_data;
    return true;
}
QNL_EXPORT bool ltLightFree(void*, void** data)
{
    *data = nullptr;
    return true;
}
QNL_EXPORT bool ltLightEval(void*, void*)
{
    return true;
}
QNL_EXPORT bool ltPointChanged(void*)
{
    return true;
}

// Named like the procedures of a type "ltExtra" that the document does not
// define: a type of that name parsed from elsewhere must not receive them.
QNL_EXPORT bool ltExtraInit(void*, void**)
{
    return true;
}
QNL_EXPORT bool ltExtraFree(void*, void**)
{
    return true;
}
