// The qsx reader: the file block, the command loop, and the node references
// and connections applied once the stream has ended.

#include "quelt_sdk/scenefile/qsx_reader.h"

#include "core/system/tq_logging.h"
#include "quelt_sdk/handles/scene_progress.h"
#include "quelt_sdk/model/link_batch.h"
#include "quelt_sdk/scene/scene.h"
#include "quelt_sdk/scenefile/qsx_blocks.h"

namespace tq::quelt_sdk::impl {

using interfaces::IInput;
using interfaces::INode;
using interfaces::IOutput;
using interfaces::IScene;

namespace {

void report(SceneProgress* progress, char const* text, double fraction)
{
    if (progress)
        progress->onProgress(String(text), fraction);
}

// ---- Commands ------------------------------------------------------------------------

bool createNode(File& file, IScene* scene)
{
    QsxCreateNodeBlock block;
    if (!block.read(file))
        return false;
    INode* node = scene->findNode(block.name);
    if (!node) {
        if (!definesType(scene, block.type))
            logWarning("Node type missing for '%s': an ad hoc '%s' type will be created.", block.name.buf(),
                       block.type.buf());
        node = scene->createNode(block.type, block.name, String());
        if (!node) {
            logError("Failed to create node '%s' of type '%s'.", block.name.buf(), block.type.buf());
            return false;
        }
    }
    // A node of the name made before (by the stream or before the read) is
    // kept as it is; the assigns that follow address it unchanged.
    String const type = node->type();
    if (type != block.type)
        logWarning("Node type mismatch for '%s': expected '%s', found '%s'.", block.name.buf(), block.type.buf(),
                   type.buf());
    return true;
}

bool removeNode(File& file, IScene* scene)
{
    QsxRemoveNodeBlock block;
    if (!block.read(file))
        return false;
    if (!scene->findNode(block.name))
        logError("Failed to find node '%s' for removal from scene.", block.name.buf());
    return scene->removeNodeByID(block.name);
}

// Executes one command after its code; false makes the read fail.
bool runCommand(File& file, IScene* scene, unsigned int code, ds::Vector<Reference>& references,
                ds::Vector<Connection>& connections)
{
    switch (static_cast<QsxCommand>(code)) {
    case QsxCommand::CreateNode:
        if (createNode(file, scene))
            return true;
        logError("Failed to parse QSX create node command.");
        return false;
    case QsxCommand::Assign:
        if (parseAssign(file, scene, references))
            return true;
        logError("Failed to parse QSX assign command.");
        return false;
    case QsxCommand::Connect: {
        QsxConnectBlock block;
        if (!block.read(file)) {
            logError("Failed to parse QSX connect command.");
            return false;
        }
        connections.push_back(Connection{block.input, block.output});
        return true;
    }
    case QsxCommand::RemoveNode:
        if (removeNode(file, scene))
            return true;
        logError("Failed to parse QSX remove node command.");
        return false;
    case QsxCommand::NoOperation: return true;
    }
    logError("Unrecognized QSX command '%llu' near file offset %llu.", static_cast<unsigned long long>(code),
             file.pos());
    return false;
}

// ---- Resolution ------------------------------------------------------------------------

void resolveReferences(IScene* scene, ds::Vector<Reference> const& references, LinkBatch& links)
{
    for (Reference const& ref : references) {
        IInput* input = ref.input.get();
        // An input whose node a later command removed is no longer in the
        // scene: the held counts keep it readable, but it has nothing to set.
        INode* owner = ref.owner.get();
        if (input && (!owner || scene->findNode(owner->id()) != owner))
            input = nullptr;
        if (!input) {
            logWarning("Input null for reference to '%s'.", ref.name.buf());
            continue;
        }
        if (ref.name.isEmpty()) {
            input->setNode(nullptr);
            continue;
        }
        INode* node = scene->findNode(ref.name);
        if (!node) {
            logWarning("Failed to find node '%s', referenced by '%s'.", ref.name.buf(), input->path().buf());
            continue;
        }
        if (!links.setNode(input, node))
            logWarning("Failed to set node reference on '%s' to '%s'.", input->path().buf(), ref.name.buf());
    }
}

// A probe name of a flattened path turned back into path form: "a_b" gives
// "a.b", "layers_0" gives "layers[0]" and "a_12_b" gives "a[12].b".
String unflattenName(String const& name)
{
    String out;
    char const* text = name.buf();
    for (unsigned long i = 0; text[i];) {
        char const c = text[i];
        if (c != '_') {
            out << c;
            ++i;
        } else if (String::isDigit(text[i + 1])) {
            out << '[';
            for (++i; String::isDigit(text[i]); ++i)
                out << text[i];
            out << ']';
        } else {
            out << '.';
            ++i;
        }
    }
    return out;
}

// The input a connection names but the node lacks, made from a zero value of
// the output's type, or of the type of an input the first path component
// (the second under "._meta") names as written or unflattened.
IInput* createConnectionInput(File& file, INode* node, IOutput* output, String const& path)
{
    AttrData value = AttrData::of(output->type());
    ds::Vector<PathParser::Token> tokens = PathParser::parsePath(path);
    if (!tokens.empty())
        tokens.extract(0);
    unsigned long long const probeAt = path.contains(String("._meta"), false) ? 1 : 0;
    String const probe = probeAt < tokens.size() ? tokens[probeAt].text : String();
    IInput* found = node->findInput(probe);
    if (!found)
        found = node->findInput(unflattenName(probe));
    if (found && found->type() != value.tag)
        value = AttrData::of(found->type());
    quelt_sdk::Input const input = createInput(file, quelt_sdk::Node(node), value, tokens);
    return input.get();
}

void resolveConnections(File& file, IScene* scene, ds::Vector<Connection> const& connections, LinkBatch& links)
{
    for (Connection const& c : connections) {
        String inputPath = c.input;
        String outputPath = c.output;
        INode* inputNode = scene->findNode(inputPath.toFirst('.'));
        if (!inputNode) {
            logWarning("Failed to find '%s' for connecting '%s'.", inputPath.buf(), outputPath.buf());
            continue;
        }
        INode* outputNode = scene->findNode(outputPath.toFirst('.'));
        if (!outputNode) {
            logWarning("Failed to find '%s' for connecting '%s'.", outputPath.buf(), inputPath.buf());
            continue;
        }
        outputPath = outputPath.toLast('.', true) + updateOutputName(outputNode->type(), outputPath.fromLast('.'));
        IOutput* output = outputNode->findOutput(outputPath);
        if (!output) {
            logWarning("Failed to find '%s' for connecting '%s'.", outputPath.buf(), inputPath.buf());
            continue;
        }
        inputPath = inputPath.toLast('.', true) + updateInputName(inputNode->type(), inputPath.fromLast('.'));
        IInput* input = inputNode->findInput(inputPath);
        if (!input)
            input = createConnectionInput(file, inputNode, output, inputPath);
        if (!input) {
            logWarning("Failed to find '%s' for connecting '%s'.", inputPath.buf(), outputPath.buf());
            continue;
        }
        if (!links.connect(input, output))
            logWarning("Failed to connect '%s' to '%s'.", input->path().buf(), output->path().buf());
    }
}

} // namespace

// ---- Entry points -------------------------------------------------------------------------

bool parseQsx(IScene* scene, File file, SceneProgress* progress)
{
    // The header data lives on the library's own scene only.
    auto* internal = dynamic_cast<Scene*>(scene);
    if (!internal)
        return false;
    QsxFileBlock header;
    if (!header.read(file))
        return false;
    internal->setFileVersion(header.version);
    internal->setFileTime(header.time);
    internal->clearComments();
    return parseQsxSection(scene, file, progress);
}

bool parseQsxSection(IScene* scene, File file, SceneProgress* progress)
{
    unsigned long long const length = file.len();
    bool const large = length >= qsxProgressFileBytes;
    report(progress, "Reading QSX", large ? 0.0 : -1.0);
    // Large files report before every period-th pass, the period growing
    // with the file by one per twenty million bytes.
    unsigned long long const period = large && progress ? length / qsxProgressFileBytes : 0;

    ds::Vector<Reference> references;
    ds::Vector<Connection> connections;
    for (unsigned long long pass = 0; !file.eof(); ++pass) {
        if (period != 0 && pass % period == 0)
            report(progress, "Reading QSX", static_cast<double>(file.pos()) / static_cast<double>(length));
        unsigned int code = 0;
        if (!file.read(code)) {
            logError("Failed to read value: %s (pos: %llu, err: %s).", "QSX command", file.pos(),
                     file.error().buf());
            return false;
        }
        if (!runCommand(file, scene, code, references, connections))
            return false;
    }

    // The links of both passes are checked for cycles together, once.
    LinkBatch links;
    report(progress, "Resolving references", -1.0);
    resolveReferences(scene, references, links);
    report(progress, "Resolving connections", -1.0);
    resolveConnections(file, scene, connections, links);
    for (LinkBatch::Refused const& refused : links.finish()) {
        if (refused.output)
            logWarning("Failed to connect '%s' to '%s'.", refused.input->path().buf(), refused.output->path().buf());
        else
            logWarning("Failed to set node reference on '%s' to '%s'.", refused.input->path().buf(),
                       refused.node->name().buf());
    }
    return true;
}

} // namespace tq::quelt_sdk::impl
