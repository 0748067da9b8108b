// The qsx writer: the walk over a scene's nodes, and the commands and value
// payloads of each input.

#include "quelt_sdk/scenefile/qsx_writer.h"

#include "core/io/tq_file_replace.h"
#include "core/containers/tq_vector.h"
#include "core/system/tq_logging.h"
#include "core/text/tq_stringvector.h"
#include "quelt_sdk/handles/scene_progress.h"
#include "quelt_sdk/interfaces/attr.h"
#include "quelt_sdk/interfaces/node.h"
#include "quelt_sdk/scene/scene.h"
#include "quelt_sdk/scenefile/qsx_blocks.h"
#include "quelt_sdk/scenefile/internal_types.h"

#include <algorithm>
#include <cmath>

namespace tq::quelt_sdk::impl {

using interfaces::IInput;
using interfaces::INode;
using interfaces::IOutput;
using interfaces::IScene;

namespace {

// Vector-like and matrix values closer to their default than this in every
// component count as the default: they come out of arithmetic, where exact
// equality would write values nobody changed.
constexpr double kComponentTolerance = 1e-12;

// What the value step of one input did.
enum class Assigned { Skipped, Written, Failed };

bool writeInputTo(File& file, IInput const* input, bool writeDefaults);

// A failed payload field: its label (the input's path and the field's
// suffix), how far the file got and why.
bool payloadFailed(File const& file, IInput const* input, char const* suffix)
{
    logError("Failed to write value for %s (offset: %llu, error: %s).", (input->path() + suffix).buf(), file.pos(),
             file.error().buf());
    return false;
}

// One payload field. The label is made only on failure: the common path
// makes no text.
template <class T>
bool writePayload(File& file, T const& value, IInput const* input, char const* suffix = "")
{
    return file.write(value) || payloadFailed(file, input, suffix);
}

bool writeBufferData(File& file, BufRef const& buffer, IInput const* input)
{
    return file.write(buffer, true) || payloadFailed(file, input, "");
}

template <class T>
bool differs(T const& value, T const& defaultValue)
{
    return value != defaultValue;
}

// A NaN component differs from everything, so it is written rather than
// taken for its default.
template <class V>
    requires(V::componentCount > 1)
bool differs(V const& value, V const& defaultValue)
{
    static_assert(sizeof(V) == V::componentCount * sizeof(double));
    for (std::size_t i = 0; i < V::componentCount; ++i)
        if (!(std::fabs(value[i] - defaultValue[i]) < kComponentTolerance))
            return true;
    return false;
}

// The assign command of an input of a plain kind or text: skipped when the
// value cannot be read or equals the default (unless defaults are written),
// else the block and the value. A value that cannot be read while defaults
// are written leaves its block without payload and fails.
template <class T>
Assigned assignValue(File& file, IInput const* input, bool writeDefaults,
                     bool (IInput::*get)(T&, bool, EvalCtx*) const, bool (IInput::*getDefault)(T&) const)
{
    T value{};
    bool const readable = (input->*get)(value, false, nullptr);
    if (!writeDefaults) {
        if (!readable)
            return Assigned::Skipped;
        // Without a declared default the getter leaves the zero of the kind.
        T defaultValue{};
        (input->*getDefault)(defaultValue);
        if (!differs(value, defaultValue))
            return Assigned::Skipped;
    }
    if (!QsxAssignBlock(input).write(file) || !readable)
        return Assigned::Failed;
    return writePayload(file, value, input) ? Assigned::Written : Assigned::Failed;
}

// A node reference is written as the node's name. An empty element of a node
// array is never assigned: "[*]" would append an element on reading and shift
// every connection that names a later element.
Assigned assignNode(File& file, IInput const* input, bool writeDefaults)
{
    INode* node = nullptr;
    bool const readable = input->getNode(node, false, nullptr);
    if (readable && !node && input->isArrayElement(AttrType::Node))
        return Assigned::Skipped;
    if (!writeDefaults && !(readable && node))
        return Assigned::Skipped;
    if (!QsxAssignBlock(input).write(file) || !readable)
        return Assigned::Failed;
    return writePayload(file, node ? node->id() : String(), input) ? Assigned::Written : Assigned::Failed;
}

// type, count, stride and offset, then the elements packed back to back.
Assigned assignBuffer(File& file, IInput const* input, bool writeDefaults)
{
    BufRef buffer;
    bool const readable = input->getBuffer(buffer, false, nullptr);
    if (!writeDefaults && !(readable && buffer.count > 0))
        return Assigned::Skipped;
    if (!QsxAssignBlock(input).write(file) || !readable)
        return Assigned::Failed;
    // The stream has room for 32 bits of stride and offset; the elements are
    // packed whatever the layout in memory, so only the low bits are kept.
    bool const written =
        writePayload(file, static_cast<unsigned int>(buffer.type), input, ".type") &&
        writePayload(file, static_cast<unsigned long long>(buffer.count), input, ".count") &&
        writePayload(file, static_cast<unsigned int>(buffer.stride), input, ".stride") &&
        writePayload(file, static_cast<unsigned int>(buffer.offset), input, ".offset") &&
        (buffer.count == 0 || !buffer.ptr || writeBufferData(file, buffer, input));
    return written ? Assigned::Written : Assigned::Failed;
}

// Arrays and objects are always assigned, without payload; the children
// follow, each deciding for itself whether it is written.
Assigned assignContainer(File& file, IInput const* input, bool writeDefaults)
{
    if (!QsxAssignBlock(input).write(file))
        return Assigned::Failed;
    for (unsigned long long i = 0; i < input->inputCount(); ++i)
        if (!writeInputTo(file, input->inputAt(i), writeDefaults))
            return Assigned::Failed;
    return Assigned::Written;
}

// An untyped input carries nothing; with defaults written it still gets its
// block, which a reader takes as "nothing to set".
Assigned assignNull(File& file, IInput const* input, bool writeDefaults)
{
    if (!writeDefaults)
        return Assigned::Skipped;
    return QsxAssignBlock(input).write(file) ? Assigned::Written : Assigned::Failed;
}

Assigned assign(File& file, IInput const* input, AttrType type, bool writeDefaults)
{
    switch (type) {
    case AttrType::Null: return assignNull(file, input, writeDefaults);
#define TQ_QSX_ASSIGN(Kind, Type)                                                                             \
    case AttrType::Kind: return assignValue<Type>(file, input, writeDefaults, &IInput::get##Kind, &IInput::defaultVal##Kind);
        TQ_SDK_PLAIN_VALUE_KINDS(TQ_QSX_ASSIGN)
        TQ_SDK_STRING_VALUE_KIND(TQ_QSX_ASSIGN)
#undef TQ_QSX_ASSIGN
    case AttrType::Node: return assignNode(file, input, writeDefaults);
    case AttrType::Buffer: return assignBuffer(file, input, writeDefaults);
    case AttrType::Array:
    case AttrType::Object: return assignContainer(file, input, writeDefaults);
    }
    // A tag past the table names no type that a reader could take back.
    logError("Failed to write value for %s (offset: %llu, error: %s).", input->path().buf(), file.pos(),
             "unknown attribute type");
    return Assigned::Failed;
}

// Before an object array's own commands: the first plain member of each
// element, whatever it holds. A reader creates an element only when a command
// names something inside it, and an element whose members all hold their
// defaults would otherwise have none, so the array would come back shorter
// and later elements would move up.
bool writeElementPass(File& file, IInput const* array)
{
    for (unsigned long long i = 0; i < array->inputCount(); ++i) {
        IInput const* element = array->inputAt(i);
        if (!element)
            continue;
        for (unsigned long long j = 0; j < element->inputCount(); ++j) {
            IInput const* member = element->inputAt(j);
            if (!member || member->isArray(AttrType::Null) || member->isObject())
                continue;
            // A failed write leaves a broken command in the stream: the
            // stream cannot be finished.
            if (!writeInputTo(file, member, true))
                return false;
            break;
        }
    }
    return true;
}

// The commands of one input. The walk passes the one file handle down by
// reference: a handle copy per input would count references for nothing.
bool writeInputTo(File& file, IInput const* input, bool writeDefaults)
{
    if (!input)
        return true;
    AttrType const type = input->type();
    if (!writeDefaults && type == AttrType::Array && input->isArray(AttrType::Object) && input->inputCount() >= 2 &&
        !writeElementPass(file, input))
        return false;

    if (assign(file, input, type, writeDefaults) == Assigned::Failed)
        return false;

    // Connections from internal nodes are rebuilt with those nodes, never read.
    IOutput const* output = input->output();
    if (output && output->node() && !isInternal(output->node()) && !QsxConnectBlock(input).write(file))
        return false;
    return true;
}

} // namespace

bool QsxWriter::writeInput(File file, IInput const* input, bool writeDefaults)
{
    return writeInputTo(file, input, writeDefaults);
}

bool QsxWriter::writeNode(File file, INode const* node, bool writeDefaults)
{
    if (!QsxCreateNodeBlock(node).write(file))
        return false;
    for (unsigned long long i = 0; i < node->inputCount(); ++i)
        if (!writeInputTo(file, node->inputAt(i), writeDefaults))
            return false;
    return true;
}

bool QsxWriter::writeScene(IScene const* scene, File file, bool writeDefaults, SceneProgress* progress)
{
    auto const* own = dynamic_cast<Scene const*>(scene);
    if (!own) {
        logError("Cannot write %s as a qsx stream.", scene ? "a scene of another implementation" : "a null scene");
        return false;
    }
    if (!QsxFileID().write(file) || !QsxFileBlock().write(file))
        return false;

    // The walk reads its own copy of the list, so a node added by a callee
    // (none should be) cannot move the walk.
    NodeList const nodes(own->nodeList());
    unsigned long long const count = nodes.size();
    if (count > 0) {
        // A tenth of the list per report; every node when that is less than one.
        unsigned long long const step = std::max<unsigned long long>(count / 10, 1);
        double const unit = 1.0 / static_cast<double>(count);
        for (unsigned long long i = 0; i < count; ++i) {
            if (progress && i % step == 0)
                progress->onProgress(String(), static_cast<double>(i) * unit);
            INode const* node = nodes[i];
            if (isInternal(node))
                continue;
            if (!writeNode(file, node, writeDefaults))
                return false;
        }
    }
    if (progress)
        progress->onProgress(String(), 1.0);
    return file.close();
}

bool writeQsx(IScene const* scene, File file, bool writeDefaults, SceneProgress* progress)
{
    return QsxWriter::writeScene(scene, file, writeDefaults, progress);
}

bool saveQsx(IScene const* scene, String path, bool writeDefaults, SceneProgress* progress)
{
    FileReplacement replacement(path);
    File file;
    if (!replacement.open(file, File::Format::Binary)) {
        logError("failed to open file for writing: %s", path.buf());
        return false;
    }
    if (!writeQsx(scene, file, writeDefaults, progress)) {
        // A failed final flush is the one failure the writer does not log;
        // its close leaves this text.
        if (file.error() == "Fclose failed.")
            logError("Failed to write %s: the data could not be flushed to the file.", path.buf());
        // The stream is incomplete: it goes, and the previous file stays.
        file.close();
        return false;
    }
    if (!replacement.commit()) {
        logError("Failed to replace %s: %s", path.buf(), replacement.error().buf());
        return false;
    }
    return true;
}

} // namespace tq::quelt_sdk::impl
