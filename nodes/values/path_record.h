#pragma once

// The node data of the "path" node type: the records of its three text
// inputs and four outputs. Node types that read a file (the reference node
// among them) begin their own record with it, so that one binding and one
// snapshot serve the path part of every one of them.
//
// Inside tq::nodes this `Path` hides the core's tq::Path: code there that
// wants the file-system path writes tq::Path.

#include "core/text/tq_string.h"
#include "quelt_sdk/interfaces/fwd.h"
#include "quelt_sdk/model/node_records.h"

namespace tq::nodes {

struct Path {
    quelt_sdk::InputInfo<String> dir{String("dir")};
    quelt_sdk::InputInfo<String> file{String("file")};
    quelt_sdk::InputInfo<String> ext{String("ext")};
    quelt_sdk::OutputInfo outDir{String("outDir")};
    quelt_sdk::OutputInfo outFile{String("outFile")};
    quelt_sdk::OutputInfo outExt{String("outExt")};
    quelt_sdk::OutputInfo outPath{String("outPath")};
};

// Binds "dir", "file" and "ext" (String each), then the four outputs, in
// that order, stopping at the first that fails.
bool bindPath(quelt_sdk::interfaces::INode* node, Path& path);
// Snapshots "dir", "file" and "ext".
bool prepPath(Path& path);
// Answers whichever of the four outputs the context asks for with the
// effective texts; false for any other output or without `out`.
bool answerPath(Path const& path, quelt_sdk::EvalCtx* ctx, void* out);

} // namespace tq::nodes
