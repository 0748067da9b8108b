#pragma once

// A minimal writer of binary ("crate") layers for the tests and the read
// benchmark, written from the format description independently of the
// reader: prims with attributes of int, float, vec3f and token values,
// scalars and arrays, int and float arrays compressed or not (floats in the
// integral or the lookup-table form), under any version number. build()
// lays the values out and gives the structural tables, which a test may
// corrupt before write() encodes them.

#include <cstdint>
#include <functional>
#include <utility>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace tq::usd::test {

class CrateWriter {
public:
    enum class FloatCompression { None, Integral, LookupTable };
    struct Vec3 {
        float x, y, z;
    };
    using Value = std::variant<int, float, Vec3, std::string /* token */, std::vector<int>, std::vector<float>,
                               std::vector<Vec3>, std::vector<std::string> /* tokens */>;

    struct Tables {
        std::vector<std::string> tokens;
        std::vector<std::uint32_t> strings;
        std::vector<std::uint32_t> fieldTokens;
        std::vector<std::uint64_t> fieldReps;
        std::vector<std::uint32_t> fieldSets;
        std::uint64_t pathCount = 0;
        std::vector<std::uint32_t> pathIndexes;
        std::vector<std::int32_t> elementTokens;
        std::vector<std::int32_t> jumps;
        std::vector<std::uint32_t> specPaths, specFieldSets, specTypes;
    };

    // Composition metadata, for the one layer that checks their layouts
    // against the fixture tool (an empty prim path is the empty path).
    struct Arc {
        std::string assetPath, primPath;
        double offset = 0.0, scale = 1.0;
    };
    struct PrimMetadata {
        std::vector<Arc> prependedReferences;
        std::vector<Arc> payloads; // an explicit list
        std::vector<std::pair<std::string, std::string>> variantSelections;
        std::string documentation;
        // customData = {string author; int count; dictionary nested = {int depth}}
        std::string author;
        int count = 0, depth = 0;
    };
    struct LayerMetadata {
        std::string defaultPrim, documentation;
        std::vector<std::string> subLayers;
        std::vector<std::pair<double, double>> subLayerOffsets;
    };

    explicit CrateWriter(std::uint8_t minor = 8, std::uint8_t patch = 0) : minor_(minor), patch_(patch) {}

    // A prim (its parents are made as needed, typeless).
    void addPrim(std::string const& path, std::string const& typeName = {});
    // An attribute of a prim added before; typeName as in text layers ("int[]").
    void addAttribute(std::string const& primPath, std::string const& name, std::string const& typeName, Value value);
    void setPrimMetadata(std::string const& primPath, PrimMetadata m) { prims_.at(primPath).metadata = std::move(m); }
    void setLayerMetadata(LayerMetadata m) { layerMetadata_ = std::move(m); }
    void setCompressInts(bool on) { compressInts_ = on; }
    void setFloatCompression(FloatCompression c) { floatCompression_ = c; }

    Tables build();
    std::string write(Tables const& tables) const;
    std::string write() { return write(build()); }

    // The sections of versions before 0.4, appended to out through section.
    void writeLegacySections(Tables const& t, std::string const& rawTokens, std::string& out,
                             std::function<void(char const*, std::string const&)> const& section) const;

    // Where each array value (its count) was written, by "<prim>.<attr>".
    std::map<std::string, std::uint64_t> const& arrayOffsets() const { return arrayOffsets_; }

private:
    struct Attribute {
        std::string name, typeName;
        Value value;
    };
    struct Prim {
        std::string path, name, typeName;
        std::vector<std::string> children;
        std::vector<Attribute> attributes;
        PrimMetadata metadata;
    };

    std::uint32_t token(std::string const& text);
    std::uint32_t string(std::string const& text);
    std::uint32_t pathSlot(std::string const& path);
    std::uint64_t arcListOpRep(std::vector<Arc> const& arcs, bool references);
    std::uint64_t customDataRep(PrimMetadata const& m);
    void primMetadataFields(PrimMetadata const& m, std::function<void(std::string const&, std::uint64_t)> const& field);
    std::uint64_t rep(Value const& v, std::string const& key);
    std::uint64_t tokenVectorRep(std::vector<std::string> const& names);
    void encodeTree(std::string const& path, Tables& t, bool hasSibling);

    std::uint8_t minor_, patch_;
    bool compressInts_ = true;
    FloatCompression floatCompression_ = FloatCompression::None;
    std::map<std::string, Prim> prims_;
    std::vector<std::string> rootChildren_;
    std::map<std::string, std::uint32_t> tokenIndex_;
    std::vector<std::string> tokens_;
    std::string values_;
    std::map<std::string, std::uint64_t> arrayOffsets_;
    std::vector<std::uint32_t> specOf_; // path slot of each spec, filled by the tree walk
    std::map<std::string, std::uint32_t> slotOf_;
    std::map<std::string, std::uint32_t> stringIndex_;
    std::vector<std::uint32_t> strings_;
    bool emptyPathSlot_ = false;
    LayerMetadata layerMetadata_;
};

// The writer's files the fixture tool opened once (tests/data/usd/crate/
// NOTE.md), by name: a version 0.8.0 layer with compressed ints and
// lookup-table floats, a 0.5.0 one with nothing compressed, a 0.7.0 one with
// integral floats, and a 0.8.0 one of composition and layer metadata
// (references, payloads, variant selections, custom data, sublayers).
std::vector<std::pair<std::string, std::function<std::string()>>> oracleWriterFiles();

// The integer coding and block compression as a writer makes them, shared
// with the tests of the decoders.
std::string encodeInts32(std::vector<std::int32_t> const& values);
std::string encodeInts64(std::vector<std::int64_t> const& values);
// The chunk-count byte 0 and one LZ4 block.
std::string fastCompress(std::string const& raw);

} // namespace tq::usd::test
