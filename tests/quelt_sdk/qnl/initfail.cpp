// A module whose libInit fails: it returns QNL_INIT_RESULT, or throws when
// QNL_INIT_THROWS is set.
#include "qnl_common.h"

#include <stdexcept>

QNL_EXPORT char const* qndText()
{
    return R"qnd({ "libInfo": { "prefix": "bad", "version": "1.0", "sdkVersion": "26.4.0.0" }, "badType": {} })qnd";
}

QNL_EXPORT int libInit()
{
    qnlTrace("init");
#ifdef QNL_INIT_THROWS
    throw std::runtime_error("libInit failed");
#else
    return QNL_INIT_RESULT;
#endif
}

QNL_EXPORT int libFree()
{
    qnlTrace("free");
    return 0;
}
