#pragma once

// Reading a qsx command stream into a scene. The scene's file reading opens
// the file for binary reading, checks the id bytes (QsxFileID) and keeps the
// scene marked as being read, with events and undo off, for the whole call;
// parseQsx reads everything after the id.
//
// Commands run in stream order. Node values and connections may name nodes
// that come later in the stream, so both are collected on the way and applied
// once the stream has ended normally: a stream that fails stops at once and
// applies none of them, while what the earlier commands built stays in the
// scene.
//
// Everything runs on the caller's thread without locks of its own; the scene,
// node and input operations lock what they touch. No state survives a call.
//
// Sources: qsx_reader.cpp (the file block, the command loop, resolution) and
// qsx_values.cpp (assign commands: values, finding or creating inputs along
// their paths, setting them).

#include "core/containers/tq_refcounted.h"
#include "core/containers/tq_vector.h"
#include "core/io/tq_file.h"
#include "core/text/tq_string.h"
#include "quelt_sdk/handles/quelt_scene.h"
#include "quelt_sdk/model/attrdata.h"
#include "quelt_sdk/model/attrpath.h"
#include "quelt_sdk/interfaces/interfaces.h"

namespace tq::quelt_sdk {
class SceneProgress;
} // namespace tq::quelt_sdk

namespace tq::quelt_sdk::impl {

// A node value waiting for the end of the stream: the Node input an assign
// command set, and the name of the node it is to refer to (empty: none).
//
// The record counts the input and the node that owns it. A later remove
// command of the same stream may drop that node from the scene; the counts
// keep both objects alive, and resolution sees that the node has left the
// scene and skips the record instead of touching freed memory.
struct Reference {
    RefersTo<interfaces::IInput> input;
    RefersTo<interfaces::INode> owner;
    String name;
};

// A connection waiting for the end of the stream, as the connect command
// gave it: input path (node name, '.', input names) and output path (node
// name, '.', output name). Nothing is looked up until it is applied.
struct Connection {
    String input;
    String output;
};

// Files of this many bytes or more get a progress report while commands are
// read; smaller files only get the phase texts.
inline constexpr unsigned long long qsxProgressFileBytes = 20000000;

// Reads the file block (its version and time become the scene's, and the
// comments kept from an earlier file are dropped), then the commands. True
// when the whole stream was read and every command succeeded. A null scene,
// or one that is not the library's own, is refused without a message.
bool parseQsx(interfaces::IScene* scene, File file, SceneProgress* progress);

// The command loop and the resolution of references and connections at its end.
bool parseQsxSection(interfaces::IScene* scene, File file, SceneProgress* progress);

// One assign command after its code: the block, the value, the input found
// or created along the path and set. False (the stream stops) for an
// unreadable block or value, a value type outside the table and a node name
// the scene does not hold; a value that cannot be placed costs only itself.
bool parseAssign(File file, interfaces::IScene* scene, ds::Vector<Reference>& references);

// Finds or creates the input the tokens name on the node (the node's own
// name already taken off), creating objects, arrays and elements on the way,
// and sets the value on the last one. Empty when that fails; inputs created
// before the failure stay. The file only serves for positions in messages.
quelt_sdk::Input createInput(File file, quelt_sdk::Node node, AttrData const& value,
                             ds::Vector<PathParser::Token>& tokens);

// The same one level down: the child of parent named by tokens[index].
quelt_sdk::Input createInput(File file, quelt_sdk::Input parent, AttrData const& value,
                             ds::Vector<PathParser::Token> const& tokens, unsigned long long index);

// Sets the value on the input when the input's type takes it (the value
// conversions of connections), through the input's whole-value set.
bool setData(File file, quelt_sdk::Input input, AttrData const& value);

} // namespace tq::quelt_sdk::impl
