// The qsa reader's driver and statements: the token lookahead, comments and
// the header they carry, remove, define, with, node declarations, the paths of
// assignments and connections with the inputs they find or create, and the
// reporting operations every part of the reader shares.

#include "quelt_sdk/scenefile/qsa_reader.h"

#include "core/system/tq_logging.h"
#include "core/system/tq_time.h"
#include "core/text/tq_stringvector.h"
#include "quelt_sdk/handles/scene_progress.h"
#include "quelt_sdk/interfaces/attr.h"
#include "quelt_sdk/interfaces/node.h"
#include "quelt_sdk/interfaces/scene.h"
#include "quelt_sdk/model/attrpath.h"
#include "quelt_sdk/model/input.h"
#include "quelt_sdk/scene/scene.h"
#include "quelt_sdk/scene/file_version.h"

#include <cstdarg>

namespace tq::quelt_sdk::impl {

using interfaces::IInput;
using interfaces::INode;

// ---- Entry points ------------------------------------------------------------------------

bool parseString(interfaces::IScene* scene, String text)
{
    // A null scene returns before a parser exists, so neither the text nor the version fallbacks
    // are touched.
    if (!scene)
        return false;
    QsaParser parser;
    bool const ok = parser.parse(scene, text);
    // Runs whether or not the read succeeded, so a scene filled up to an error still gets a file
    // time and version. The cast gives null when the scene is not an impl Scene, and applyVersion
    // then does nothing.
    parser.applyVersion(dynamic_cast<Scene*>(scene));
    return ok;
}

bool parseQsa(interfaces::IScene* scene, File file, SceneProgress* progress, String source)
{
    if (!scene)
        return false;
    QsaParser parser;
    // The source must be set before parse, because notices are logged while statements are read
    // and name this file.
    parser.setSource(source);
    bool const ok = parser.parse(scene, file, progress);
    parser.applyVersion(dynamic_cast<Scene*>(scene));
    return ok;
}

// ---- Life of one read ----------------------------------------------------------------------

QsaParser::QsaParser() = default;

QsaParser::~QsaParser()
{
    // A fatal error among the statements skips both resolve passes, so the maps can still have
    // entries when the parser goes.
    release(m_connections);
    release(m_references);
}

bool QsaParser::parse(interfaces::IScene* scene, String text)
{
    if (!scene)
        return false;
    // The lexer lives on this call's stack while m_lexer keeps its address, so tokens can be
    // consumed only while the driver below is running.
    StringLexer lexer(text);
    return parse(scene, &lexer, nullptr);
}

bool QsaParser::parse(interfaces::IScene* scene, File file, SceneProgress* progress)
{
    if (!scene)
        return false;
    FileLexer lexer(file);
    return parse(scene, &lexer, progress);
}

bool QsaParser::parse(interfaces::IScene* scene, Lexer* lexer, SceneProgress* progress)
{
    if (!scene || !lexer)
        return false;
    m_scene = scene;
    m_sceneImpl = dynamic_cast<Scene*>(scene);
    m_lexer = lexer;
    m_progress = progress;

    // Every fatal error of the reader ends up here and nowhere else.
    try {
        // Fills the lookahead. Each pass appends a placeholder at the slot m_ringIndex points to,
        // and consume() replaces it with a real token and returns the placeholder, which is
        // dropped. After three passes the index is back at 0 and peek(0) is the first token of the
        // text. This counts on an empty ring, hence one parser for one read. It sits inside the
        // try because a bad byte can already throw here.
        for (int i = 0; i < m_lookahead; ++i) {
            m_ring.push_back(Token());
            consume();
        }

        unsigned long long const length = lexer->len();
        bool const large = length >= progressFileBytes;
        // The fraction is -1.0 wherever no share of the work is measured: for small texts and for
        // the two resolve phases.
        report("Reading QSA", large ? 0.0 : -1.0);
        // Large files report before every step-th statement: statements, not
        // bytes, so that a report costs nothing while a statement is read.
        unsigned long long const step = large ? length / progressFileBytes : 0;

        // A text of 50,000,000 bytes has a step of 2 and reports before statements 0, 2, 4 and so
        // on. A large text has a step of at least 1; for a small one the step is 0, and testing
        // 'large' first keeps the modulus from dividing by zero.
        for (unsigned long long n = 0; !peek(0).is(Token::End) && !peek(0).is(Token::Invalid); ++n) {
            if (large && n % step == 0)
                report("Reading QSA", static_cast<double>(lexer->pos()) / static_cast<double>(length));
            // The order matters. "remove box;" and "with box:" also have the shape of a
            // declaration, so parseDeclare before them would create nodes of type "remove" or
            // "with". parseAssign comes last because it may consume a path and still return false;
            // the others return false with the lookahead unchanged.
            if (parseComment() || parseRemove() || parseDefine() || parseWith() || parseDeclare() || parseAssign())
                continue;
            // When a path was consumed but no value or connection followed, the token named here
            // is the one after the path.
            parseError("unrecognized token '%s'.", peek(0).text.buf());
        }

        report("Resolving connections", -1.0);
        resolveConnections();
        report("Resolving references", -1.0);
        resolveReferences();
        m_links.finish();
        noticeUnlisted();
        return true;
    } catch (QsaError const& error) {
        // The summary of unlisted notices is due on this way out too, or a failed read would hide
        // how many were held back.
        noticeUnlisted();
        logError("%s", error.what());
        return false;
    }
}

void QsaParser::report(char const* text, double fraction)
{
    if (m_progress)
        m_progress->onProgress(text, fraction);
}

void QsaParser::applyVersion(Scene* scene)
{
    if (!scene)
        return;
    // A time from the header is already on the scene, set by parseComment; only its absence leads
    // to the current time.
    if (m_fileTime.isEmpty())
        scene->setFileTime(sys::Time::strftime("%FT%T%z", true));
    // ~0ull marks a version that was not given. An explicit "# version:" wins over any date, and
    // parseComment has already passed it to the scene.
    if (m_fileVersion != ~0ull)
        return;
    unsigned long long version = 0;
    // Without a usable date, an exporter mark means the first version and a text with no mark
    // counts as current. A date is itself the version, as in 20240115, but one before
    // QSX_FILE_VERSION_2 is lowered to QSX_FILE_VERSION_1.
    if (m_dateVersion == ~0ull)
        version = m_exporterMark.isEmpty() ? QSX_FILE_VERSION_CURRENT : QSX_FILE_VERSION_1;
    else
        version = m_dateVersion < QSX_FILE_VERSION_2 ? QSX_FILE_VERSION_1 : m_dateVersion;
    scene->setFileVersion(version);
}

// ---- Tokens ---------------------------------------------------------------------------------

Token QsaParser::consume()
{
    // The oldest token leaves and its slot takes the lexer's next one. With m_ringIndex 1, slot 1
    // is returned and refilled and the index becomes 2, so peek(2) reads slot 1 again, now the
    // newest token. The result has to be copied before the slot is overwritten.
    auto const slot = static_cast<std::uint64_t>(m_ringIndex);
    Token const result = m_ring[slot];
    m_current = result;
    m_scratch = m_lexer->nextToken();
    // A bad byte stops the reader as soon as it enters the lookahead.
    if (m_scratch.is(Token::Invalid))
        tokenError(m_scratch);
    m_ring[slot] = m_scratch;
    m_ringIndex = (m_ringIndex + 1) % m_lookahead;
    return result;
}

bool QsaParser::match(Token& out, Token::Type type)
{
    // On a mismatch nothing is consumed and out keeps its value.
    if (!peek(0).is(type))
        return false;
    out = consume();
    return true;
}

bool QsaParser::peekKeyword(int k, char const* keyword) const
{
    // Keywords are plain identifiers compared without regard to case, so they are not reserved:
    // "with.size" still reads as a path on a node named "with".
    Token const& t = peek(k);
    return t.is(Token::Identifier) && t.text.compareNoCase(keyword) == 0;
}

// ---- Comments and the header ------------------------------------------------------------------

bool QsaParser::parseComment()
{
    if (!peek(0).is(Token::Comment))
        return false;
    String const t = consume().text.trim();

    // The longer prefixes must be tested before the shorter ones they contain: "# quelt scene - "
    // before "# quelt scene", and the bare "# " last, since it fits them all. Comments are handled
    // wherever they stand between statements, so a later header line replaces what an earlier one
    // gave.
    if (t.startsWith("# version:", true)) {
        unsigned long long version = 0;
        if (String::parse(t.fromFirst(':').trim(), version, String::Dec)) {
            m_fileVersion = version;
            if (m_sceneImpl)
                m_sceneImpl->setFileVersion(version);
            noticeVersion(version, m_current.line);
        } else {
            // m_fileVersion stays as it was, so a date or the fallback in applyVersion can still
            // decide the version.
            logWarning("Failed to parse QSA version comment: %s", t.buf());
        }
    } else if (t.startsWith("# time:", true)) {
        String const time = t.fromFirst(':').trim();
        if (!time.isEmpty()) {
            m_fileTime = time;
            if (m_sceneImpl)
                m_sceneImpl->setFileTime(time);
        }
    } else if (t.startsWith("# quelt scene - ", true)) {
        m_header = t.toFirst('-').trim();
        // For "# quelt scene - 2024-01-15T10:00:00" this cuts out "2024-01-15" and splits it in
        // three. The parts are then handed over in reverse, as "15-01-2024", because dateVersion
        // expects the day first.
        StringVector const parts = t.fromFirst('-').toFirst('T').trim().split('-', true);
        if (parts.size() == 3)
            dateVersion(String::format("%s-%s-%s", parts[2].buf(), parts[1].buf(), parts[0].buf()));
    } else if (t.startsWith("# quelt scene", true)) {
        m_header = t;
    } else if (t.startsWith("# sketchup 2017", true)) {
        m_exporterMark = t;
    } else if (t.startsWith("# ", true)) {
        // Two words, as in "# 15-01-2024 10:20", may be a date and a time. Other pairs of words
        // come here as well and are turned down by dateVersion.
        StringVector const words = t.fromFirst('#').trim().split(' ', true);
        if (words.size() == 2)
            dateVersion(words[0]);
    }

    // Every comment is kept on the scene, trimmed, including those read as header lines.
    if (m_sceneImpl)
        m_sceneImpl->pushFileComment(t);
    return true;
}

// Day, month and year separated by '-' give the version year, month, day.
void QsaParser::dateVersion(String date)
{
    StringVector const parts = date.split('-', true);
    if (parts.size() != 3)
        return;
    // Each part must be a number by itself, so an ordinary comment word with two dashes sets no
    // version.
    for (String const& part : parts) {
        unsigned long long number = 0;
        if (!String::parse(part, number, String::Dec))
            return;
    }
    unsigned long long version = 0;
    // The parts are joined as text, so the zeros of the written date count: "05-01-2024" gives
    // 20240105.
    if (String::parse(parts[2] + parts[1] + parts[0], version, String::Dec))
        m_dateVersion = version;
}

// ---- remove, define, with and declarations ------------------------------------------------------

// remove, define and with: the keyword, a name and the statement's end.
bool QsaParser::keywordStatement(char const* keyword, Token::Type end, Token& name)
{
    // All three tokens are checked before any is consumed, so a statement that only starts like
    // this one is left whole for the next parser. This needs the full lookahead of three.
    if (!peekKeyword(0, keyword) || !peek(1).is(Token::Identifier) || !peek(2).is(end))
        return false;
    consume();
    name = consume();
    consume();
    return true;
}

bool QsaParser::remove(RemoveInfo& info)
{
    return keywordStatement("remove", Token::Semicolon, info.name);
}

bool QsaParser::define(DefineInfo& info)
{
    return keywordStatement("define", Token::Semicolon, info.name);
}

bool QsaParser::with(WithInfo& info)
{
    return keywordStatement("with", Token::Colon, info.name);
}

bool QsaParser::declare(DeclareInfo& info)
{
    if (!peek(0).is(Token::Identifier) || !peek(1).is(Token::Identifier) ||
        !(peek(2).is(Token::Semicolon) || peek(2).is(Token::Colon)))
        return false;
    info.type = consume();
    match(info.name, Token::Identifier);
    // The end token must be looked at before the consume() below takes it.
    info.block = peek(0).is(Token::Colon);
    consume();
    return true;
}

bool QsaParser::parseRemove()
{
    RemoveInfo info;
    if (!remove(info))
        return false;
    // A missing node is no error; a node the scene keeps is its to report.
    INode* const node = m_scene->findNode(info.name.text);
    // The node was looked up first because its address is needed once it is gone; below it is only
    // compared, not dereferenced. Removal is still attempted when the lookup found nothing.
    if (!m_scene->removeNodeByID(info.name.text) || node == nullptr)
        return true;
    // The scene has released the node: as the current node it is gone, so a
    // relative path after it fails as one before any block does, and no
    // later 'with' takes it for a defined type.
    if (m_with == node)
        m_with = nullptr;
    m_defined.erase(node);
    return true;
}

bool QsaParser::parseDefine()
{
    DefineInfo info;
    if (!define(info))
        return false;
    INode* node = m_scene->findNode(info.name.text);
    if (!node)
        node = m_scene->defineNode(info.name.text); // a refusal is the scene's to log
    if (node)
        m_defined.push_back(node);
    return true;
}

bool QsaParser::parseWith()
{
    WithInfo info;
    if (!with(info))
        return false;
    // A node of that name comes before a defined type. If neither exists, m_with becomes null and
    // the statement still succeeds; the error comes from targetInput at the first relative path in
    // the block.
    m_with = m_scene->findNode(info.name.text);
    if (!m_with) {
        // A type defined by this text: its prototype takes the block.
        for (INode* defined : m_defined) {
            // There is no break, so among several defined nodes of this type the one defined last
            // takes the block.
            if (defined->type() == info.name.text)
                m_with = defined;
        }
    }
    return true;
}

bool QsaParser::parseDeclare()
{
    DeclareInfo info;
    if (!declare(info))
        return false;
    INode* node = m_scene->findNode(info.name.text);
    // Called before the node is created, so that a non-null node here means the name was already
    // taken.
    noticeDeclaration(info, node);
    if (!node) {
        noticeUnknownType(info);
        // Reached only for a new name: an existing node is kept as it is, whatever type the
        // declaration states.
        node = m_scene->createNode(info.type.text, info.name.text, String());
    }
    // A declaration ending in ";" leaves the current node alone, so relative paths after it still
    // go to the earlier block's node.
    if (info.block)
        m_with = node;
    return true;
}

// ---- Paths -----------------------------------------------------------------------------------------

bool QsaParser::path(ds::Vector<Token>& tokens)
{
    // A path starts as "node.input" or, inside a block, as ".input". Both forms are recognised
    // before anything is consumed.
    if (peek(0).is(Token::Identifier) && peek(1).is(Token::Dot) && peek(2).is(Token::Identifier)) {
        for (int i = 0; i < 3; ++i)
            tokens.push_back(consume());
    } else if (peek(0).is(Token::Dot) && peek(1).is(Token::Identifier)) {
        for (int i = 0; i < 2; ++i)
            tokens.push_back(consume());
    } else {
        return false;
    }
    // Takes any run of bracket groups, then one ".name", and repeats while a name follows.
    // "box.mesh[0][1].pos" becomes seven tokens: box, dot, mesh, [0], [1], dot, pos.
    do {
        while (arrayattr(tokens)) {
        }
    } while (scalarattr(tokens));
    return true;
}

bool QsaParser::arrayattr(ds::Vector<Token>& tokens)
{
    if (!peek(0).is(Token::Brackets))
        return false;
    tokens.push_back(consume());
    return true;
}

bool QsaParser::scalarattr(ds::Vector<Token>& tokens)
{
    if (!peek(0).is(Token::Dot) || !peek(1).is(Token::Identifier))
        return false;
    tokens.push_back(consume());
    tokens.push_back(consume());
    return true;
}

String QsaParser::collapse(ds::Vector<Token> const& tokens)
{
    String text;
    for (Token const& t : tokens)
        text += t.text;
    return text;
}

// ---- Assignments and connections ----------------------------------------------------------------------

namespace {

// Frees what a statement's value owns unless an input took it over.
class ValueGuard {
public:
    explicit ValueGuard(AttrData& value) : m_value(value) {}
    ValueGuard(ValueGuard const&) = delete;
    ValueGuard& operator=(ValueGuard const&) = delete;
    ~ValueGuard()
    {
        // The tag is read when the statement ends, not when the guard is made. Whoever takes the
        // payload over must therefore leave the value with nothing to free, or the bytes would be
        // released under the input.
        if (m_value.tag == AttrType::String || m_value.tag == AttrType::Buffer)
            m_value.free();
    }

private:
    AttrData& m_value;
};

bool isContainer(IInput const* input)
{
    return input->type() == AttrType::Array || input->type() == AttrType::Object;
}

// The element of an array that a name such as "[12]" names, found by its
// position: an array's element names always equal their positions, so this
// answers what a search by name would, without comparing the name with
// every element's. Appending to a list of 100,000 children ("[*]", which no
// element is named) searched them all for every statement. Only the
// canonical decimal form is a name; any other ("[*]", "[007]") names no
// element and is left to the array's own rule for indices.
IInput* arrayElementNamed(IInput const* array, String const& name)
{
    unsigned long const length = name.len();
    // The shortest name is "[0]", and a leading zero is allowed in that one alone.
    if (length < 3 || name[0] != '[' || name[length - 1] != ']' || (name[1] == '0' && length > 3))
        return nullptr;
    unsigned long long index = 0;
    for (unsigned long i = 1; i + 1 < length; ++i) {
        if (!String::isDigit(name[i]))
            return nullptr;
        unsigned long long const digit = static_cast<unsigned long long>(name[i] - '0');
        // Tests for overflow before multiplying. An index of 1844674407370955161 may still take
        // the digit 5, which gives the largest 64-bit value, but not the digit 6.
        if (index > (~0ull - digit) / 10)
            return nullptr;
        index = index * 10 + digit;
    }
    return index < array->inputCount() ? array->inputAt(index) : nullptr;
}

} // namespace

bool QsaParser::parseAssign()
{
    AssignInfo info;
    // Set up before anything is read, so the value is also freed when targetInput or a type
    // mismatch throws.
    ValueGuard const guard(info.value);
    if (!path(info.target))
        return false;
    if (!connect(info) && !value(info))
        return false;

    // Finds or creates the input even for links that are resolved later, since they are recorded
    // under it. It throws rather than return null, so the result is used unchecked.
    IInput* input = targetInput(info);
    double number = 0.0;
    if (info.connection) {
        record(m_connections, input, info);
    } else if (info.reference && input->type() != AttrType::Null && input->type() != AttrType::Node &&
               nonFinite(info.referenceToken, number)) {
        // A word such as inf was read as a node name. Since this input has a type that cannot hold
        // a node, the statement is turned into a scalar one; an untyped or node input keeps it as
        // a reference.
        info.reference = false;
        info.scalar = true;
        info.value = AttrData::of(number);
        matchValue(info, input);
    } else if (info.reference) {
        record(m_references, input, info);
    } else {
        matchValue(info, input);
    }
    return true;
}

IInput* QsaParser::targetInput(AssignInfo const& info)
{
    String pathText = collapse(info.target);
    INode* node = nullptr;
    if (info.target[0].is(Token::Dot)) {
        node = m_with;
        if (!node)
            parseError("'with' node not set (input: %s)", pathText.buf());
    } else {
        node = m_scene->findNode(info.target[0].text);
        if (!node)
            parseError("node '%s' not found ", pathText.buf());
    }
    // Completes a relative path for messages: ".size" in the block of box is reported as
    // "box.size".
    if (pathText.startsWith("."))
        pathText = node->id() + pathText;

    // The names and element indices after the node, the dots left out.
    ds::Vector<Token> elements;
    // Index 0 is the node's name or the leading dot, neither of which is an element.
    // "box.mesh[0].pos" leaves mesh, [0] and pos.
    for (std::uint64_t i = 1; i < info.target.size(); ++i) {
        if (info.target[i].is(Token::Identifier) || info.target[i].is(Token::Brackets))
            elements.push_back(info.target[i]);
    }
    if (elements.empty())
        parseError("input '%s' not found.", pathText.buf());
    if (elements.size() > maxPathDepth)
        parseError("input '%s' nests deeper than %llu levels", pathText.buf(),
                   static_cast<unsigned long long>(maxPathDepth));

    AttrType const valueType = info.value.type();
    IInput* parent = nullptr;
    for (std::uint64_t i = 0; i < elements.size(); ++i) {
        Token const& element = elements[i];
        String const name = updateInputName(node->type(), element.text);
        bool const last = i + 1 == elements.size();

        // What the input must be for the rest of the path to go on through it.
        AttrType creation = valueType;
        AttrType elementType = AttrType::Null;
        // In "box.tris[0].v", tris is followed by a bracket and must be an array, and the name
        // after that bracket makes its elements objects. In "box.grid[0][1]" the elements of grid
        // are arrays, and in "box.list[2] = 5" they have the type of the value.
        if (!last && elements[i + 1].is(Token::Brackets)) {
            creation = AttrType::Array;
            if (i + 2 < elements.size())
                elementType = elements[i + 2].is(Token::Brackets) ? AttrType::Array : AttrType::Object;
            else
                elementType = valueType;
        } else if (!last) {
            creation = AttrType::Object;
        }

        IInput* input = nullptr;
        if (!parent) {
            if (node->hasInputNamed(name, AttrType::Null))
                input = node->inputNamed(name);
        } else if (parent->type() == AttrType::Array) {
            input = arrayElementNamed(parent, name);
        } else if (isContainer(parent) && parent->hasInputNamed(name, AttrType::Null)) {
            input = parent->inputNamed(name);
        }

        // Only inputs the path goes through are checked here. The last one is left to the handling
        // of the value, which may convert, and an untyped input is let through.
        if (input && !last && input->type() != AttrType::Null) {
            if (input->isBuffer(DataType::Null)) {
                typeError(attrTypeName(creation), input, false);
            } else if (input->isArray(AttrType::Null)) {
                if (creation != AttrType::Array)
                    typeError(attrTypeName(creation), input, false);
                // An array without an element type yet takes the first one
                // given to a new element.
                AttrType const has = input->arrayType();
                // An array of strings cannot be walked as "names[0].x", which needs object
                // elements, so the read stops here.
                if (elementType != AttrType::Null && has != AttrType::Null && elementType != has)
                    typeError(attrTypeName(elementType), input, true);
            } else if (input->type() != creation) {
                typeError(attrTypeName(creation), input, false);
            }
        }

        if (!input) {
            IInput* container = parent;
            if (!container) {
                // Only a name directly on the node is noticed; members of objects and array
                // elements are created without one.
                noticeUnknownInput(node, name, element.line);
                input = creation == AttrType::Array ? node->createArray(name, elementType)
                                                    : node->createInput(name, creation);
            } else if (container->type() == AttrType::Array) {
                input = elementOf(container, element, creation);
            } else {
                // Only an object takes new members; any other input says why not.
                input = creation == AttrType::Array ? container->createArray(name, elementType)
                                                    : container->createInput(name, creation);
            }
        }
        if (!input)
            parseError("input '%s' not found.", pathText.buf());
        parent = input;
    }
    return parent;
}

IInput* QsaParser::elementOf(IInput* array, Token const& element, AttrType creation)
{
    // An untyped array takes the type of the first typed element. This must come before the check
    // below, which would otherwise refuse that element.
    if (array->arrayType() == AttrType::Null && creation != AttrType::Null) {
        if (auto* impl = dynamic_cast<Input*>(array))
            impl->setArrayType(creation);
    }
    if (creation != AttrType::Null && creation != array->arrayType())
        typeError(attrTypeName(creation), array, false);

    // "[*]" leaves at equal to the element count, which means one new element at the end. "[007]"
    // is read as 7 and "[000]" as 0, while "[]" is an error.
    String const index = element.text.trimChars("[]");
    unsigned long long const count = array->inputCount();
    unsigned long long at = count;
    bool tooLarge = false;
    if (index != "*") {
        bool digits = !index.isEmpty();
        for (unsigned long i = 0; i < index.len() && digits; ++i)
            digits = String::isDigit(index[i]);
        // Nineteen digits always fit 64 bits; more name no element anyone has.
        String const significant = index.trimCharsStart("0");
        tooLarge = digits && significant.len() > 19;
        String const number = significant.isEmpty() ? String("0") : significant;
        if (!digits || (!tooLarge && !String::parse(number, at, String::Dec)))
            parseError("invalid input array index: %s", element.text.buf());
    }
    // A file can name any index, and every element up to it would be made.
    if (tooLarge || (at >= count && at >= maxPathArrayElements))
        parseError("input array index %s of '%s' is beyond the %llu elements a file may create",
                   element.text.buf(), array->path().buf(), static_cast<unsigned long long>(maxPathArrayElements));
    // With three elements, "[5]" appends numbers 3, 4 and 5 and returns the last. Requiring the
    // count to rise each time keeps the loop from running forever on an array that accepts an
    // element without growing.
    while (array->inputCount() <= at) {
        unsigned long long const before = array->inputCount();
        if (!array->appendElement() || array->inputCount() <= before)
            return nullptr; // the array has said why
    }
    return array->inputAt(at);
}

// ---- Reporting ---------------------------------------------------------------------------------------

String QsaParser::position(char const* kind, String const& message) const
{
    // The position is that of the token consumed last, which may lie after the part of the
    // statement the message is about.
    return String::format("%s (%d,%d): %s.", kind, m_current.line, m_current.column, message.buf());
}

void QsaParser::internalError(char const* kind, String const& message)
{
    // std::runtime_error copies the text, so the temporary string may end with this statement.
    throw QsaError(position(kind, message).buf());
}

void QsaParser::parseError(char const* format, ...)
{
    va_list args;
    va_start(args, format);
    String const message = String::formatv(format, args);
    // Must come before internalError, which throws and does not return.
    va_end(args);
    internalError("PARSE ERROR", message);
}

void QsaParser::tokenError(Token const& token)
{
    // The token's text is the whole message, with no position added.
    throw QsaError(token.text.buf());
}

void QsaParser::tokenError(char const* expected, Token const& token)
{
    // Uses the position of the token passed in, not of m_current, since an unexpected token may
    // still be waiting in the lookahead.
    throw QsaError(String::format("BAD TOKEN (%d,%d): expected '%s', found '%s'.", token.line, token.column,
                                  expected, token.text.buf())
                       .buf());
}

void QsaParser::typeError(String type, IInput* input, bool array)
{
    String const message = String::format("cannot assign %s%s to %s @ %s", type.buf(), array ? "[]" : "",
                                          input->typeString().buf(), input->path().buf());
    // Unlike the wrongType functions below, which log and return, this ends the read: the path
    // cannot go on through an input of another type.
    throw QsaError(position("TYPE ERROR", message).buf());
}

namespace {

String expectedFound(String const& found, IInput* input)
{
    return String::format("expected %s @ %s but found %s", input->typeString().buf(), input->path().buf(),
                          found.buf());
}

} // namespace

void QsaParser::wrongTypeError(String found, IInput* input)
{
    // The finished text is an argument of "%s" and not the format itself, because names and values
    // from the file may contain a percent sign.
    logError("%s", position("TYPE ERROR", expectedFound(found, input)).buf());
}

void QsaParser::wrongTypeWarning(String found, IInput* input)
{
    logWarning("%s", position("TYPE WARNING", expectedFound(found, input)).buf());
}

void QsaParser::wrongTypeInfo(String found, IInput* input)
{
    logInfo("%s", position("TYPE INFO", expectedFound(found, input)).buf());
}

void QsaParser::narrowTypeWarning(String type, IInput* input)
{
    String const message = String::format("narrowing %s to %s @ %s", type.buf(), input->typeString().buf(),
                                          input->path().buf());
    logWarning("%s", position("TYPE WARNING", message).buf());
}

void QsaParser::badEnumValueWarning(String value, IInput* input)
{
    // An empty extension is a valid choice of every path node.
    if (value.isEmpty() && input->isString() && input->name() == "ext")
        return;
    String const message =
        String::format("setting non-existent enum value '%s' @ %s", value.buf(), input->path().buf());
    logWarning("%s", position("ENUM WARNING", message).buf());
}

} // namespace tq::quelt_sdk::impl
