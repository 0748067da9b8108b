#pragma once

// The binary ("crate") layer format, read into a layer. The file is mapped
// read-only; its structure (tokens, paths, specs and their fields) is
// decoded and checked when it opens, each value when it is first read and
// then kept. A structural fault fails the read with an error
// "<file>: <section> at byte <offset>: <what>" and the layer keeps what it
// had; a value that cannot be decoded fails that one read with an error
// naming the layer, path and field, and the rest stays readable.
//
// Versions 0.0.1 to 0.10.x are read; 0.11 to 0.13 too when the file uses no
// value type those versions added beyond layer relocates.

#include "usd/sdk/sdf/sdf_decode_budget.h"

#include <cstddef>
#include <memory>
#include <string>

namespace tq::usd {

class SdfLayer;

struct SdfUsdcReadOptions {
    // What the layer may decode; when null, the budget of the thread's
    // SdfDecodeBudgetScope (a stage's), else a fresh one of
    // kSdfDefaultDecodeBudget bytes.
    std::shared_ptr<SdfDecodeBudget> budget;
};

class SdfUsdcFileFormat {
public:
    // Is it a regular file that begins with the crate identifier "PXR-USDC"?
    static bool CanRead(std::string const& filePath);
    static bool Read(SdfLayer* layer, std::string const& resolvedPath, SdfUsdcReadOptions const& options = {});
    // Reads a crate held in memory (a package entry, say); owner keeps the
    // bytes alive as long as the layer's values may be read. name names the
    // layer in errors.
    static bool ReadFromMemory(SdfLayer* layer, std::shared_ptr<void const> owner, char const* data, std::size_t size,
                               std::string const& name, SdfUsdcReadOptions const& options = {});
};

} // namespace tq::usd
