// Default values ("value"), localized strings ("label", "help") and accepted
// node types ("accepts") of input and output entries.

#include "quelt_sdk/qnd/qndparser.h"

#include "quelt_sdk/model/attrdata.h"
#include "quelt_sdk/model/attrinfo.h"
#include "quelt_sdk/model/attrkinds.h"
#include "quelt_sdk/model/input.h"
#include "quelt_sdk/interfaces/attr.h"

#include <nlohmann/json.hpp>

#include <cstdint>

namespace tq::quelt_sdk::impl {

namespace {

// 1/255 as the double the colour rule multiplies by (not a division).
constexpr double kByteToUnit = 0.00392156862745098;

AttrInfo* implInfo(interfaces::IAttrInfo* info)
{
    return dynamic_cast<AttrInfo*>(info);
}

// Components a vector-form type keeps of the four read; 0 for other types.
unsigned vectorComponents(AttrType type)
{
    return impl::isVectorLike(type) ? static_cast<unsigned>(impl::componentCount(type)) : 0u;
}

// Replaces the metadata default by a freshly read record of the same type.
// The metadata owns its own copy of a text; the record keeps its own.
void storeDefault(AttrInfo* info, AttrData const& data)
{
    if (data.tag == AttrType::String) {
        info->m_value.copyString(data.payload.text);
        return;
    }
    info->m_value = data;
}

} // namespace

template <class T>
bool QndParser::parseNumber(nlohmann::json const& object, char const* key, T& out, T fallback)
{
    out = fallback;
    if (!object.is_object())
        return false;
    auto const it = object.find(key);
    if (it == object.end() || !it->is_number())
        return false;
    out = it->template get<T>();
    return true;
}

template bool QndParser::parseNumber<double>(nlohmann::json const&, char const*, double&, double);

bool QndParser::parseVector(nlohmann::json const& value, math::Vec4d& out)
{
    out = math::Vec4d{};
    if (value.is_number()) {
        // Integers are converted from their own kind, so a literal beyond the
        // signed 64-bit range keeps its magnitude.
        double const v = value.get<double>();
        out = math::Vec4d{{v, v, v, v}};
        return true;
    }
    if (!value.is_object())
        return false;
    if (parseNumber<double>(value, "r", out[0], 0.0)) {
        parseNumber<double>(value, "g", out[1], 0.0);
        parseNumber<double>(value, "b", out[2], 0.0);
        parseNumber<double>(value, "a", out[3], 1.0);
        return true;
    }
    if (!parseNumber<double>(value, "x", out[0], 0.0))
        return false;
    parseNumber<double>(value, "y", out[1], 0.0);
    parseNumber<double>(value, "z", out[2], 0.0);
    parseNumber<double>(value, "w", out[3], 0.0);
    return true;
}

bool QndParser::parseValue(AttrData& data, String path, nlohmann::json const& value)
{
    bool filled = false;
    return parseValue(data, path, value, filled);
}

bool QndParser::parseValue(AttrData& data, String path, nlohmann::json const& value, bool& filled)
{
    filled = false;
    char const* const where = path.buf();
    switch (data.tag) {
    case AttrType::Bool:
        if (!value.is_boolean()) {
            error("expected boolean at %s, found %s", where, kindName(value));
            return false;
        }
        data.payload.boolean = value.get<bool>();
        break;
    case AttrType::Int:
        if (!value.is_number_integer()) {
            error("expected (u)int at %s, found %s", where, kindName(value));
            return false;
        }
        // A literal above the signed range would wrap to a negative default.
        if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
            warning(String::format("'value' %llu at %s is out of range for an Int input, ignored",
                                   static_cast<unsigned long long>(value.get<std::uint64_t>()), where));
            return true;
        }
        data.payload.integer = value.get<std::int64_t>();
        break;
    case AttrType::UInt:
        if (!value.is_number_unsigned()) {
            error("expected uint at %s, found %s", where, kindName(value));
            return false;
        }
        data.payload.uinteger = value.get<std::uint64_t>();
        break;
    case AttrType::Real:
        if (!value.is_number()) {
            error("expected number at %s, found %s", where, kindName(value));
            return false;
        }
        data.payload.reals[0] = value.get<double>();
        break;
    case AttrType::Vec2:
    case AttrType::Vec3:
    case AttrType::Vec4:
    case AttrType::Pos2:
    case AttrType::Pos3:
    case AttrType::Quat:
    case AttrType::Rgba: {
        math::Vec4d v;
        if (!parseVector(value, v)) {
            error("expected vector at %s, found %s", where, kindName(value));
            return false;
        }
        if (data.tag == AttrType::Rgba && (v[0] > 1.0 || v[1] > 1.0 || v[2] > 1.0 || v[3] > 1.0)) {
            for (unsigned i = 0; i < 4; ++i)
                v[i] *= kByteToUnit;
        }
        unsigned const n = vectorComponents(data.tag);
        for (unsigned i = 0; i < n; ++i)
            data.payload.reals[i] = v[i];
        break;
    }
    case AttrType::String:
        if (!value.is_string()) {
            error("expected string at %s, found %s", where, kindName(value));
            return false;
        }
        data.copyString(toString(value));
        break;
    default:
        warning(String::format("'value' element not supported for '%s' input type [%s]", attrTypeName(data.tag),
                               where));
        return true;
    }
    filled = true;
    return true;
}

