/*
 * Captures a file's state once, joins captured names for warnings, and forwards read progress to
 * the log.
 */
#include "nodes/reference/ref_info.h"

#include "core/system/tq_logprogress.h"

// Initialisers run in declaration order: exists must stay declared before fullPath, and fullPath
// before fileName.
RefInfo::RefInfo(tq::Path const& path)
    : exists(path.isFile()),
      mtime(path.mtime()),
      fullPath(exists ? path.canonical() : path.normalized()),
      fileName(tq::Path::file(fullPath, false, true))
{
}

RefInfo RefInfo::of(tq::String text)
{
    return RefInfo(tq::Path(text, true));
}

tq::String printRefs(tq::ds::Vector<RefInfo> const& chain)
{
    tq::String text;
    for (uint64_t i = 0; i < chain.size(); ++i) {
        // A single entry gets no separator.
        if (i > 0)
            text = text + " -> ";
        text = text + tq::Path::file(chain[i].fullPath, true, true);
    }
    return text;
}

void RefProgress::onProgress(tq::String text, double fraction)
{
    tq::logProgress(fraction, "%s", text.buf());
}
