// A plain shared library that node modules link against. Its exports have
// the names of node procedures and of the module entry points, so a lookup
// in a dependent module's handle finds them; they must never be bound.
#include "qnl_common.h"

QNL_EXPORT int qnlForeignAnchor() { return 1; }
QNL_EXPORT bool chForeignInit(void*, void**) { return true; }
QNL_EXPORT bool chForeignFree(void*, void**) { return true; }
QNL_EXPORT char const* qndText()
{
    return R"qnd({ "libInfo": { "prefix": "fx", "version": "1.0", "sdkVersion": "26.4.0.0" }, "fxType": {} })qnd";
}
QNL_EXPORT int libInit() { qnlTrace("foreign-init"); return 0; }
