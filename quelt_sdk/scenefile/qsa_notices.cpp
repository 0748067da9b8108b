// What a qsa text may not mean, said without stopping the read. A user's
// scene file is outside input: a misspelt type or input name, a reference to
// a node that is not there, a node declared twice, a file of a newer format,
// a number that is not finite or an output name no file system can take all
// used to pass without a word, and the render then showed something else
// than the file asked for. Each notice names the place ("file:line") and,
// where a definition or the scene has a near name, that name. Stored files
// with extra inputs still load: an input the definition lacks is kept.
//
// A hostile file could repeat a problem on every line; the read lists a
// bounded number of notices and then sums up the rest in one line, and
// computes hints (each one a comparison against many names) for the first
// ones only.

#include "quelt_sdk/scenefile/qsa_reader.h"

#include "core/containers/tq_datatype.h"
#include "core/system/tq_logging.h"
#include "quelt_sdk/interfaces/attr.h"
#include "quelt_sdk/interfaces/node.h"
#include "quelt_sdk/interfaces/scene.h"
#include "quelt_sdk/model/finite_values.h"
#include "quelt_sdk/model/input.h"
#include "quelt_sdk/scene/file_version.h"
#include "quelt_sdk/scene/scene.h"
#include "quelt_sdk/scenefile/closest_name.h"
#include "quelt_sdk/scenefile/scene_upgrade.h"

