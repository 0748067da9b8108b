#pragma once

// The qsa text reader: reads scene text, from a file or a string, into a
// scene. One QsaParser serves one read.
//
// Statements take effect as they are read (comments, remove, define, with,
// node declarations, assignments of scalar, string and buffer values).
// Assignments whose value names a node, and connections, are recorded per
// target input instead and carried out after the last statement, connections
// first, each in the order of the statements that recorded them, so a text
// may name nodes declared further down. Those links are checked for cycles
// together once both passes are done, with the outcome of checking each in
// that order (link_batch.h). Finally the header comments set the scene's
// file version and time.
//
// Notices: a user's file is outside input, and what it may not mean is said
// without stopping the read, naming the file and line (qsa_notices.cpp): a
// type or an input its definition lacks, with the nearest name it has; a
// node reference or connection that finds nothing; a node declared twice; a
// file of a newer format version; a number that is not finite (kept as
// written, as the writer writes it, but not by an integer input); a string
// with a NUL byte, or an output name of invalid UTF-8 (not assigned).
//
// Failures: the reader is the one place of the library where they travel as
// exceptions. A fatal error (a bad token, an unknown node, a path that cannot
// be walked, a malformed buffer) throws QsaError from wherever it is found;
// the driver catches it once, logs its text and reports failure. Statements
// before it keep their effect, recorded references and connections are
// dropped. Values that do not fit their input are logged ("TYPE ERROR",
// "TYPE WARNING", "TYPE INFO", "ENUM WARNING") and reading goes on.
//
// Sources of the family: qsa_lexer.cpp (tokens), qsa_parser.cpp (driver,
// statements, paths, header, reporting), qsa_values.cpp (scalar values and
// their matching to inputs), qsa_buffers.cpp (buffer values),
// qsa_references.cpp (connections and references, resolved after the text).

#include "core/containers/tq_hashmap.h"
#include "core/containers/tq_vector.h"
#include "core/io/tq_file.h"
#include "core/text/tq_string.h"
#include "core/text/tq_stringvector.h"
#include "quelt_sdk/interfaces/fwd.h"
#include "quelt_sdk/model/attrdata.h"
#include "quelt_sdk/model/link_batch.h"
#include "quelt_sdk/scenefile/qsa_lexer.h"
#include "quelt_sdk/scenefile/name_hooks.h"

#include <cstdint>
#include <stdexcept>

namespace tq::quelt_sdk {

class SceneProgress;

namespace impl {

class Scene;

// Reads qsa text into the scene, then sets the scene's file version and time
// from the header (also after a failure). False for a null scene, without
// reading, and when the reader stopped on an error.
bool parseString(interfaces::IScene* scene, String text);
// The same from a file open for reading at the start of the text; the file
// stays open. Progress (may be null) hears the phases of the read; source is
// the file's path, which the notices name (empty: they name the line only).
bool parseQsa(interfaces::IScene* scene, File file, SceneProgress* progress, String source = String());

// The reader's fatal error: its text is the whole logged message.
class QsaError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class QsaParser {
public:
    // One assignment or connection statement.
    struct AssignInfo {
        ds::Vector<Token> target; // the path before "=" or "|"
        ds::Vector<Token> source; // a connection's source path, or its null token
        Token valueToken;         // what names the value in messages
        Token countToken;         // a buffer's bracket group
        Token elementsToken;      // a buffer's brace group
        Token argumentsToken;     // a constructor's parenthesis group
        Token referenceToken;     // a reference's identifier or null
        bool scalar = false;
        bool buffer = false;
        bool connection = false;
        bool reference = false;
        // The value read. What its payload owns (a text, buffer bytes) belongs
        // to the statement until an input takes the value over.
        AttrData value;

        // The value token's text, "[]" added for a buffer, cut after 20
        // characters with "...".
        String valueString() const;
    };

    struct RemoveInfo {
        Token name;
    };
    struct DefineInfo {
        Token name;
    };
    struct DeclareInfo {
        Token type;
        Token name;
        bool block = false; // ended in ":"
    };
    struct WithInfo {
        Token name;
    };

    QsaParser();
    QsaParser(QsaParser const&) = delete;
    QsaParser& operator=(QsaParser const&) = delete;
    // Releases the inputs that recorded statements still hold.
    ~QsaParser();

