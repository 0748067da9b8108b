/*
 * Reads a whole text file for the spectral nodes, refusing paths that are not regular files.
 */
#include "nodes/spectral/spectral_outputs.h"

#include "core/io/tq_file.h"

namespace tq::nodes {

bool readTextFile(Path const& path, String& text)
{
    if (!path.isFile())
        return false;
    File file;
    if (!file.open(path.canonical(), File::Mode::Read, File::Format::Text))
        return false;
    // The status is checked after reading, so `text` may already be overwritten when this returns
    // false.
    text = file.read();
    return file.ok();
}

} // namespace tq::nodes
