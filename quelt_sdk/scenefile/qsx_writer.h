#pragma once

// The qsx writer: a scene as a qsx command stream. After the id and a fresh
// file block, every node of the scene's node list, in list order, gets a
// create command followed by the commands of its inputs in the node's own
// input order: an assign command with the value payload when the value is to
// be written, the commands of the input's elements or members depth first,
// and a connect command when it is fed by an output. The layouts of the id
// and the blocks belong to qsx_blocks.h; what follows an assign block is
// written here, and the qsx reader reads it back from there, byte for byte.
//
// Nodes of the internal types "defaultUVs", "namedUV" and "impactInfo" (and
// of types derived from them) are scene plumbing that the scene rebuilds for
// itself: they are not written, and neither are connections from them. A
// reference to such a node is kept as its name.
//
// With writeDefaults false an input whose value equals its default gets no
// assign command (its connection is still written). Arrays and objects always
// get one, without payload; their elements and members follow as commands of
// their own.
//
// Every write is checked: the first failure stops the stream and the result
// is false. What was written stays in the file, which is then left open for
// the caller. Writing takes no lock; the scene and its nodes must not change
// while it runs.

#include "core/io/tq_file.h"
#include "core/text/tq_string.h"
#include "quelt_sdk/interfaces/fwd.h"

namespace tq::quelt_sdk {

class SceneProgress;

namespace impl {

// Writes the scene into a file opened for writing (File::Mode::Write) in the
// binary format and closes it. True when the whole stream was written and the
// close succeeded. The scene must be the library's own scene object. With a
// progress object, onProgress receives an empty text and the fraction of
// nodes done: at every tenth of the node list (at every node for fewer than
// ten) and 1.0 at the end.
bool writeQsx(interfaces::IScene const* scene, File file, bool writeDefaults, SceneProgress* progress);

// Saves the scene as a qsx file at path. The stream goes to a new file beside
// the target, which replaces the target only once it is complete, keeping
// the target's permissions; after a failure the previous file is as it was.
// False, logged, when the file cannot be made, written or put in place.
bool saveQsx(interfaces::IScene const* scene, String path, bool writeDefaults, SceneProgress* progress);

// The steps of the stream, each true when everything it wrote was written.
class QsxWriter {
public:
    static bool writeScene(interfaces::IScene const* scene, File file, bool writeDefaults, SceneProgress* progress);
    // The node's create command, then the commands of each of its inputs.
    static bool writeNode(File file, interfaces::INode const* node, bool writeDefaults);
    // The commands of one input and of everything below it.
    static bool writeInput(File file, interfaces::IInput const* input, bool writeDefaults);
};


} // namespace impl

} // namespace tq::quelt_sdk
