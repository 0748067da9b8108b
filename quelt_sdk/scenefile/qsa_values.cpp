// The value of a qsa assignment: booleans, numbers, strings, constructor
// forms of vectors, colours and matrices, the group forms of arrays and
// objects, node references; and the matching of a value to its input:
// assigned, converted (with a warning where it narrows) or refused.

#include "quelt_sdk/scenefile/qsa_reader.h"

#include "core/text/tq_stringvector.h"
#include "quelt_sdk/interfaces/attr.h"
#include "quelt_sdk/interfaces/node.h"
#include "quelt_sdk/model/input.h"

#include <cmath>
#include <limits>

namespace tq::quelt_sdk::impl {

using interfaces::IInput;

namespace {

struct Constructor {
    AttrType type;
    std::uint64_t components;
};

// Constructor names, looked up in lower case; built once, then only read.
ds::HashMap<String, Constructor> const& scalarTypes()
{
    static ds::HashMap<String, Constructor> const table = [] {
        ds::HashMap<String, Constructor> t;
        t.set("vec2", {AttrType::Vec2, 2});
        t.set("vec3", {AttrType::Vec3, 3});
        t.set("vec4", {AttrType::Vec4, 4});
        t.set("pos2", {AttrType::Pos2, 2});
        t.set("pos3", {AttrType::Pos3, 3});
        t.set("quat", {AttrType::Quat, 4});
        t.set("mat3", {AttrType::Mat3, 9});
        t.set("mat4", {AttrType::Mat4, 16});
        t.set("rgba", {AttrType::Rgba, 4});
        return t;
    }();
    return table;
}

// The first count blank-separated numbers of the text into out, each parsed
// even after one has failed. Fewer numbers leave out untouched.
bool parseComponents(String const& text, std::uint64_t count, double* out)
{
    StringVector const parts = text.split(' ', true);
    if (parts.size() < count)
        return false;
    bool ok = true;
    for (std::uint64_t i = 0; i < count; ++i)
        ok = String::parse(parts[i], out[i]) && ok;
    return ok;
}

} // namespace

String QsaParser::AssignInfo::valueString() const
{
    String text = valueToken.text;
    if (!countToken.text.isEmpty())
        text += "[]";
    if (text.len() > 20)
        text = text.substring(0, 20) + "...";
    return text;
}

bool QsaParser::value(AssignInfo& info)
{
    if (!peek(0).is(Token::Equals))
        return false;
    consume();
    if (scalar(info))
        info.scalar = true;
    else if (buffer(info))
        info.buffer = true;
    else if (reference(info))
        info.reference = true;
    else
        tokenError("(scalar|buffer|reference)", peek(0));
    if (!peek(0).is(Token::Semicolon))
        tokenError(";", peek(0));
    consume();
    return true;
}

bool QsaParser::scalar(AssignInfo& info)
{
    Token const& t = peek(0);
    AttrData& v = info.value;
    switch (t.type) {
    case Token::True:
    case Token::False: {
        info.valueToken = consume();
        v.tag = AttrType::Bool;
        bool b = false;
        bool const ok = String::parse(info.valueToken.text, b);
        v.payload.boolean = b;
        return ok;
    }
    case Token::Real:
        info.valueToken = consume();
        v.tag = AttrType::Real;
        return String::parse(info.valueToken.text, v.payload.reals[0]);
    case Token::Integer: {
        info.valueToken = consume();
        String const& text = info.valueToken.text;
        // Only a lower-case suffix makes an unsigned number: "7U" is an Int.
        if (text.endsWith("u")) {
            v.tag = AttrType::UInt;
            return String::parse(text, v.payload.uinteger, String::Dec);
        }
        v.tag = AttrType::Int;
        return String::parse(text, v.payload.integer, String::Dec);
    }
    case Token::String: {
        info.valueToken = consume();
        String const& text = info.valueToken.text;
        String const inner = text.len() < 2 ? String() : text.substring(1, text.len() - 2);
        v.tag = AttrType::String;
        v.copyString(inner.unescape());
        return true;
    }
    case Token::Braces:
        info.valueToken = consume();
        v.tag = AttrType::Object;
        return true;
    case Token::Brackets:
        info.valueToken = consume();
        v.tag = AttrType::Array;
        return true;
    case Token::Identifier: {
        if (!peek(1).is(Token::Parens))
            return false;
        auto const* entry = scalarTypes().findNode(t.text.toLower(true));
        if (!entry)
            return false;
        info.valueToken = consume();
        info.argumentsToken = consume();
        String const args = info.argumentsToken.text.trimChars("()");
        v.tag = entry->value.type;
        if (v.tag != AttrType::Rgba)
            return parseComponents(args, entry->value.components, v.payload.reals);
        // A colour without alpha is opaque.
        if (parseComponents(args, 4, v.payload.reals))
            return true;
        if (!parseComponents(args, 3, v.payload.reals))
            return false;
        v.payload.reals[3] = 1.0;
        return true;
    }
    default: return false;
    }
}

bool QsaParser::reference(AssignInfo& info)
{
    if (!peek(0).is(Token::Identifier) && !peek(0).is(Token::Null))
        return false;
    info.reference = true;
    info.referenceToken = consume();
    info.valueToken = info.referenceToken;
    return true;
}

// ---- Matching a value to its input ------------------------------------------------------------------

void QsaParser::matchValue(AssignInfo& info, IInput* input)
{
    AttrData& v = info.value;
    // Arrays are filled element by element, through their paths, and objects
    // member by member: neither is ever assigned whole.
    if (input->isArray(AttrType::Null) || input->isObject()) {
        wrongTypeError(info.valueString(), input);
        return;
    }
    if (input->isBuffer(DataType::Null)) {
        if (v.tag != AttrType::Buffer) {
            wrongTypeError(attrTypeName(v.tag), input);
            return;
        }
        if (matchBuffer(info, input) && !refusedValue(info, input))
            takeValue(info, input);
        return;
    }
    // Checked before any conversion: an infinity rounded to an integer has
    // no value at all.
    if (refusedValue(info, input))
        return;
    bool const untyped = input->type() == AttrType::Null && v.tag != AttrType::Array && v.tag != AttrType::Object;
    if (v.tag != input->type() && !untyped) {
        AttrData converted = AttrData::of(input->type());
        bool narrowed = false;
        if (!convert(v, converted, narrowed)) {
            wrongTypeError(attrTypeName(v.tag), input);
            return;
        }
        if (narrowed)
            narrowTypeWarning(attrTypeName(v.tag), input);
        v = converted; // the convertible kinds own nothing
    }
    takeValue(info, input);
}

void QsaParser::takeValue(AssignInfo& info, IInput* input)
{
    auto* target = dynamic_cast<Input*>(input);
    if (!target)
        return;
    String const text = info.value.tag == AttrType::String && info.value.payload.text ? String(info.value.payload.text)
                                                                                        : String();
    bool const isString = info.value.tag == AttrType::String;
    typeBufferElements(info, input);
    if (!target->assign(info.value))
        return;
    info.value = AttrData(); // the input owns the text or the bytes now

    if (!isString)
        return;
    interfaces::IAttrInfo* attrInfo = input->info();
    if (attrInfo && attrInfo->isEnum() && !attrInfo->findEnumItemString(text) && input->name() != "colorSpace")
        badEnumValueWarning(text, input);
}

} // namespace tq::quelt_sdk::impl
