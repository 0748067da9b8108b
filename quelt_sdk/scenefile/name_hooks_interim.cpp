// Stand-in for the scene-file name hooks, which the binary command-stream
// blocks define with the rest of that family. They keep every name as written,
// which is all the hooks do; this file goes when that family is in.

#include "quelt_sdk/scenefile/qsa_reader.h"

namespace tq::quelt_sdk::impl {

String updateInputName(String, String name)
{
    return name;
}

String updateOutputName(String, String name)
{
    return name;
}

} // namespace tq::quelt_sdk::impl
