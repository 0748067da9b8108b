#pragma once

// The structure of a binary ("crate") layer: bootstrap, table of contents
// and the six structural sections (tokens, strings, fields, field sets, the
// path tree and specs), decoded and checked whole when the file opens.
// Values stay in the file until CrateValues decodes them. Internal to the
// usdc file format; every fault throws CrateError.

#include "usd/sdk/formats/usdc/crate_bytes.h"
#include "usd/sdk/sdf/sdf_decode_budget.h"
#include "usd/sdk/sdf/sdf_path.h"
#include "usd/sdk/tf/tf_token.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tq::usd::crate {

inline constexpr std::size_t kBootstrapSize = 88;
inline constexpr char kIdent[] = "PXR-USDC";
inline constexpr std::size_t kMaxSections = 64;
// Caps of the structural tables, far above any real layer.
inline constexpr std::uint64_t kMaxTableEntries = std::uint64_t(1) << 28;
inline constexpr std::uint64_t kMaxTokenBytes = std::uint64_t(256) << 20;
inline constexpr std::uint32_t kInvalidIndex = 0xFFFFFFFFu;

struct Version {
    std::uint8_t major = 0, minor = 0, patch = 0;
    constexpr std::uint32_t packed() const noexcept { return (major << 16) | (minor << 8) | patch; }
    constexpr bool atLeast(std::uint8_t mj, std::uint8_t mn, std::uint8_t pt = 0) const noexcept
    {
        return packed() >= static_cast<std::uint32_t>((mj << 16) | (mn << 8) | pt);
    }
    std::string text() const
    {
        return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    }
};

struct Section {
    std::string name;
    std::uint64_t start = 0;
    std::uint64_t size = 0;
};

// A field's value as the file stores it (see CrateValues).
struct ValueRep {
    std::uint64_t bits = 0;
    static constexpr std::uint64_t kArrayBit = std::uint64_t(1) << 63;
    static constexpr std::uint64_t kInlinedBit = std::uint64_t(1) << 62;
    static constexpr std::uint64_t kCompressedBit = std::uint64_t(1) << 61;
    static constexpr std::uint64_t kPayloadMask = (std::uint64_t(1) << 48) - 1;
    bool isArray() const noexcept { return bits & kArrayBit; }
    bool isInlined() const noexcept { return bits & kInlinedBit; }
    bool isCompressed() const noexcept { return bits & kCompressedBit; }
    unsigned type() const noexcept { return static_cast<unsigned>((bits >> 48) & 0xFF); }
    std::uint64_t payload() const noexcept { return bits & kPayloadMask; }
    bool unusedBitsSet() const noexcept { return (bits >> 56) & 0x1F; }
};

struct Field {
    std::uint32_t token = 0;
    ValueRep rep;
};

struct Spec {
    std::uint32_t path = 0;
    std::uint32_t fieldSet = 0;
    std::uint32_t type = 0;
};

class CrateFile {
public:
    // The newest version this reader knows in full, and the newest it reads
    // when a file uses nothing that version added beyond it.
    static constexpr Version kFullVersion{0, 10, 0};
    static constexpr Version kNewestVersion{0, 13, 0};
    static constexpr Version kOldestVersion{0, 0, 1};

    // Reads and checks the structure; throws CrateError. An unsupported
    // version throws with where == "version". Every table is charged to the
    // budget before it is allocated.
    CrateFile(CrateBytes bytes, SdfDecodeBudget& budget);

    CrateBytes const& bytes() const noexcept { return bytes_; }
    Version version() const noexcept { return version_; }
    std::vector<Section> const& sections() const noexcept { return sections_; }
    std::vector<TfToken> const& tokens() const noexcept { return tokens_; }
    std::vector<std::uint32_t> const& strings() const noexcept { return strings_; }
    std::vector<Field> const& fields() const noexcept { return fields_; }
    std::vector<std::uint32_t> const& fieldSets() const noexcept { return fieldSets_; }
    std::vector<SdfPath> const& paths() const noexcept { return paths_; }
    std::vector<Spec> const& specs() const noexcept { return specs_; }
    // The properties whose names no path holds, as "</prim>.name", with their
    // specs left out of specs().
    std::vector<std::string> const& skippedProperties() const noexcept { return skippedProperties_; }
    // Where the first structural section starts: values lie before it.
    std::uint64_t valueEnd() const noexcept { return valueEnd_; }
    SdfDecodeBudget& budget() const noexcept { return budget_; }
    // Takes bytes from the budget before they are allocated; throws when it is spent.
    void charge(std::uint64_t bytes, char const* where, std::uint64_t offset) const;

    // Checked table look-ups; `where` names the field being decoded.
    TfToken const& token(std::uint32_t index, char const* where, std::uint64_t offset) const;
    std::string const& string(std::uint32_t index, char const* where, std::uint64_t offset) const;
    SdfPath const& path(std::uint32_t index, char const* where, std::uint64_t offset) const;

    // A compressed-integer record of n 32-bit values at the cursor: u64 size,
    // then the compressed bytes. Checks every size before allocating.
    std::vector<std::uint32_t> readCompressedInts(Cursor& in, std::uint64_t n, char const* what);

private:
    void readBootstrap();
    void readToc();
    Section const& section(char const* name) const;
    void readTokens();
    void readStrings();
    void readFields();
    void readFieldSets();
    void readPaths();
    void readSpecs();
    void checkNewerVersionTypes() const;
    // The plain layouts of versions before 0.4 (crate_legacy.cpp).
    bool legacyLayout() const noexcept;
    std::uint64_t legacyPadding() const noexcept;
    void readLegacyTokens(Cursor& in);
    void readLegacyFields(Cursor& in);
    void readLegacyFieldSets(Cursor& in);
    void readLegacyPaths(Cursor& in);
    void readLegacySpecs(Cursor& in, std::uint64_t count, std::vector<std::uint32_t>& paths,
                         std::vector<std::uint32_t>& sets, std::vector<std::uint32_t>& types);

    CrateBytes bytes_;
    Version version_;
    std::uint64_t tocOffset_ = 0;
    std::uint64_t valueEnd_ = 0;
    SdfDecodeBudget& budget_;
    std::vector<Section> sections_;
    std::vector<TfToken> tokens_;
    std::vector<std::uint32_t> strings_;
    std::vector<Field> fields_;
    std::vector<std::uint32_t> fieldSets_;
    std::vector<SdfPath> paths_;
    std::map<std::uint32_t, std::string> skippedPaths_;
    std::vector<Spec> specs_;
    std::vector<std::string> skippedProperties_;
};

// Opens a crate's structure; on failure posts "<name>: <error>" (the
// unsupported-version message for a version fault) and gives null. The file
// keeps the budget alive.
std::shared_ptr<CrateFile const> openCrate(CrateBytes bytes, std::string const& name,
                                           std::shared_ptr<SdfDecodeBudget> budget);

// Rebuilds the path table from the pre-order tree of the PATHS section
// (crate_paths.cpp). Throws CrateError naming PATHS. A prim property whose
// name is no namespaced identifier leaves its slot empty and, when
// `skipped` is given, is entered there by slot with its text.
std::vector<SdfPath> buildPathTable(std::vector<TfToken> const& tokens, std::uint64_t pathCount,
                                    std::vector<std::uint32_t> const& pathIndexes,
                                    std::vector<std::uint32_t> const& elementTokens,
                                    std::vector<std::uint32_t> const& jumps, std::uint64_t offset,
                                    std::map<std::uint32_t, std::string>* skipped = nullptr);

} // namespace tq::usd::crate
