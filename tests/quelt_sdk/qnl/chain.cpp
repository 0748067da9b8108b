// Procedures spread along a chain of base types, and two whose symbols live
// in a library this module depends on (foreign.cpp).
#include "qnl_common.h"

QNL_EXPORT char const* qndText()
{
    return R"qnd({
    "libInfo": { "prefix": "ch", "version": "1.0", "sdkVersion": "26.4.0.0" },
    "chBase": {},
    "chMid": { "bases": [ "chBase" ] },
    "chLeaf": { "bases": [ "chMid" ] },
    "chEvalOnly": {},
    "chForeign": {}
})qnd";
}

extern "C" int qnlForeignAnchor();

QNL_EXPORT bool chBaseInit(void*, void**) { return qnlForeignAnchor() == 1; }
QNL_EXPORT bool chBasePrep(void*, void*) { return true; }
QNL_EXPORT bool chBaseEval(void*, void*) { return true; }
QNL_EXPORT bool chBaseChanged(void*) { return true; }
QNL_EXPORT bool chBaseFree(void*, void**) { return true; }

QNL_EXPORT bool chMidInit(void*, void**) { return true; } // no chMidFree
QNL_EXPORT bool chMidModify(void*, void*, void*) { return true; }

QNL_EXPORT bool chEvalOnlyEval(void*, void*) { return true; }
