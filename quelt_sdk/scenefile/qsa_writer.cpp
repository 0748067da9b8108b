// The qsa text writer. One template writes to a file and to a text buffer, so
// both give the same characters: three header lines and a blank line for a
// scene, then one block per node, its input statements indented by two spaces
// and keys padded so that every '=' of a block stands in one column.

#include "quelt_sdk/scenefile/qsa_writer.h"

#include "core/io/tq_compress.h"
#include "core/system/tq_logging.h"
#include "core/system/tq_time.h"
#include "core/text/tq_stringvector.h"
#include "quelt_sdk/interfaces/attr.h"
#include "quelt_sdk/interfaces/iterators.h"
#include "quelt_sdk/interfaces/node.h"
#include "quelt_sdk/interfaces/scene.h"
#include "quelt_sdk/scene/file_version.h"
#include "quelt_sdk/scenefile/internal_types.h"

#include <algorithm>
#include <cstdarg>

namespace tq::quelt_sdk::impl {

using interfaces::IInput;
using interfaces::INode;
using interfaces::INodeIterator;
using interfaces::IOutput;
using interfaces::IScene;

namespace {

// ---- The two targets -------------------------------------------------------------------------

bool putText(File& file, StringIO const& text)
{
    return text.isEmpty() || file.write(text.buf(), text.len(), Compression::None);
}

bool putText(StringIO& out, StringIO const& text)
{
    out.write(text);
    return true;
}

// Back to an earlier position, dropping what follows it from the text. A file
// is written out first, so a failure of the bytes still buffered is not lost.
bool cutBack(File& file, unsigned long long position)
{
    bool const flushed = file.flush();
    return file.seek(static_cast<long long>(position)) == static_cast<long long>(position) && flushed;
}

bool cutBack(StringIO& out, unsigned long long position)
{
    out.seek(position);
    return true;
}

// The key of an input's lines: its path without the node's name, after two
// blanks of indentation ("  .layers[2].weight").
String keyOf(IInput const* input)
{
    String const path = input->path();
    int const dot = path.find('.');
    if (dot == 0)
        return path;
    return String("  ") + (dot > 0 ? path.substring(static_cast<unsigned long>(dot)) : path);
}

String lowerTypeName(DataType type)
{
    return String(dataTypeName(type)).toLower(true);
}

// A pointer means nothing in another process, and an untyped buffer has no
// name the reader knows: neither is written.
bool writableBufferType(DataType type)
{
    return type != DataType::Ptr && type != DataType::Null;
}

// Components written per piece of a long buffer line, so that a mesh's worth
// of numbers never sits in memory as text all at once.
constexpr unsigned long long kComponentsPerPiece = 65536;

} // namespace

template <class Target>
class QsaWriter {
public:
    explicit QsaWriter(Target& target) : m_target(target) {}

    bool write(IScene const* scene, bool writeDefaults)
    {
        if (!scene)
            return false;
        line("# quelt scene");
        line("# version: %llu", QSX_FILE_VERSION_CURRENT);
        line("# time: %s", sys::Time::strftime("%FT%T%z", true).buf());
        newline();
        // Creation order and nothing else: a reader resolves references and
        // connections after the whole text, so no order is needed for them.
        writeNodes(scene->nodesByTypes(StringVector(), false), writeDefaults);
        return m_ok;
    }

    // The node first, then the nodes it depends on, each after its own
    // dependencies.
    bool writeWithDependencies(INode const* node, bool writeDefaults, bool withDependencies)
    {
        writeNode(node, writeDefaults);
        if (!withDependencies)
            return m_ok;
        writeNodes(node->dependencies(true, false), writeDefaults);
        return m_ok;
    }

    void writeNode(INode const* node, bool writeDefaults)
    {
        line("%s %s:", node->type().buf(), node->id().buf());
        unsigned long long const afterNodeLine = m_target.pos();
        for (unsigned long long i = 0; i < node->inputCount(); ++i) {
            if (IInput const* input = node->inputAt(i))
                writeInput(input, writeDefaults, false);
        }
        // Without statements the block shrinks to a declaration: the ':' and
        // its line break give way to ';' and one line break.
        if (m_target.pos() == afterNodeLine) {
            m_ok = cutBack(m_target, afterNodeLine - 2) && m_ok;
            text(";");
        }
        newline();
    }

    void writeInput(IInput const* input, bool writeAll, bool noNullLinks)
    {
        if (input->isArray(AttrType::Null) || input->isObject()) {
            writeChildren(input, writeAll, noNullLinks);
            return;
        }
        String const key = keyOf(input);
        if (input->isArrayElement(AttrType::Node))
            writeNodeElement(input, key);
        else if (writeAll || differsFromDefault(input))
            writeValue(input, key, writeAll);
        writeConnection(input, key, writeAll, noNullLinks);
    }

private:
    // The listed nodes but the internal ones; the list is released.
    void writeNodes(INodeIterator* nodes, bool writeDefaults)
    {
        if (!nodes)
            return;
        for (INode* node = nodes->first(); node; node = nodes->next()) {
            if (!isInternal(node))
                writeNode(node, writeDefaults);
        }
        nodes->decRef();
    }