namespace tq::quelt_sdk::impl {

using interfaces::IInput;
using interfaces::INode;

namespace {

// Notices one read logs before it only counts them.
constexpr unsigned long long kListedNotices = 100;
// Notices one read computes a hint for.
constexpr unsigned kHintedNotices = 32;

// Inputs whose values are whole numbers: an infinity or a NaN converted to
// one has no value at all.
bool holdsWholeNumbers(IInput const* input)
{
    AttrType const type = input->type();
    return type == AttrType::Bool || type == AttrType::Int || type == AttrType::UInt;
}

// Whether the definition has inputs of its own: every type has a "name".
// The prototype of a type, only to be read. A scene that shares the core
// definitions keeps sharing them: handing a prototype out would copy every
// core prototype first, tens of milliseconds for a scene that may hold a
// handful of nodes (every import reads into a fresh scene).
INode const* prototypeToRead(Scene const* internal, interfaces::IScene* scene, String const& type)
{
    if (internal) {
        bool shared = false;
        return internal->prototypeToCopy(type, shared);
    }
    return scene->findDefType(type);
}

bool declaresInputs(INode const* prototype)
{
    for (unsigned long long i = 0; i < prototype->inputCount(); ++i) {
        IInput const* input = prototype->inputAt(i);
        if (input && input->name() != "name")
            return true;
    }
    return false;
}

// A scalar value as the text wrote it, constructor arguments included, cut
// where it would crowd the line.
String writtenValue(QsaParser::AssignInfo const& info)
{
    constexpr unsigned long kShown = 48;
    String text = info.valueToken.text + info.argumentsToken.text;
    if (text.len() > kShown)
        text = text.substring(0, kShown) + "...";
    return text;
}

// A string token as a log line can show it: invalid UTF-8 replaced, cut
// where it would crowd the line.
String shownString(String const& token)
{
    constexpr unsigned long kShown = 48;
    String const text = token.len() > kShown ? token.substring(0, kShown) + "..." : token;
    return text.cleanUtf8();
}

// The inputs whose text becomes part of an output file's name.
bool namesAnOutputFile(IInput const* input)
{
    if (input->parent())
        return false;
    INode const* node = input->node();
    if (!node)
        return false;
    String const name = input->name();
    if (node->isTypeOf(String("settings")))
        return name == "outputName" || name == "outputDir";
    if (node->isTypeOf(String("renderPass")))
        return name == "outputName" || name == "outputExt";
    if (node->isTypeOf(String("outputPath")))
        return name == "dir" || name == "file" || name == "ext";
    return false;
}

} // namespace

// ---- Places, hints and the bound ------------------------------------------------------------------

String QsaParser::where(std::int32_t line) const
{
    if (m_source.isEmpty())
        return String::format("line %d", line);
    return String::format("%s:%d", m_source.buf(), line);
}

bool QsaParser::hintDue()
{
    if (m_hints >= kHintedNotices)
        return false;
    ++m_hints;
    return true;
}

String QsaParser::hint(String const& name, StringVector const& candidates)
{
    String const closest = closestName(name, candidates);
    return closest.isEmpty() ? String() : String::format(" (did you mean '%s'?)", closest.buf());
}

String QsaParser::nodeHint(String const& name)
{
    return hintDue() ? hint(name, m_scene->nodeNamesByTypes(StringVector())) : String();
}

String QsaParser::typeHint(String const& name)
{
    if (!hintDue())
        return String();
    // The scene's own list leaves shared definitions shared: handing out
    // their prototypes would copy every one of them for one line of text.
    if (m_sceneImpl)
        return hint(name, m_sceneImpl->concreteTypes());
    StringVector types;
    for (unsigned long long i = 0; i < m_scene->defCount(); ++i) {
        INode const* prototype = m_scene->findDefAt(i);
        if (prototype && !prototype->isAbstract())
            types.push_back(prototype->type());
    }
    return hint(name, types);
}

String QsaParser::inputHint(String const& name, INode const* prototype)
{
    if (!hintDue())
        return String();
    StringVector names;
    for (unsigned long long i = 0; i < prototype->inputCount(); ++i)
        if (IInput const* input = prototype->inputAt(i))
            names.push_back(input->name());
    return hint(name, names);
}

String QsaParser::outputHint(String const& name, INode const* node)
{
    if (!hintDue())
        return String();
    StringVector names;
    for (unsigned long long i = 0; i < node->outputCount(); ++i)
        if (interfaces::IOutput const* output = node->outputAt(i))
            names.push_back(output->name());
    return hint(name, names);
}

void QsaParser::notice(String const& text)
{
    if (m_listed >= kListedNotices) {
        ++m_unlisted;
        return;
    }
    ++m_listed;
    logWarning("%s", text.buf());
}

void QsaParser::noticeUnlisted()
{
    if (m_unlisted == 0)
        return;
    logWarning("%s: %llu more notices of the kinds above were not listed.",
               m_source.isEmpty() ? "scene text" : m_source.buf(), m_unlisted);
    m_unlisted = 0;
}

bool QsaParser::noticedBefore(String const& key)
{
    if (m_noticed.findNode(key))
        return true;
    m_noticed.set(key, true);
    return false;
}

unsigned long long QsaParser::versionSoFar() const
{
    if (m_fileVersion != ~0ull)
        return m_fileVersion;
    if (m_dateVersion != ~0ull)
        return m_dateVersion < QSX_FILE_VERSION_2 ? QSX_FILE_VERSION_1 : m_dateVersion;
    return m_exporterMark.isEmpty() ? QSX_FILE_VERSION_CURRENT : QSX_FILE_VERSION_1;
}

bool QsaParser::upgradeWillRename() const
{
    unsigned long long const version = versionSoFar();
    for (UpgradeStep const& step : upgradeSteps())
        if (upgradeStepRuns(step, version))
            return true;
    return false;
}

// ---- The notices ----------------------------------------------------------------------------------

void QsaParser::noticeVersion(unsigned long long version, std::int32_t line)
{
    if (version <= QSX_FILE_VERSION_CURRENT || noticedBefore(String("version")))
        return;
    notice(String::format("%s: the file is of format version %llu, newer than %llu, the newest this reader knows: "
                          "what it does not know may be read wrongly or left out.",
                          where(line).buf(), version, QSX_FILE_VERSION_CURRENT));
}

void QsaParser::noticeUnknownType(DeclareInfo const& info)
{
    String const& type = info.type.text;
    if (definesType(m_scene, type) || upgradeWillRename() || noticedBefore(String("type ") + type))
        return;
    notice(String::format("%s: node type '%s' of '%s' is not defined%s; the node is made of an empty type and "
                          "renders as nothing.",
                          where(info.type.line).buf(), type.buf(), info.name.text.buf(), typeHint(type).buf()));
}

void QsaParser::noticeDeclaration(DeclareInfo const& info, INode* existing)
{
    String const& name = info.name.text;
    auto* first = m_declaredAt.findNode(name);
    // A node the text removed may be declared anew.
    if (!first || !existing) {
        m_declaredAt.set(name, info.name.line);
        return;
    }
    String const type = existing->type();
    if (info.type.text == type) {
        notice(String::format("%s: node '%s' is declared again (first at line %d): the statements of both go to "
                              "that one %s.",
                              where(info.name.line).buf(), name.buf(), first->value, type.buf()));
        return;
    }
    notice(String::format("%s: node '%s' is declared again as %s (first at line %d, as %s): it stays a %s, and "
                          "the statements of both go to it.",
                          where(info.name.line).buf(), name.buf(), info.type.text.buf(), first->value, type.buf(),
                          type.buf()));
}

void QsaParser::noticeUnknownInput(INode* node, String const& name, std::int32_t line)
{
    // Names starting with '_' are the library's own bookkeeping, never in
    // a definition.
    if (name.startsWith("_"))
        return;
    INode const* prototype = prototypeToRead(m_sceneImpl, m_scene, node->type());
    // A definition without inputs (but the name every type has) declares
    // nothing to hold the name against: a type the text defines for inputs
    // of its own, or one made empty for a type nobody defined (noticed
    // already). A prototype is being given its inputs by the text.
    if (!prototype || prototype == node || !declaresInputs(prototype) || upgradeWillRename())
        return;
    if (noticedBefore(String("input ") + node->type() + "." + name.toLower(true)))
        return;
    notice(String::format("%s: %s '%s' has no input '%s'%s; the value is kept, but nothing reads it.",
                          where(line).buf(), node->type().buf(), node->id().buf(), name.buf(),
                          inputHint(name, prototype).buf()));
}

bool QsaParser::refusedValue(AssignInfo& info, IInput* input)
{
    AttrData& v = info.value;
    String const place = where(info.valueToken.line);
    String const path = input->path();

    // The writer writes infinities and NaN (as 1e999, -1e999 and -nan), so
    // they are read as written: a scene saved and read back is the scene it
    // was. No render can use them, though, and a render start takes the
    // input's default in their place; the line is named here, where the
    // user can mend it.
    if (v.tag == AttrType::Buffer) {
        AttrBuffer const& b = v.payload.buffer;
        NonFinite const bad = nonFiniteComponents(b.data, b.type, b.count);
        if (!bad.count || noticedBefore(String("value ") + path))
            return false;
        auto const first = static_cast<unsigned long long>(bad.first);
        if (bad.count == 1)
            notice(String::format("%s: %s = %s holds a number that is not finite (component %llu): it is kept as "
                                  "written, and a render takes the input's default instead.",
                                  place.buf(), path.buf(), info.valueString().buf(), first));
        else
            notice(String::format("%s: %s = %s holds %llu numbers that are not finite (the first is component "
                                  "%llu): they are kept as written, and a render takes the input's default "
                                  "instead.",
                                  place.buf(), path.buf(), info.valueString().buf(),
                                  static_cast<unsigned long long>(bad.count), first));
        return false;
    }
    if (!finiteComponents(v)) {
        bool const refused = holdsWholeNumbers(input);
        if (!noticedBefore(String("value ") + path))
            notice(String::format(refused ? "%s: %s = %s is not finite, which no whole number is: the input keeps "
                                            "its value."
                                          : "%s: %s = %s is not finite: it is kept as written, and a render takes "
                                            "the input's default instead.",
                                  place.buf(), path.buf(), writtenValue(info).buf()));
        return refused;
    }

    if (v.tag != AttrType::String)
        return false;
    String const& token = info.valueToken.text;
    if (info.valueToken.heldNul) {
        if (!noticedBefore(String("value ") + path))
            notice(String::format("%s: %s = %s holds a NUL byte (left out here), which no text can hold: the input "
                                  "keeps its value.",
                                  place.buf(), path.buf(), shownString(token).buf()));
        return true;
    }
    String const text = v.payload.text ? String(v.payload.text) : String();
    if (!namesAnOutputFile(input) || text.isValidUtf8())
        return false;
    if (!noticedBefore(String("value ") + path))
        notice(String::format("%s: %s = %s is not valid UTF-8, which no file name can carry: the input keeps its "
                              "value.",
                              place.buf(), path.buf(), shownString(token).buf()));
    return true;
}

} // namespace tq::quelt_sdk::impl
