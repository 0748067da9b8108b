#pragma once

// The qsx binary scene command stream: its three id bytes, the file block and
// the command blocks that rebuild a scene (create a node, assign a value to an
// input, connect an input to an output, remove a node), and the two name hooks
// every scene reader passes file names through.
//
// A stream is: 'Q' 'S' 'X', the file block, then command blocks up to the end
// of the file; there is no command count and no end marker. Each command block
// starts with a u32 code; the blocks here write that code but read only what
// follows it, because the command loop has to read the code to know which
// block comes next. The value of an assign command follows its block and is
// not part of it.
//
// Every field goes through a tq::File opened with the binary format, so
// numbers are little-endian and a text is a u64 byte count and its bytes. A
// failed field is logged under its label ("create.name", "file.reserved") and
// stops the operation; fields already handled keep what they got.

#include "core/io/tq_file.h"
#include "core/text/tq_string.h"
#include "quelt_sdk/interfaces/attrtype.h"
#include "quelt_sdk/interfaces/fwd.h"
#include "quelt_sdk/scenefile/name_hooks.h"

#include <cstdint>

namespace tq::quelt_sdk::impl {

// The command codes, as stored.
enum class QsxCommand : std::uint32_t {
    CreateNode = 1,
    Assign = 2,
    Connect = 3,
    RemoveNode = 4,
    NoOperation = 255,
};

// Lengths of the reserved runs of 0xFF bytes, which carry no count.
inline constexpr std::uint64_t qsxFileReservedBytes = 256;
inline constexpr std::uint64_t qsxCommandReservedBytes = 32;

// The strftime pattern of file.time (a 24-character text such as
// 2026-04-24T09:30:00+0200).
inline constexpr char const* qsxTimeFormat = "%FT%T%z";

// The three id bytes 'Q', 'S', 'X'. A native scene file is a qsx stream when
// read() succeeds on its first bytes and qsa text otherwise, whatever its
// extension says. Bytes that can be read but differ fail silently; only a file
// too short to hold them logs.
struct QsxFileID {
    bool write(File file) const;
    bool read(File file);
};

// The header after the id: the format version and the time of writing, then a
// reserved run of 256 bytes. Nothing here checks the version or the reserved
// bytes; the scene read says when a file's version is newer than this build's.
struct QsxFileBlock {
    // The current format version and the local time now.
    QsxFileBlock();

    bool write(File file) const;
    bool read(File file);

    unsigned long long version;
    String time;
};

// Code 1: type name, node name, reserved run of 32. A type of t bytes and a
// name of m bytes take 52 + t + m bytes, the code included.
struct QsxCreateNodeBlock {
    QsxCreateNodeBlock() = default;
    // The node's type and its id (the unique name); two empty texts for none.
    explicit QsxCreateNodeBlock(interfaces::INode const* node);

    bool write(File file) const;
    bool read(File file);

    String type;
    String name;
};

// Code 2: the value's type as u32, the input path, reserved run of 32; the
// value follows. The path of an element of a Node array ends in "[*]" instead
// of its index, which makes a reader append a new element.
struct QsxAssignBlock {
    QsxAssignBlock() = default;
    // The input's type and path; Null and an empty path for none.
    explicit QsxAssignBlock(interfaces::IInput const* input);

    bool write(File file) const;
    bool read(File file);

    // As read: a code past the table is kept as it is for the reader to refuse.
    AttrType type = AttrType::Null;
    String path;
};

// Code 3: input path, output path (empty when not connected), reserved run of 32.
struct QsxConnectBlock {
    QsxConnectBlock() = default;
    // The input's path and the path of the output it is connected to.
    explicit QsxConnectBlock(interfaces::IInput const* input);

    bool write(File file) const;
    bool read(File file);

    String input;
    String output;
};

// Code 4: node name, reserved run of 32. Nothing in the system writes it, but
// every reader accepts it, so the block only reads.
struct QsxRemoveNodeBlock {
    QsxRemoveNodeBlock() = default;
    // The node's id; the empty text for none.
    explicit QsxRemoveNodeBlock(interfaces::INode const* node);

    bool read(File file);

    String name;
};

} // namespace tq::quelt_sdk::impl
