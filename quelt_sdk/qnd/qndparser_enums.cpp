// "enum" members of input entries: literal value lists with optional labels
// and help texts per language, or an enum-values function of the node
// library that defines the node type.

#include "quelt_sdk/qnd/qndparser.h"

#include "core/system/tq_os.h"
#include "quelt_sdk/handles/internal/core_nodes_link.h"
#include "quelt_sdk/model/attrinfo.h"
#include "quelt_sdk/model/enumitem_impl.h"
#include "quelt_sdk/model/input.h"

#include <nlohmann/json.hpp>

#include <cfloat>
#include <cmath>
#include <cstdint>

namespace tq::quelt_sdk::impl {

namespace {

// A real literal as the 32-bit float the enum keeps; beyond the float range
// it saturates instead of being undefined.
float toFloat32(double x)
{
    if (x > static_cast<double>(FLT_MAX))
        return FLT_MAX;
    if (x < -static_cast<double>(FLT_MAX))
        return -FLT_MAX;
    return static_cast<float>(x);
}

long long truncateClamped(double x)
{
    if (std::isnan(x))
        return 0;
    if (x >= 9223372036854775808.0)
        return INT64_MAX;
    if (x < -9223372036854775808.0)
        return INT64_MIN;
    return static_cast<long long>(x);
}

// Labels or help texts per language, each language's texts in item order.
bool parseItemTexts(Input* input, AttrInfo* info, nlohmann::json const& texts, bool labels)
{
    String const path = input->path();
    if (!texts.is_object()) {
        QndParser::error(labels ? "expected object at %s.enum.labels, found %s"
                                : "expected object at %s.enum.help, found %s",
                         path.buf(), QndParser::kindName(texts));
        return false;
    }
    unsigned long long const count = info->m_enumItems.size();
    for (auto it = texts.begin(); it != texts.end(); ++it) {
        String const language(it.key().c_str());
        unsigned long long q = 0;
        // Walked as a sequence: an array's elements, an object's values, nothing
        // for null, and any other value once.
        for (auto const& text : *it) {
            if (!text.is_string()) {
                QndParser::error(labels ? "expected string at %s.enum.labels[%llu], found %s"
                                        : "expected string at %s.enum.help[%llu], found %s",
                                 path.buf(), q, QndParser::kindName(text));
                return false;
            }
            if (q >= count) {
                QndParser::error(labels ? "too many labels for language '%s' in enum %s"
                                        : "too many help items for language '%s' in enum %s",
                                 language.buf(), path.buf());
                return false;
            }
            EnumItem* const item = info->m_enumItems[q];
            (labels ? item->m_labels : item->m_helps).set(language, QndParser::toString(text));
            ++q;
        }
    }
    return true;
}

// The lookup's own error text is taken at once: the link-marker test that
// decides whether to report it runs a lookup of its own.
EnumValuesFunction lookUp(String const& name, void* module, String& lookupError)
{
    EnumValuesFunction const function = g_enumValuesLookup(name, module);
    if (!function)
        lookupError = os::currentErrorMessage();
    return function;
}

} // namespace

bool QndParser::parseEnum(Input* input, nlohmann::json const& value, void* module)
{
    if (!input)
        return false;
    AttrInfo* const info = dynamic_cast<AttrInfo*>(input->info());
    if (!info)
        return false;
    String const path = input->path();

    if (!value.is_object()) {
        error("expected object at %s.enum, found %s", path.buf(), kindName(value));
        return false;
    }
    if (!hasKey(value, "values")) {
        error("missing expected 'values' array at %s.enum", path.buf());
        return false;
    }
    info->clearEnumItems();

    nlohmann::json const& values = *value.find("values");
    if (values.is_string()) {
        String const function = toString(values);
        String lookupError;
        if (!module) {
            warning(String::format("no nodelib module found, cannot use '%s' to define %s.enum.values",
                                   function.buf(), path.buf()));
        } else if (EnumValuesFunction const fill = lookUp(function, module, lookupError)) {
            StringVector texts;
            fill(&texts);
            for (unsigned long long p = 0; p < texts.size(); ++p) {
                auto const position = static_cast<long long>(p);
                info->addEnumItem(position, static_cast<double>(position), texts[p], String(), String(),
                                  String("auto"));
            }
            // Items of a function keep their value texts as labels: "labels"
            // and "help" are not read.
            return true;
        } else if (impl_queltCoreNodesLinked()) {
            warning(String::format("no '%s' function found in the nodelib, cannot define %s.enum.values [err: %s]",
                                   function.buf(), path.buf(), lookupError.buf()));
        }
        // A function that cannot be used leaves one item named after it.
    } else if (!values.is_array()) {
        error("expected array at %s.enum.values, found %s", path.buf(), kindName(values));
        return false;
    }

    long long p = 0;
    for (auto const& element : values) {
        if (element.is_string()) {
            info->addEnumItem(p, static_cast<double>(p), toString(element), String(), String(), String("auto"));
        } else if (element.is_number_integer()) {
            // Integers are read whole; one beyond the signed 64-bit range has no
            // integer value to offer and is left out.
            if (element.is_number_unsigned() && element.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
                warning(String::format("enum value %llu at %s.enum.values[%lld] is out of range, ignored",
                                       static_cast<unsigned long long>(element.get<std::uint64_t>()), path.buf(), p));
            } else {
                long long const n = element.get<std::int64_t>();
                info->addEnumItem(n, static_cast<double>(n), String(n), String(), String(), String("auto"));
            }
        } else if (element.is_number_float()) {
            float const f = toFloat32(element.get<double>());
            double const real = static_cast<double>(f);
            info->addEnumItem(truncateClamped(real), real, String(real), String(), String(), String("auto"));
        } else {
            error("expected string or number at %s.enum.values, found %s", path.buf(), kindName(element));
            return false;
        }
        ++p;
    }

    if (!hasKey(value, "labels")) {
        for (EnumItem* item : info->m_enumItems)
            item->m_labels.set(String("en"), item->m_strValue.titleCased(true));
    } else if (!parseItemTexts(input, info, *value.find("labels"), true)) {
        return false;
    }

    if (!hasKey(value, "help"))
        return true;
    return parseItemTexts(input, info, *value.find("help"), false);
}

} // namespace tq::quelt_sdk::impl
