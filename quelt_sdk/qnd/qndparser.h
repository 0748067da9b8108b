#pragma once

// Reader of node-definition documents: JSON with comments, parsed with
// nlohmann-json after the comments are stripped. Every operation is a
// class-level one of QndParser; nothing is kept between calls.
//
// Errors are logged as "QND: <text>." (QndParser::error) and reported by a
// false result; the few warnings are logged as finished texts of their own
// (QndParser::warning). Texts quoted by "found %s" name the JSON kind of the
// offending value (QndParser::kindName).
//
// Sources of the family:
//   qndparser_json.cpp    document access, kind names, message helpers
//   qndparser_types.cpp   the type keyword tables and their lookups
//   qndparser_values.cpp  default values, localized strings, accepted types
//   qndparser_limits.cpp  limit keys and the attribute-info checks
//   qndparser_enums.cpp   enumerations (literal lists, enum-values functions)
//   qndparser_inputs.cpp  input declarations
//   qndparser_outputs.cpp output declarations
//   qndparser_nodes.cpp   node-type entries; defining the types of a document
//   qndparser_layouts.cpp layouts, header and object references
//   qndparser_document.cpp the document reader: header, names, bases, graph

#include "core/containers/tq_datatype.h"
#include "core/containers/tq_hashmap.h"
#include "core/math/tq_math.h"
#include "core/system/tq_os.h"
#include "core/text/tq_string.h"
#include "core/text/tq_stringvector.h"
#include "core/containers/tq_topomap.h"
#include "core/containers/tq_vector.h"
#include "quelt_sdk/interfaces/attrtype.h"
#include "quelt_sdk/interfaces/fwd.h"
#include "quelt_sdk/model/enum_values.h" // the enum-values functions a document may name

#include <nlohmann/json_fwd.hpp>

#include <memory>

namespace tq::quelt_sdk::impl {

class Input;
struct AttrData;

// ---- What the document reader needs of the library being loaded -------------------------
class Layout;
class Node;
class Scene;

// The record of the node library whose document is read. The library record
// implements it beside its public interface (the accessors of the same name
// answer both); a document read without a library gets none.
class QndLibrary {
public:
    virtual String libPath() const = 0; // "quelt_nodes.qnd" for the core library
    virtual String prefix() const = 0;  // empty for the core library
    virtual String version() const = 0;
    virtual String sdkVersion() const = 0;
    virtual String id() const = 0;
    virtual String qndText() const = 0; // empty for the core library
    // The document text the record holds, the core library's included.
    virtual String storedQndText() const = 0;
    // The module whose enum-values functions the document may name; null for
    // a text library.
    virtual void* libModule() const = 0;
    // The stored document as the record parsed it while reading its header,
    // handed over once, so that the reader does not parse the same text a
    // second time; null when the record holds none (any more).
    virtual std::unique_ptr<nlohmann::json> takeParsedDocument();

protected:
    ~QndLibrary() = default;
};

// Type keywords of "type" texts. Filled once when the library is loaded and
// only read afterwards. Entries are found by the 64-bit hash of the keyword;
// matching is exact (no case folding, no trimming, no "[]" handling). The
// attribute table is also the membership test for "is this a keyword at all",
// since getAttrType answers Null for "null" and for unknown words alike.
extern ds::HashMap<String, AttrType> s_attrTypeMap;        // 19 entries
extern ds::HashMap<String, DataType> s_scalarBufferTypeMap; // 10 entries
extern ds::HashMap<String, DataType> s_vectorBufferTypeMap; // 36 entries

class QndParser {
public:
    QndParser() = delete;

    // ---- Document access ----------------------------------------------------------
    // True for an object with a member of exactly that name whose value is not null.
    static bool hasKey(nlohmann::json const& value, char const* key);
    // The text of a JSON string up to its first NUL; empty for every other kind.
    static String toString(nlohmann::json const& value);
    // "null", "object", "array", "string", "boolean", "number", "discarded".
    static char const* kindName(nlohmann::json const& value);

    // ---- Messages -------------------------------------------------------------------
    // Formats the inner text and logs it as the error "QND: <text>.".
    static void error(char const* fmt, ...) __attribute__((format(printf, 1, 2)));
    // Logs a finished text as a warning, never as a format.
    static void warning(String const& text);

    // ---- Type keywords ----------------------------------------------------------------
    static AttrType getAttrType(String name);
    static bool isDataType(String name);
    static DataType getDataType(String name);

    // ---- Default values ----------------------------------------------------------------
    // Reads "value" into the input's metadata default and the input's value.
    static bool parseValue(Input* input, nlohmann::json const& value);
    // Reads "value" into the output's metadata default only.
    static bool parseValue(interfaces::IOutput* output, nlohmann::json const& value);
    // Fills the record in the form its tag dictates. True without filling it
    // for a type that takes no value (after a warning) and for an integer out
    // of the record's range (after a warning); check `filled` to tell.
    static bool parseValue(AttrData& data, String path, nlohmann::json const& value);
    static bool parseValue(AttrData& data, String path, nlohmann::json const& value, bool& filled);
    // A number (every component), an {r,g,b,a} or an {x,y,z,w} object.
    static bool parseVector(nlohmann::json const& value, math::Vec4d& out);
    // out := fallback, then the number under key when there is one.
    template <class T>
    static bool parseNumber(nlohmann::json const& object, char const* key, T& out, T fallback);