    bool parse(interfaces::IScene* scene, String text);
    bool parse(interfaces::IScene* scene, File file, SceneProgress* progress);
    // The driver: true when the whole text was read.
    bool parse(interfaces::IScene* scene, Lexer* lexer, SceneProgress* progress);
    // Sets the file time and version the header comments gave, or their
    // fallbacks.
    void applyVersion(Scene* scene);

    // The file the text comes from, named in the notices; none by default.
    void setSource(String path) { m_source = path; }

    // The texts on which reading reports progress with a fraction.
    static constexpr unsigned long long progressFileBytes = 20000000ull;

private:
    // A recorded reference or connection and the statement that made it.
    struct Pending {
        AssignInfo info;
        unsigned long long order = 0;
    };
    using PendingMap = ds::HashMap<interfaces::IInput*, Pending>;

    // ---- Tokens (qsa_parser.cpp) ------------------------------------------------------
    Token consume();
    bool match(Token& out, Token::Type type);
    // The k-th token ahead, 0 being the next one to consume.
    Token const& peek(int k) const { return m_ring[static_cast<std::uint64_t>((m_ringIndex + k) % m_lookahead)]; }
    bool peekKeyword(int k, char const* keyword) const;

    // ---- Statements (qsa_parser.cpp) --------------------------------------------------
    bool parseComment();
    bool parseRemove();
    bool parseDefine();
    bool parseWith();
    bool parseDeclare();
    bool parseAssign();
    bool remove(RemoveInfo& info);
    bool define(DefineInfo& info);
    bool with(WithInfo& info);
    bool declare(DeclareInfo& info);
    bool keywordStatement(char const* keyword, Token::Type end, Token& name);
    void dateVersion(String date);

    // ---- Paths (qsa_parser.cpp) ----------------------------------------------------------
    bool path(ds::Vector<Token>& tokens);
    bool arrayattr(ds::Vector<Token>& tokens);
    bool scalarattr(ds::Vector<Token>& tokens);
    static String collapse(ds::Vector<Token> const& tokens);
    // Finds or creates the input a statement's target path names.
    interfaces::IInput* targetInput(AssignInfo const& info);
    interfaces::IInput* elementOf(interfaces::IInput* array, Token const& element, AttrType creation);

    // ---- Values (qsa_values.cpp) -----------------------------------------------------------
    bool value(AssignInfo& info);
    bool scalar(AssignInfo& info);
    bool reference(AssignInfo& info);
    // Assigns the value to the target input, converted where the conversion
    // table allows, or logs why not.
    void matchValue(AssignInfo& info, interfaces::IInput* input);
    void takeValue(AssignInfo& info, interfaces::IInput* input);

    // ---- Buffers (qsa_buffers.cpp) -------------------------------------------------------
    bool buffer(AssignInfo& info);
    bool parseElem(String text, DataType type, unsigned char* dst);
    // False when the buffer value does not fit the buffer input (logged).
    bool matchBuffer(AssignInfo& info, interfaces::IInput* input);
    // Types the untyped elements of an array of buffers like the value.
    void typeBufferElements(AssignInfo const& info, interfaces::IInput* input);
    [[noreturn]] void bufferError(char const* format, ...) __attribute__((format(printf, 2, 3)));

    // ---- References and connections (qsa_references.cpp) ---------------------------------
    bool connect(AssignInfo& info);
    // Unsigned infinity and NaN read as names ("inf", "nan", and the "inff"
    // and "nanf" of older writers, in any case). Where the target cannot hold
    // a node they are those numbers; the signed forms are real tokens anyway.
    static bool nonFinite(Token const& token, double& out);
    void record(PendingMap& map, interfaces::IInput* input, AssignInfo const& info);
    void resolveConnections();
    void resolveReferences();
    static ds::Vector<PendingMap::Node const*> inStatementOrder(PendingMap const& map);
    static void release(PendingMap& map);

