// Input declarations: the "inputs" object of a node-type entry, or of an
// object input's entry, declared into its container (the prototype node or
// the object input).

#include "quelt_sdk/qnd/qndparser.h"

#include "core/containers/tq_bufref.h"
#include "quelt_sdk/model/attrdata.h"
#include "quelt_sdk/model/attrinfo.h"
#include "quelt_sdk/model/input.h"
#include "quelt_sdk/interfaces/attr.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <utility>
#include <vector>

namespace tq::quelt_sdk::impl {

namespace {

// Turns a JSON object of input declarations into inputs of a container, each with an AttrInfo that
// holds its metadata. Control runs from parseInputsIn, which sorts the entries by name, to
// declareInput, which resolves the type text, finds or creates the input, applies the entry's
// members to its AttrInfo one by one and has the result checked at the end. Nested "inputs"
// members go back through the parser with the new input as the container. The first failure ends
// the reading, and inputs declared before it stay in the container.
enum class Form { Single, Array, ObjectArray, Buffer };

// The parsed form of a type text, filled by resolveType. An object array also sets attrType, to
// Object. For a buffer attrType stays Null, so code that handles buffers has to read dataType
// instead.
struct TypeText {
    Form form = Form::Single;
    AttrType attrType = AttrType::Null; // Single and Array
    DataType dataType = DataType::Null; // Buffer
};

// "K", "K[]", "object[]" or "B[]"; false for every other text.
bool resolveType(String const& text, TypeText& out)
{
    if (text.endsWith("[]", false)) {
        // The element name is the text before the bracket: "object[]" gives "object", which maps
        // to AttrType::Object and so becomes an ObjectArray and not a plain Array.
        String const element = text.toLast('[', false);
        // Attribute types are tried before data types, so a name known to both makes an array of
        // inputs and not a buffer.
        if (s_attrTypeMap.findNode(element)) {
            out.attrType = QndParser::getAttrType(element);
            out.form = out.attrType == AttrType::Object ? Form::ObjectArray : Form::Array;
            return true;
        }
        if (QndParser::isDataType(element)) {
            out.form = Form::Buffer;
            out.dataType = QndParser::getDataType(element);
            return true;
        }
        return false;
    }
    // The name is looked up before getAttrType is asked, so an unknown name is turned down here
    // and out stays untouched.
    if (!s_attrTypeMap.findNode(text))
        return false;
    out.form = Form::Single;
    out.attrType = QndParser::getAttrType(text);
    return true;
}

Input* asImpl(interfaces::IInput* input)
{
    // The cast gives null both for a null input and for another implementation of the interface,
    // so callers need one test for either case.
    return dynamic_cast<Input*>(input);
}

// The initial default of a single input: its type's zero (identity for
// rotations and matrices, opaque black for colours).
AttrData initialValue(AttrType type)
{
    switch (type) {
    case AttrType::Bool:
        return AttrData::of(false);
    case AttrType::Int:
        return AttrData::of(0ll);
    case AttrType::UInt:
        return AttrData::of(0ull);
    case AttrType::Real:
        return AttrData::of(0.0);
    case AttrType::Vec2:
        return AttrData::of(math::Vec2d::zero);
    case AttrType::Vec3:
        return AttrData::of(math::Vec3d::zero);
    case AttrType::Vec4:
        return AttrData::of(math::Vec4d::zero);
    case AttrType::Pos2:
        return AttrData::of(math::Pos2d::zero);
    case AttrType::Pos3:
        return AttrData::of(math::Pos3d::zero);
    case AttrType::Quat:
        return AttrData::of(math::Quatd::identity);
    case AttrType::Rgba:
        return AttrData::of(math::Rgbad::black);
    case AttrType::Mat3:
        return AttrData::of(math::Mat3d::identity);
    case AttrType::Mat4:
        return AttrData::of(math::Mat4d::identity);
    default:
        // Types without a case above get a value made from the type alone. The tag still matters,
        // because applyLimit works from the type of m_value.
        return AttrData::of(type);
    }
}

void giveInfo(interfaces::IInput* input, AttrData const& value)
{
    // Replaces whatever info the input had. declareInput reads this object back through info() and
    // fails without it, so every newly created input that is returned has to pass through here.
    auto* info = new AttrInfo();
    info->m_value = value;
    input->setInfo(info);
}

AttrData arrayValue(AttrType elementType)
{
    AttrData value = AttrData::of(AttrType::Array);
    // Unlike a plain array's value, this one records the element type; it is used for arrays of
    // objects.
    value.payload.children.elementType = elementType;
    return value;
}

AttrData bufferValue(DataType elementType)
{
    AttrData value = AttrData::of(AttrType::Buffer);
    value.payload.buffer.type = elementType;
    return value;
}

// An accepted redeclaration of the existing input r; false after its message.
bool checkRedefinition(Input* r, TypeText const& t)
{
    // Compares without changing r. The Single and Array cases break out to the shared message at
    // the end, while the other two forms print their own.
    switch (t.form) {
    case Form::Single:
        if (r->type() == t.attrType)
            return true;
        break;
    case Form::Array:
        if (r->type() == AttrType::Array && r->arrayType() == t.attrType)
            return true;
        break;
    case Form::ObjectArray:
        // For this form r is the first element of the array and not the array itself, so the type
        // to expect is Object and not Array.
        if (r->type() == AttrType::Object)
            return true;
        QndParser::error("attempting to redefine %s %s to %s", r->typeString().buf(), r->path().buf(),
                         attrTypeName(AttrType::Object));
        return false;
    case Form::Buffer:
        if (r->type() == AttrType::Buffer) {
            // A buffer whose data type is still Null accepts any declared element type; otherwise
            // the two must be equal.
            if (r->bufferType() == t.dataType || r->bufferType() == DataType::Null)
                return true;
            QndParser::error("attempting to redefine %s[] %s to %s[]", dataTypeName(r->bufferType()),
                             r->path().buf(), dataTypeName(t.dataType));
            return false;
        }
        QndParser::error("attempting to redefine %s %s to %s[]", r->typeString().buf(), r->path().buf(),
                         dataTypeName(t.dataType));
        return false;
    }
    QndParser::error("attempting to redefine %s %s to %s", r->typeString().buf(), r->path().buf(),
                     attrTypeName(t.attrType));
    return false;
}

// A new input of the declared form, with fresh metadata; null after its message.
// For an object array that already exists (empty), only its element is new.
Input* createDeclared(interfaces::IInputContainer* container, String const& name, TypeText const& t,
                      bool arrayExists = false)
{
    // The returned input is the one that the entry's members are applied to. For an object array
    // that is the appended element, not the array.
    switch (t.form) {
    case Form::Single: {
        Input* const r = asImpl(container->createInput(name, t.attrType));
        if (!r) {
            QndParser::error("failed to create '%s' input '%s'", attrTypeName(t.attrType), name.buf());
            return nullptr;
        }
        giveInfo(r, initialValue(t.attrType));
        return r;
    }
    case Form::Array: {
        Input* const r = asImpl(container->createArray(name, t.attrType));
        if (!r) {
            QndParser::error("failed to create '%s' input '%s'",
                             String::format("%s[]", attrTypeName(t.attrType)).buf(), name.buf());
            return nullptr;
        }
        // The element type stays out of a plain array's metadata.
        giveInfo(r, AttrData::of(AttrType::Array));
        return r;
    }
    case Form::ObjectArray: {
        Input* const array = asImpl(container->createArray(name, AttrType::Object));
        if (!array) {
            QndParser::error("failed to create '%s' input '%s'",
                             String::format("%s[]", attrTypeName(AttrType::Object)).buf(), name.buf());
            return nullptr;
        }
        // An existing array keeps the metadata it has; it gets a fresh one just when it has none.
        if (!arrayExists || !array->info())
            giveInfo(array, arrayValue(AttrType::Object));
        Input* const r = asImpl(array->appendElement());
        if (!r) {
            QndParser::error("failed to append element to '%s[]' input '%s'", attrTypeName(AttrType::Object),
                             name.buf());
            return nullptr;
        }
        // The element needs info of its own, since keys such as "label" or "inputs" of an object
        // array entry are applied to it.
        giveInfo(r, AttrData::of(AttrType::Object));
        return r;
    }
    case Form::Buffer: {
        Input* const r = asImpl(container->createInput(name, AttrType::Buffer));
        if (!r) {
            QndParser::error("failed to create '%s[]' input '%s'", dataTypeName(t.dataType), name.buf());
            return nullptr;
        }
        // Only the type is filled in, which gives the input its data type before there is any
        // data.
        BufRef empty;
        empty.type = t.dataType;
        r->setBuffer(empty);
        giveInfo(r, bufferValue(t.dataType));
        return r;
    }
    }
    return nullptr;
}

// The input that an entry describes: the existing one (after the
// redefinition rules) or a new one. Null after a message.
Input* declare(interfaces::IInputContainer* container, String const& name, TypeText const& t)
{
    // AttrType::Null asks for a match of any type, so an input of the same name but another type
    // is found and goes through the redefinition rules.
    if (!container->hasInputNamed(name, AttrType::Null))
        return createDeclared(container, name, t);

    Input* const existing = asImpl(container->inputNamed(name));
    if (!existing) {
        QndParser::error("failed to create '%s' input '%s'", attrTypeName(t.attrType), name.buf());
        return nullptr;
    }
    // An accepted redeclaration keeps its AttrInfo: members of the new entry are written over the
    // old ones, and settings that the entry does not mention stay as they were.
    if (t.form != Form::ObjectArray)
        return checkRedefinition(existing, t) ? existing : nullptr;

    // An object array is described by its first element. Only an array of
    // objects qualifies: the first child of a plain object input, say, is not
    // an element, and creating the array anew beside an input of another type
    // would leave two inputs of one name.
    if (!existing->isObjectArray()) {
        QndParser::error("attempting to redefine %s %s to %s", existing->typeString().buf(), existing->path().buf(),
                         attrTypeName(AttrType::Object));
        return nullptr;
    }
    if (existing->inputCount() > 0) {
        Input* const r = asImpl(existing->inputAt(0));
        if (!r) {
            QndParser::error("failed to append element to '%s[]' input '%s'", attrTypeName(AttrType::Object),
                             name.buf());
            return nullptr;
        }
        // The element is checked as well as the array, and must itself be an Object.
        return checkRedefinition(r, t) ? r : nullptr;
    }
    // An empty array of objects gets the element its entry describes.
    return createDeclared(container, name, t, true);
}

bool applyLimit(Input* r, AttrInfo* info, String const& key, nlohmann::json const& v)
{
    AttrData* limit = nullptr;
    // The plain and "ex" keys share one slot. Members arrive in byte order, so with both "max" and
    // "maxex" present the second is read later and replaces the first; if it is out of range, the
    // value from "max" is kept. The final else relies on isLimitKey having filtered the keys.
    if (key == "max" || key == "maxex")
        limit = &info->m_hardMax;
    else if (key == "min" || key == "minex")
        limit = &info->m_hardMin;
    else if (key == "smax" || key == "smaxex")
        limit = &info->m_softMax;
    else
        limit = &info->m_softMin;

    // Copied before setAttrDataType and readLimit can touch the limit, so that the out-of-range
    // case can put back its type tag as well as its number.
    AttrData const before = *limit;
    if (!QndParser::setAttrDataType(info->m_value, limit->tag, key))
        return false;
    switch (QndParser::readLimit(*limit, v, QndParser::limitDirection(key))) {
    case QndParser::LimitRead::Stored:
        // Just the hard limits have a "declared" flag. It is set once a number has been stored, so
        // an ignored out-of-range limit does not count as declared.
        if (limit == &info->m_hardMin)
            info->m_declaredMin = true;
        else if (limit == &info->m_hardMax)
            info->m_declaredMax = true;
        return true;
    case QndParser::LimitRead::OutOfRange:
        // An integer the limit's type cannot hold: the limit stays as it was.
        *limit = before;
        QndParser::warning(String::format("%s.%s: %s is out of range for an %s input, ignored", r->path().buf(),
                                          key.buf(), v.dump().c_str(), attrTypeName(info->m_value.tag)));
        // Returning true lets the rest of the entry be read; an unusable number costs the limit
        // but not the input.
        return true;
    case QndParser::LimitRead::NotNumber:
        QndParser::error("failed to parse %s.%s, expected number, found %s", r->path().buf(), key.buf(),
                         QndParser::kindName(v));
        return false;
    case QndParser::LimitRead::NotNumeric:
        // Falls through to the failure return, with no message from this function.
        break;
    }
    return false;
}

// Applies one member of an entry. False ends the whole declaration, while true also covers members
// that are skipped, such as unknown keys.
bool applyKey(Input* r, AttrInfo* info, String const& key, nlohmann::json const& v, void* module)
{
    String const path = r->path();
    // Already used by declareInput to find or create the input.
    if (key == "type")
        return true;
    if (key == "accepts") {
        if (QndParser::parseAccepts(r, v))
            return true;
        QndParser::error("Failed to parse 'accepts' element");
        return false;
    }
    if (key == "value") {
        if (QndParser::parseValue(r, v))
            return true;
        QndParser::error("failed to parse 'value' input element");
        return false;
    }
    if (key == "enum") {
        if (QndParser::parseEnum(r, v, module))
            return true;
        QndParser::error("Failed to parse 'enum' element");
        return false;
    }
    if (QndParser::isLimitKey(key))
        return applyLimit(r, info, key, v);
    if (key == "prec") {
        // The default is set before the type test, so a value of the wrong kind leaves 3 behind.
        // "step" and "rt" follow the same pattern with 1.0 and true.
        info->m_precision = 3;
        if (!v.is_number()) {
            QndParser::error("failed to parse %s.%s, expected number, found %s", path.buf(), key.buf(),
                             QndParser::kindName(v));
            return false;
        }
        // Fractions are dropped; what no precision can be saturates.
        if (v.is_number_unsigned()) {
            info->m_precision = v.get<std::uint64_t>();
        } else if (v.is_number_integer()) {
            info->m_precision = v.get<std::int64_t>() < 0 ? 0 : static_cast<unsigned long long>(v.get<std::int64_t>());
        } else {
            double const x = v.get<double>();
            // Written as !(x > 0.0) so that NaN gives 0 along with zero and negatives. The upper
            // bound is 2^64 and is tested before the cast, which is undefined for larger values.
            // So 2.7 gives 2, -4.5 gives 0 and 1e30 gives UINT64_MAX.
            info->m_precision = !(x > 0.0)                   ? 0ull
                                : x >= 18446744073709551616.0 ? UINT64_MAX
                                                              : static_cast<unsigned long long>(x);
        }
        return true;
    }
    if (key == "step") {
        info->m_step = 1.0;
        if (!v.is_number()) {
            QndParser::error("failed to parse %s.%s, expected number, found %s", path.buf(), key.buf(),
                             QndParser::kindName(v));
            return false;
        }
        info->m_step = v.get<double>();
        return true;
    }
    if (key == "rt") {
        info->m_realtime = true;
        if (!v.is_boolean()) {
            QndParser::error("failed to parse %s.%s, expected bool, found %s", path.buf(), key.buf(),
                             QndParser::kindName(v));
            return false;
        }
        info->m_realtime = v.get<bool>();
        return true;
    }
    if (key == "units") {
        if (!v.is_string()) {
            QndParser::error("expected string at %s.%s, found %s", path.buf(), key.buf(), QndParser::kindName(v));
            return false;
        }
        info->m_units = QndParser::toString(v);
        return true;
    }
    if (key == "label" || key == "help") {
        // Both keys have the same format and differ only in the map they fill.
        if (QndParser::parseStrings((key == "label" ? info->m_labels : info->m_helps).edit(), v))
            return true;
        QndParser::error("failed to parse %s.%s", path.buf(), key.buf());
        return false;
    }
    if (key == "inputs") {
        if (!v.is_object()) {
            QndParser::error("failed to parse %s.%s", path.buf(), key.buf());
            return false;
        }
        // r is the container of the nested inputs. For an object array it is the first element, so
        // the members are declared inside that element.
        if (QndParser::parseInputs(r, v, module))
            return true;
        QndParser::error("failed to parse %s.inputs", path.buf());
        return false;
    }
    // Keys that start with "$" are skipped without the warning that other unknown keys get.
    if (key.startsWith("$", false))
        return true;
    QndParser::warning(String::format("unrecognized element at %s: %s", path.buf(), key.buf()));
    return true;
}

// Entry, name and type text are checked before anything is created, so a failure in those leaves
// the container unchanged. A failure after declare leaves the input in place with the members
// applied so far.
bool declareInput(interfaces::IInputContainer* container, String const& name, nlohmann::json const& entry,
                  void* module)
{
    if (!entry.is_object()) {
        QndParser::error("jsonInput must be an an object");
        return false;
    }
    if (!name.isSimpleCID()) {
        QndParser::error("string '%s' is not a valid Input name", name.buf());
        return false;
    }
    auto const typeIt = entry.find("type");
    // The end test must come first, since the iterator may not be dereferenced when "type" is
    // absent.
    if (typeIt == entry.end() || !typeIt->is_string()) {
        QndParser::error("jsonInput missing 'type' attribute");
        return false;
    }
    String const typeText = QndParser::toString(*typeIt);
    TypeText type;
    if (!resolveType(typeText, type)) {
        QndParser::error("invalid type '%s' specified for input '%s'", typeText.buf(), name.buf());
        return false;
    }

    Input* const r = declare(container, name, type);
    if (!r)
        return false;
    AttrInfo* const info = dynamic_cast<AttrInfo*>(r->info());
    if (!info) {
        QndParser::error("failed to get attr info for %s", name.buf());
        return false;
    }

    // Members come in byte order of their keys (the document's sorted map).
    for (auto it = entry.begin(); it != entry.end(); ++it) {
        if (!applyKey(r, info, String(it.key().c_str()), *it, module))
            return false;
    }

    // Has to wait until all members are applied: limits such as "min" are read before "value"
    // because of the key order, so the info is not complete until the loop is done.
    if (!QndParser::checkInputInfo(r)) {
        QndParser::error("Failed to check InputInfo for '%s'", r->path().buf());
        return false;
    }
    return true;
}

} // namespace

bool QndParser::parseInputsIn(interfaces::IInputContainer* container, nlohmann::json const& jsonInputs,
                              void* module)
{
    if (!jsonInputs.is_object()) {
        error("jsonInputs must be an object");
        return false;
    }
    // A null container fails without a message here, and an empty object returns true without
    // declaring anything.
    if (!container)
        return false;

    // Inputs are declared in the order of the String comparison (signed bytes),
    // which for the valid names equals the document's key order.
    std::vector<std::pair<String, nlohmann::json const*>> entries;
    entries.reserve(jsonInputs.size());
    // The pairs hold pointers into jsonInputs and not copies, so the document must stay alive and
    // unchanged until the loop below has finished.
    for (auto it = jsonInputs.begin(); it != jsonInputs.end(); ++it)
        entries.emplace_back(String(it.key().c_str()), &*it);
    // Stable, so names that compare equal keep the document's order. This can happen because a key
    // is cut at its first NUL when it becomes a String; the later entry then counts as a
    // redeclaration.
    std::stable_sort(entries.begin(), entries.end(),
                     [](auto const& a, auto const& b) { return a.first < b.first; });

    for (auto const& [name, entry] : entries) {
        if (!declareInput(container, name, *entry, module))
            return false;
    }
    return true;
}

} // namespace tq::quelt_sdk::impl
