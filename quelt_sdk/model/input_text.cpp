// An input's value and default as value text: 0.5f, 7u, vec3(1 2 3),
// "quoted text". A default cannot hold a node, buffer or children, so those
// types print their default as "null".

#include "quelt_sdk/model/input.h"

namespace tq::quelt_sdk::impl {

namespace {

// Joins the first count components with single spaces and checks no bounds: count must fit T's
// operator[], which for the matrices has to run over all 9 or 16 elements.
template <class T>
String componentText(T const& value, int count)
{
    String text;
    for (int i = 0; i < count; ++i) {
        if (i)
            text += " ";
        text += String::format(value[i]);
    }
    return text;
}

// Leaves empty text empty and adds the suffix once: "0.5" becomes "0.5f", while text that already
// ends in f stays as it is.
String withSuffix(String const& text, char const* suffix)
{
    return text.isEmpty() || text.endsWith(suffix) ? text : text + suffix;
}

String typedText(AttrType type, String const& components)
{
    if (components.isEmpty())
        return components;
    // The lower-cased temporary lives to the end of the full expression, so the pointer from buf()
    // still holds while format reads it.
    return String::format("%s(%s)", String(attrTypeName(type)).toLower(true).buf(), components.buf());
}

} // namespace

String Input::valueToString() const
{
    return m_value.valueToString();
}

// The tag of the current value picks the case; the accessor for that type then reads the default.
String Input::defaultToString() const
{
    // A missing default leaves the accessor's zero value: every component 0,
    // for quaternions and colours as well.
    switch (m_value.tag) {
    case AttrType::Bool: {
        bool value = false;
        // The reset keeps the text independent of anything a failing accessor wrote to value.
        if (!defaultValBool(value))
            value = false;
        return String::format(value);
    }
    case AttrType::Int: {
        long long value = 0;
        if (!defaultValInt(value))
            value = 0;
        return String(value);
    }
    case AttrType::UInt: {
        unsigned long long value = 0;
        if (!defaultValUInt(value))
            value = 0;
        return withSuffix(String(value), "u");
    }
    case AttrType::Real: {
        double value = 0.0;
        if (!defaultValReal(value))
            value = 0.0;
        return withSuffix(String::format(value), "f");
    }
// Kind is pasted into the case label, the accessor's name and the type name, so Vec3 reads through
// defaultValVec3. Count must match the components of Type.
#define TQ_DEFAULT_TEXT(Kind, Type, Count)                          \
    case AttrType::Kind: {                                          \
        Type value{};                                               \
        if (!defaultVal##Kind(value))                               \
            value = Type{};                                         \
        return typedText(AttrType::Kind, componentText(value, Count)); \
    }
        TQ_DEFAULT_TEXT(Vec2, math::Vec2d, 2)
        TQ_DEFAULT_TEXT(Vec3, math::Vec3d, 3)
        TQ_DEFAULT_TEXT(Vec4, math::Vec4d, 4)
        TQ_DEFAULT_TEXT(Pos2, math::Pos2d, 2)
        TQ_DEFAULT_TEXT(Pos3, math::Pos3d, 3)
        TQ_DEFAULT_TEXT(Quat, math::Quatd, 4)
        TQ_DEFAULT_TEXT(Rgba, math::Rgbad, 4)
        TQ_DEFAULT_TEXT(Mat3, math::Mat3d, 9)
        TQ_DEFAULT_TEXT(Mat4, math::Mat4d, 16)
#undef TQ_DEFAULT_TEXT
    case AttrType::String: {
        String value;
        if (!defaultValString(value))
            value = String();
        // Escaping comes before the outer quotes are added, so these stay plain delimiters.
        return String("\"") + value.escape() + "\"";
    }
    default: return String("null");
    }
}

} // namespace tq::quelt_sdk::impl
