// A module without a qndText export of its own; the library it depends on
// has one, which must not be taken for this module's.
#include "qnl_common.h"

extern "C" int qnlForeignAnchor();

QNL_EXPORT int notextAnchor() { return qnlForeignAnchor(); }