    // ---- Localized strings and accepted node types ------------------------------------
    static bool parseStrings(os::LanguageTexts& strings, nlohmann::json const& value);
    static bool parseAccepts(Input* input, nlohmann::json const& value);

    // ---- Limits and attribute-info checks ---------------------------------------------
    // For the eight limit keys: the tag a limit takes from the default value.
    static bool setAttrDataType(AttrData const& value, AttrType& limitType, String key);
    // Stores one number in a limit; direction > 0 an exclusive minimum, < 0 an
    // exclusive maximum. False, silently, when the value is not a number.
    static bool parseNumber(AttrData& limit, nlohmann::json const& value, long long direction);
    static bool checkInputInfo(Input* input);
    static bool checkOutputInfo(interfaces::IOutput* output);

    // Outcome of reading one limit, for callers that must tell a refused
    // out-of-range integer (limit unchanged, nothing logged) from a stored one.
    enum class LimitRead { Stored, NotNumber, NotNumeric, OutOfRange };
    static LimitRead readLimit(AttrData& limit, nlohmann::json const& value, long long direction);
    static bool isLimitKey(String const& key);
    // +1 for the exclusive minima, -1 for the exclusive maxima, 0 otherwise.
    static long long limitDirection(String const& key);

    // ---- Enumerations -------------------------------------------------------------------
    // module: the defining library's handle (the process for the core library),
    // null when there is none.
    static bool parseEnum(Input* input, nlohmann::json const& value, void* module);

    // ---- Input declarations -------------------------------------------------------------
    // Container: the prototype node of a node type, or an Object input.
    template <class Container>
    static bool parseInputs(Container* container, nlohmann::json const& jsonInputs, void* module)
    {
        return parseInputsIn(container, jsonInputs, module);
    }
    static bool parseInputsIn(interfaces::IInputContainer* container, nlohmann::json const& jsonInputs,
                              void* module);

    // ---- Output declarations ----------------------------------------------------------------
    // Declares (or takes over) the outputs of a prototype node.
    static bool parseOutputs(interfaces::INode* node, nlohmann::json const& jsonOutputs);

    // ---- Node-type entries ------------------------------------------------------------------
    // Reads one node-type object into a prototype: inputs, outputs, icon,
    // labels and help texts. Adds and updates; clears nothing.
    static bool parseNode(Node* type, nlohmann::json const& object, void* libModule);

    // ---- Defining the node types of a document ------------------------------------------------
    // Defines the document's types in dependency order, merges same-document
    // bases, inherits from all bases, stamps the library and builds layouts.
    static bool defineNodes(Scene* scene, ds::TopoMap<String>& graph, nlohmann::json const& document,
                            QndLibrary* lib);
    // Appends the definitions of every base of node, depth first, each once.
    static void getBaseDefs(interfaces::IScene* scene, ds::Vector<interfaces::INode*>& defs,
                            interfaces::INode* node);
    // Appends every direct and indirect dependency of node not in out yet.
    static void getDependencies(ds::TopoMap<String>& graph, ds::TopoMap<String>::Node* node,
                                ds::Vector<String>& out);

    // ---- Layouts ----------------------------------------------------------------------------------
    // Appends the items of a "layout" array to parent. Context: the node type
    // itself, or the object input (or first object-array element) whose
    // members the layout names.
    template <class Context>
    static bool parseLayout(interfaces::INode* type, Context* context, Layout* parent, nlohmann::json const& layout,
                            nlohmann::json const& document, StringVector bases)
    {
        return parseLayoutIn(type, context, layoutLocation(context), parent, layout, document, bases);
    }
    static bool parseLayoutIn(interfaces::INode* type, interfaces::IInputContainer* context, String location,
                              Layout* parent, nlohmann::json const& layout, nlohmann::json const& document,
                              StringVector const& bases);
    // The place messages name: the type name, or the input's path.
    static String layoutLocation(interfaces::INode const* context);
    static String layoutLocation(interfaces::IInput const* context);

    static bool parseArrayHeader(nlohmann::json const& header, String context, os::LanguageTexts& labels);
    static bool parseHeaderReference(String base, String header, nlohmann::json const& layout, String context,
                                     os::LanguageTexts& labels, bool& expand, nlohmann::json& out);
    static bool parseObjectReference(String base, String object, nlohmann::json const& layout, String context,
                                     nlohmann::json& out);

    // ---- The document reader ----------------------------------------------------------------------
    // Reads one document into the scene's definitions: all of it or, after
    // any failure, none of it. With a library the document is the library's
    // own text and text is not read.
    static bool parseDefs(Scene* scene, String text, QndLibrary* lib);
};

// The scene's entry into the reader.
bool parseDefsImpl(Scene* scene, String text, QndLibrary* lib);

} // namespace tq::quelt_sdk::impl