    // A container has no line of its own. The members of an object array of
    // several elements are all written, defaults included, so that every
    // element keeps its own full set of values.
    void writeChildren(IInput const* container, bool writeAll, bool noNullLinks)
    {
        bool childAll = writeAll;
        bool childNoNullLinks = noNullLinks;
        if (!writeAll && container->isObjectArray() && container->inputCount() > 1) {
            childAll = true;
            childNoNullLinks = true;
        }
        for (unsigned long long i = 0; i < container->inputCount(); ++i) {
            if (IInput const* child = container->inputAt(i))
                writeInput(child, childAll, childNoNullLinks);
        }
    }

    // Elements of a node array are written as appends ("[*]"). An empty
    // element gets a null placeholder, so that the elements after it, and
    // the connection lines that name them by index, keep their places.
    void writeNodeElement(IInput const* element, String const& key)
    {
        String const appendKey = key.toLast('[', true) + "*]";
        INode* node = nullptr;
        if (element->type() == AttrType::Node && element->getNode(node, false, nullptr) && node)
            line("%-26s = %s;", appendKey.buf(), node->id().buf());
        else
            line("%-26s = null;", appendKey.buf());
    }

    void writeValue(IInput const* input, String const& key, bool writeAll)
    {
        if (input->isBuffer(DataType::Null)) {
            writeBuffer(input, key, writeAll);
            return;
        }
        line("%-26s = %s;", key.buf(), valueText(input).buf());
    }

    void writeBuffer(IInput const* input, String const& key, bool writeAll)
    {
        BufRef buffer;
        bool const readable = input->getBuffer(buffer, false, nullptr) && buffer.check() == nullptr;
        if (readable) {
            if (writableBufferType(buffer.type))
                writeElements(buffer, key);
            return;
        }
        if (!writeAll)
            return;
        interfaces::IAttrInfo* info = input->info();
        BufRef fallback;
        if (!info || !info->valueBuffer(fallback)) {
            logError("Cannot write default for %s buffer.", input->path().buf());
            return;
        }
        if (writableBufferType(fallback.type))
            line("%-26s = %s[0]{};", key.buf(), lowerTypeName(fallback.type).buf());
    }

    // One line however long: one-byte components as one compressed block,
    // wider ones as numbers, written out piece by piece.
    void writeElements(BufRef const& buffer, String const& key)
    {
        text("%-26s = %s[%llu]{", key.buf(), lowerTypeName(buffer.type).buf(),
             static_cast<unsigned long long>(buffer.count));
        if (buffer.typeElemSize() == 1) {
            StringIO const block(buffer, true);
            // An empty block for bytes that exist means the compression failed.
            if (block.isEmpty() || block == ".1.0.0.") {
                logError("Failed to compress %s buffer %s.", lowerTypeName(buffer.type).buf(), key.buf());
                m_ok = false;
            }
            put(block);
        } else {
            unsigned long long const perPiece = std::max<unsigned long long>(1, kComponentsPerPiece / buffer.typeElemCount());
            StringIO piece;
            for (unsigned long long first = 0; first < buffer.count; first += perPiece) {
                piece.clear();
                appendElements(piece, buffer, first, std::min<unsigned long long>(buffer.count, first + perPiece));
                put(piece);
            }
        }
        line("};");
    }

    // A connection from an internal node's output is written as absent: the
    // node itself is not in the text.
    void writeConnection(IInput const* input, String const& key, bool writeAll, bool noNullLinks)
    {
        IOutput const* output = input->output();
        INode const* source = output ? output->node() : nullptr;
        if (source && !isInternal(source))
            line("%-25s |= %s;", key.buf(), output->path().buf());
        else if (writeAll && !noNullLinks)
            line("%-25s |= null;", key.buf());
    }

    // ---- Output; every failure sticks -----------------------------------------------------------

    void put(StringIO const& piece) { m_ok = putText(m_target, piece) && m_ok; }

    void text(char const* fmt, ...) __attribute__((format(printf, 2, 3)))
    {
        va_list args;
        va_start(args, fmt);
        StringIO const piece = StringIO::formatv(fmt, args);
        va_end(args);
        put(piece);
    }

    void newline() { put(StringIO('\n')); }

    void line(char const* fmt, ...) __attribute__((format(printf, 2, 3)))
    {
        va_list args;
        va_start(args, fmt);
        StringIO piece = StringIO::formatv(fmt, args);
        va_end(args);
        piece += '\n';
        put(piece);
    }

    Target& m_target;
    bool m_ok = true;
};

bool writeQsa(IScene const* scene, File file, bool writeDefaults, SceneProgress*)
{
    QsaWriter<File> writer(file);
    bool const written = writer.write(scene, writeDefaults);
    bool const closed = file.close();
    return written && closed;
}

bool serialize(IScene const* scene, StringIO& out, bool writeDefaults, SceneProgress*)
{
    QsaWriter<StringIO> writer(out);
    return writer.write(scene, writeDefaults);
}

bool serialize(INode const* node, StringIO& out, bool writeDefaults, bool withDependencies)
{
    out.clear();
    if (!node)
        return false;
    QsaWriter<StringIO> writer(out);
    return writer.writeWithDependencies(node, writeDefaults, withDependencies);
}

} // namespace tq::quelt_sdk::impl