bool QndParser::parseValue(Input* input, nlohmann::json const& value)
{
    if (!input) {
        error("input null at parseValue");
        return false;
    }
    AttrInfo* const info = implInfo(input->info());
    if (!info) {
        error("inputInfo is null for '%s'", input->path().buf());
        return false;
    }
    AttrData data = AttrData::of(info->m_value.tag);
    bool filled = false;
    if (!parseValue(data, input->path(), value, filled)) {
        error("failed to parse value for '%s'", input->path().buf());
        return false;
    }
    if (!filled)
        return true;
    storeDefault(info, data);
    // The input takes the record over, its text included, when it accepts it.
    if (!input->assign(data)) {
        data.freeString();
        error("failed to set data on '%s'", input->path().buf());
        return false;
    }
    return true;
}

bool QndParser::parseValue(interfaces::IOutput* output, nlohmann::json const& value)
{
    if (!output) {
        error("output null at parseValue");
        return false;
    }
    AttrInfo* const info = implInfo(output->info());
    if (!info) {
        error("outputInfo is null for '%s'", output->path().buf());
        return false;
    }
    AttrData data = AttrData::of(info->m_value.tag);
    bool filled = false;
    if (!parseValue(data, output->path(), value, filled)) {
        error("failed to parse value for '%s'", output->path().buf());
        return false;
    }
    if (filled)
        storeDefault(info, data);
    data.freeString();
    return true;
}

bool QndParser::parseStrings(os::LanguageTexts& strings, nlohmann::json const& value)
{
    if (!value.is_object())
        return false;
    for (auto it = value.begin(); it != value.end(); ++it) {
        if (!it->is_string())
            return false;
        strings.set(String(it.key().c_str()), toString(*it));
    }
    return true;
}

bool QndParser::parseAccepts(Input* input, nlohmann::json const& value)
{
    if (!input)
        return false;
    AttrInfo* const info = implInfo(input->info());
    if (!info)
        return false;
    if (!value.is_array()) {
        error("expected array at %s.accepts, found %s", input->path().buf(), kindName(value));
        return false;
    }
    info->m_accepted.clear();
    unsigned long long i = 0;
    for (auto const& element : value) {
        if (!element.is_string()) {
            error("expected string at %s.accepts[%llu], found %s", input->path().buf(), i, kindName(element));
            return false;
        }
        info->m_accepted.push_back(toString(element));
        ++i;
    }
    return true;
}

} // namespace tq::quelt_sdk::impl
