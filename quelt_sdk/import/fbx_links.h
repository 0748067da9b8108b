#pragma once

// The parent links of an FBX file's objects, as Assimp's FBX reader takes
// them: the ids of the "Model" objects and the "C" records of the
// "Connections" section, read from a binary or a text file without reading
// anything else of it. The hierarchy check walks them before Assimp does.
// The camera attributes (and the file's template for them) are read as
// well, for the projection and the aperture Assimp's reader does not hand
// on.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace tq::quelt_sdk {

// Assimp's FBX parser recurses once for each level of scopes (text) or
// records (binary) without a limit; real files nest a dozen. The readers
// stop counting past this.
inline constexpr std::uint64_t maxFbxScopeNesting = 1024;

// One connection: the object below and the one above (0 for the root).
struct FbxLink {
    std::uint64_t child = 0;
    std::uint64_t parent = 0;
};

// A binary record whose property bytes reach past the room its parent
// leaves it: Assimp's tokenizer adds that 64-bit length to a pointer before
// it compares, and a length near 2^64 wraps below the record and fails an
// assertion that ends the process.
struct FbxOverlongRecord {
    std::uint64_t at = 0;            // its offset in the file
    std::uint64_t propertyBytes = 0; // the length it states
    std::string name;
};

struct FbxLinks {
    bool read = false;                 // an FBX file whose sections could be taken apart
    std::vector<std::uint64_t> models; // ids of the objects of the "Model" kind, in file order
    // The connections Assimp's converter follows from parent to child: all
    // but property-to-property ones and those to a named property.
    std::vector<FbxLink> links;
    // How deep the scopes of a text file, or the records of a binary one,
    // nest as far as Assimp's parser reads them: it recurses once a level.
    std::uint64_t nesting = 0;
    std::optional<FbxOverlongRecord> overlong = std::nullopt;
    // The largest count a text array states ("*N" before its values), read
    // as Assimp's parser reads it: it reserves that many values before it
    // reads one.
    std::uint64_t largestTextArray = 0;
};

// What a file says of its cameras that Assimp's reader does not hand on.
struct FbxCameraFacts {
    // The orthographic ones: by the name of their model (the name Assimp
    // gives the camera), the width of the view in the file's units
    // ("OrthoZoom", as exporters write it).
    std::unordered_map<std::string, double> orthographic;
    // The camera the file was saved looking through ("DefaultCamera" of its
    // global settings): a model's name, or one of the modeller's own views
    // ("Producer Perspective"); empty when the file names none.
    std::string defaultCamera;
    // How each camera's FieldOfView is meant, by the name of its model:
    // "ApertureMode" (1 horizontal, 2 vertical, as Maya and MotionBuilder
    // write it; -1 when neither the camera nor the file's camera template
    // gives one) and the film's width over its height (0 when not given).
    struct Aperture {
        int mode = -1;
        double filmAspect = 0.0;
    };
    std::unordered_map<std::string, Aperture> apertures;
};

// Reads the file at path when it is an FBX file: binary by its "Kaydara FBX
// Binary" header (whatever its name), text by its ".fbx" extension or an
// "fbx" near its start (as Assimp takes it). A file too damaged to take apart
// comes back unread: Assimp's reader refuses it with a reason of its own.
// With cameras given, what the file says of its cameras goes there (a text
// file's projection aside).
FbxLinks readFbxLinks(std::string const& path, FbxCameraFacts* cameras = nullptr);

} // namespace tq::quelt_sdk