    // ---- Reporting (qsa_parser.cpp) ------------------------------------------------------
    // Throws the reader's fatal error: the kind, the position of the token
    // consumed last and the message.
    [[noreturn]] void internalError(char const* kind, String const& message);
    [[noreturn]] void parseError(char const* format, ...) __attribute__((format(printf, 2, 3)));
    [[noreturn]] void tokenError(Token const& token);
    [[noreturn]] void tokenError(char const* expected, Token const& token);
    [[noreturn]] void typeError(String type, interfaces::IInput* input, bool array);
    void wrongTypeError(String found, interfaces::IInput* input);
    void wrongTypeWarning(String found, interfaces::IInput* input);
    void wrongTypeInfo(String found, interfaces::IInput* input);
    void narrowTypeWarning(String type, interfaces::IInput* input);
    void badEnumValueWarning(String value, interfaces::IInput* input);
    String position(char const* kind, String const& message) const;

    void report(char const* text, double fraction);

    // ---- Notices (qsa_notices.cpp) ----------------------------------------------------------
    // "file:line" of the text read, or "line N" of a text that is no file.
    String where(std::int32_t line) const;
    // " (did you mean 'x'?)" for the nearest node name, type, input of the
    // node's definition or output of the node, or nothing. Hints are computed
    // for the first few notices of a read only, so that a hostile file cannot
    // make every one of its lines compare against a scene's every node name.
    String nodeHint(String const& name);
    String typeHint(String const& name);
    String inputHint(String const& name, interfaces::INode const* prototype);
    String outputHint(String const& name, interfaces::INode const* node);
    bool hintDue();
    static String hint(String const& name, StringVector const& candidates);
    // Logs the warning unless the read has listed as many as it lists; those
    // are counted and summed up once at the end (noticeUnlisted).
    void notice(String const& text);
    void noticeUnlisted();
    // Whether the key was noticed before in this read; marks it if not.
    bool noticedBefore(String const& key);
    // The file version the header has given so far, with the fallbacks of
    // applyVersion.
    unsigned long long versionSoFar() const;
    // Whether the upgrade after the read will rename the text's types and
    // inputs: then names a definition lacks may be old ones, not typos.
    bool upgradeWillRename() const;

    void noticeVersion(unsigned long long version, std::int32_t line);
    void noticeUnknownType(DeclareInfo const& info);
    void noticeDeclaration(DeclareInfo const& info, interfaces::INode* existing);
    void noticeUnknownInput(interfaces::INode* node, String const& name, std::int32_t line);
    // A value the input may not mean as read: a number that is not finite
    // (named, and taken, but refused by an integer input), a string that held
    // a NUL byte, or an output name of invalid UTF-8 (refused). Logged once
    // per input; true when the value is refused.
    bool refusedValue(AssignInfo& info, interfaces::IInput* input);

    // ---- State of one read -------------------------------------------------------------------
    Lexer* m_lexer = nullptr;
    int m_lookahead = 3;
    int m_ringIndex = 0;
    ds::Vector<Token> m_ring;
    Token m_current; // the token consumed last: the position of most messages
    Token m_scratch;
    SceneProgress* m_progress = nullptr;
    interfaces::IScene* m_scene = nullptr;
    Scene* m_sceneImpl = nullptr; // the same scene, for its file information
    interfaces::INode* m_with = nullptr;
    ds::Vector<interfaces::INode*> m_defined;
    PendingMap m_connections;
    PendingMap m_references;
    // Both passes link through it, and the cycle check runs once for both.
    LinkBatch m_links;
    unsigned long long m_statements = 0; // statements recorded so far, for their order
    // Bytes of buffers that their element lists left zero, over the whole
    // read: a few bytes can declare a huge count and list nothing.
    std::uint64_t m_zeroFilled = 0;
    String m_fileTime;
    unsigned long long m_fileVersion = ~0ull;
    unsigned long long m_dateVersion = ~0ull;
    String m_header;
    String m_exporterMark;

    // Notices of this read.
    String m_source;
    ds::HashMap<String, bool> m_noticed;            // kinds and names noticed once
    ds::HashMap<String, std::int32_t> m_declaredAt; // node names the text declared, at their first line
    unsigned long long m_listed = 0;                // notices logged
    unsigned long long m_unlisted = 0;              // notices past the listing bound
    unsigned m_hints = 0;                           // hints computed
};

} // namespace impl
} // namespace tq::quelt_sdk
