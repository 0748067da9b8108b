// The qsx id, file block and command blocks, field by field under their labels.

#include "quelt_sdk/scenefile/qsx_blocks.h"

#include "core/containers/tq_vector.h"
#include "core/system/tq_logging.h"
#include "core/system/tq_time.h"
#include "quelt_sdk/interfaces/attr.h"
#include "quelt_sdk/interfaces/node.h"
#include "quelt_sdk/scene/file_version.h"

namespace tq::quelt_sdk::impl {

namespace {

// One field each: the value through the file's own binary encoding, logged
// under the label when it fails.
template <class T>
bool writeField(File& file, T const& value, char const* label)
{
    if (file.write(value))
        return true;
    logError("Failed to write value: %s (file offset %llu).", label, file.pos());
    return false;
}

template <class T>
bool readField(File& file, T& value, char const* label)
{
    if (file.read(value))
        return true;
    logError("Failed to read value: %s (pos: %llu, err: %s).", label, file.pos(), file.error().buf());
    return false;
}

// Both runs are made once, on first use: every block of a stream writes one.
ds::Vector<unsigned char> const& fileRun()
{
    static ds::Vector<unsigned char> const s_run(qsxFileReservedBytes, true, 0xFF);
    return s_run;
}

ds::Vector<unsigned char> const& commandRun()
{
    static ds::Vector<unsigned char> const s_run(qsxCommandReservedBytes, true, 0xFF);
    return s_run;
}

bool writeReserved(File& file, ds::Vector<unsigned char> const& run, char const* label)
{
    if (file.write(run, Compression::None))
        return true;
    logError("Failed to write buffer: %s (file offset %llu).", label, file.pos());
    return false;
}

// The run is consumed, never looked at: its bytes are free for later use.
bool readReserved(File& file, std::uint64_t n, char const* label)
{
    ds::Vector<unsigned char> run(n);
    if (file.read(run, Compression::None))
        return true;
    logError("Failed to read buffer: %s (pos: %llu, err: %s).", label, file.pos(), file.error().buf());
    return false;
}

bool writeCode(File& file, QsxCommand code, char const* label)
{
    return writeField(file, static_cast<unsigned int>(code), label);
}

} // namespace

// ---- Id --------------------------------------------------------------------------

bool QsxFileID::write(File file) const
{
    return writeField(file, static_cast<unsigned char>('Q'), "'Q' id") &&
           writeField(file, static_cast<unsigned char>('S'), "'S' id") &&
           writeField(file, static_cast<unsigned char>('X'), "'X' id");
}

bool QsxFileID::read(File file)
{
    // All three bytes are read before any is judged, so a short file reports
    // the byte it lacks whatever the bytes before it hold.
    unsigned char q = 0;
    unsigned char s = 0;
    unsigned char x = 0;
    if (!readField(file, q, "'Q' id") || !readField(file, s, "'S' id") || !readField(file, x, "'X' id"))
        return false;
    return q == 'Q' && s == 'S' && x == 'X';
}

// ---- File block ------------------------------------------------------------------

QsxFileBlock::QsxFileBlock() : version(QSX_FILE_VERSION_CURRENT), time(sys::Time::strftime(qsxTimeFormat, true)) {}

bool QsxFileBlock::write(File file) const
{
    return writeField(file, version, "file.version") && writeField(file, time, "file.time") &&
           writeReserved(file, fileRun(), "file.reserved");
}

bool QsxFileBlock::read(File file)
{
    return readField(file, version, "file.version") && readField(file, time, "file.time") &&
           readReserved(file, qsxFileReservedBytes, "file.reserved");
}

// ---- Create node -----------------------------------------------------------------

QsxCreateNodeBlock::QsxCreateNodeBlock(interfaces::INode const* node)
{
    if (node) {
        type = node->type();
        name = node->id();
    }
}

bool QsxCreateNodeBlock::write(File file) const
{
    return writeCode(file, QsxCommand::CreateNode, "create.command") && writeField(file, type, "create.type") &&
           writeField(file, name, "create.name") &&
           writeReserved(file, commandRun(), "create.reserved");
}

bool QsxCreateNodeBlock::read(File file)
{
    return readField(file, type, "create.type") && readField(file, name, "create.name") &&
           readReserved(file, qsxCommandReservedBytes, "create.reserved");
}

// ---- Assign ----------------------------------------------------------------------

QsxAssignBlock::QsxAssignBlock(interfaces::IInput const* input)
{
    if (!input)
        return;
    type = input->type();
    path = input->path();
    // A reader appends an element for "[*]": the elements of a Node array are
    // rebuilt in stream order instead of by their old numbers.
    if (input->isArrayElement(AttrType::Node))
        path = path.toLast('[', true) + "*]";
}

bool QsxAssignBlock::write(File file) const
{
    return writeCode(file, QsxCommand::Assign, "assign.command") &&
           writeField(file, static_cast<unsigned int>(type), "assign.type") &&
           writeField(file, path, "assign.path") &&
           writeReserved(file, commandRun(), "assign.reserved");
}

bool QsxAssignBlock::read(File file)
{
    unsigned int code = 0;
    if (!readField(file, code, "assign.type"))
        return false;
    type = static_cast<AttrType>(code);
    return readField(file, path, "assign.path") && readReserved(file, qsxCommandReservedBytes, "assign.reserved");
}

// ---- Connect ---------------------------------------------------------------------

QsxConnectBlock::QsxConnectBlock(interfaces::IInput const* input)
{
    if (!input)
        return;
    this->input = input->path();
    if (interfaces::IOutput const* out = input->output())
        output = out->path();
}

bool QsxConnectBlock::write(File file) const
{
    return writeCode(file, QsxCommand::Connect, "connect.command") && writeField(file, input, "connect.input") &&
           writeField(file, output, "connect.output") &&
           writeReserved(file, commandRun(), "connect.reserved");
}

bool QsxConnectBlock::read(File file)
{
    return readField(file, input, "connect.input") && readField(file, output, "connect.output") &&
           readReserved(file, qsxCommandReservedBytes, "connect.reserved");
}

// ---- Remove node -----------------------------------------------------------------

QsxRemoveNodeBlock::QsxRemoveNodeBlock(interfaces::INode const* node)
{
    if (node)
        name = node->id();
}

bool QsxRemoveNodeBlock::read(File file)
{
    return readField(file, name, "remove.name") && readReserved(file, qsxCommandReservedBytes, "remove.reserved");
}

} // namespace tq::quelt_sdk::impl
