#pragma once

// The harnesses, one per file reader. Each feeds one input to its reader
// through the reader's public entry, on fresh state, and checks what must
// hold whatever the bytes: the reader returns (no crash, no sanitizer
// report), a failure is reported as one, and nothing lands outside the
// folder it was given. A broken invariant aborts. The return value is
// libFuzzer's: always 0.
//
// The libFuzzer programs call one harness each; the replay test runs every
// harness over its corpus folder (fuzz/corpus/<name>/).

#include <cstddef>
#include <cstdint>
#include <span>

namespace quelt_fuzz {

// Node-definition documents, parsed into a fresh scene.
namespace qnd { int fuzzOne(uint8_t const* data, size_t size); }
// Zip archives extracted into a fresh folder, as plain archives and as scene archives.
namespace zip { int fuzzOne(uint8_t const* data, size_t size); }
// Typed binary and text values read from a file; the first byte and the
// recipe after it choose the format and the reads (see harness_values.cpp).
namespace values { int fuzzOne(uint8_t const* data, size_t size); }
// Compressed blocks and zlib streams unpacked from memory.
namespace blocks { int fuzzOne(uint8_t const* data, size_t size); }
// qsa scene text read from a file into a fresh scene.
namespace qsa { int fuzzOne(uint8_t const* data, size_t size); }
// qsx command streams read from a file into a fresh scene; the bytes are
// what follows the id, which the harness writes first.
namespace qsx { int fuzzOne(uint8_t const* data, size_t size); }
// qsz scene archives read through the scene's read into a fresh scene.
namespace qsz { int fuzzOne(uint8_t const* data, size_t size); }
// qsi render-state headers.
namespace qsi { int fuzzOne(uint8_t const* data, size_t size); }
// Image files read as textures, environments and height maps; the first
// byte chooses the extension (see harness_image.cpp).
namespace image { int fuzzOne(uint8_t const* data, size_t size); }
// Node-library files: their record and "libInfo" header, then their load
// into a fresh scene.
namespace libinfo { int fuzzOne(uint8_t const* data, size_t size); }
// Colour configuration files named by a fresh scene and applied there.
namespace colour { int fuzzOne(uint8_t const* data, size_t size); }
// The developer render counter's file.
namespace devswitch { int fuzzOne(uint8_t const* data, size_t size); }
// SVG icons rasterised; the first byte chooses the bitmap (see harness_svg.cpp).
namespace svg { int fuzzOne(uint8_t const* data, size_t size); }
// Optical data of the complex-IOR node: n and k tables and XML
// optical-material documents, both loaders over one text.
namespace ior { int fuzzOne(uint8_t const* data, size_t size); }
// SPD texts of the spd node: (wavelength, value) lines and "wl" unit headers.
namespace spd { int fuzzOne(uint8_t const* data, size_t size); }
// Photometric profiles: IES LM-63 files and EULUMDAT files, each read from
// its bytes and built into the light's profile table.
namespace ies { int fuzzOne(uint8_t const* data, size_t size); }
namespace ldt { int fuzzOne(uint8_t const* data, size_t size); }
// usda text read into a fresh USD layer, every spec and field walked.
namespace usda { int fuzzOne(uint8_t const* data, size_t size); }
// Binary (crate) layers read from memory into a fresh USD layer, every value read.
namespace usdc { int fuzzOne(uint8_t const* data, size_t size); }
// usdz package bytes opened as a layer and composed into its layer stack,
// every layer walked.
namespace usdz { int fuzzOne(uint8_t const* data, size_t size); }
// Up to four text layers (cut at "----" lines) composed as a stage from the
// first, every prim, property, value and target walked.
namespace usd_stage { int fuzzOne(uint8_t const* data, size_t size); }
// usda text opened as a stage and every prim read through the geometry,
// light, shading and render schemas.
namespace usd_schemas { int fuzzOne(uint8_t const* data, size_t size); }
// Scene text embedded in the prims of a usda stage, picked by kind in both
// import modes and substituted as pre-processing text.
namespace usd_qsa { int fuzzOne(uint8_t const* data, size_t size); }
// The UsdLux light readers of the importer over the lights of a usda stage.
namespace usd_lights { int fuzzOne(uint8_t const* data, size_t size); }
// Mesh prims of a usda stage read into mesh nodes by the USD mesh reader.
namespace usd_mesh { int fuzzOne(uint8_t const* data, size_t size); }
// usda stages read as a scene through the scene's read and the USD importer.
namespace usd_import { int fuzzOne(uint8_t const* data, size_t size); }
// Camera, analytic shape and dome light prims of a usda stage read by their
// importer readers, then the scene's default camera.
namespace usd_shapes { int fuzzOne(uint8_t const* data, size_t size); }
// A usda stage walked into nodes by the USD importer's prim walk.
namespace usd_walk { int fuzzOne(uint8_t const* data, size_t size); }
// The "kx:" spectral tables of a usda stage's prims, read and built into
// spectral material nodes.
namespace usd_spectral { int fuzzOne(uint8_t const* data, size_t size); }
// Every material prim of a usda stage translated by the USD material reader,
// in both import modes.
namespace usd_materials { int fuzzOne(uint8_t const* data, size_t size); }
// Model files imported through Assimp; the first byte chooses the extension
// and the merge flag (see harness_model.cpp).
namespace model { int fuzzOne(uint8_t const* data, size_t size); }

struct Harness {
    char const* name; // also the corpus and dictionary name
    int (*fuzzOne)(uint8_t const* data, size_t size);
};

std::span<Harness const> harnesses();

} // namespace quelt_fuzz
