#include "quelt_sdk/qnd/qndparser.h"

#include "core/system/tq_logging.h"

#include <nlohmann/json.hpp>

#include <cstdarg>

namespace tq::quelt_sdk::impl {

bool QndParser::hasKey(nlohmann::json const& value, char const* key)
{
    if (!value.is_object() || !key)
        return false;
    auto const it = value.find(key);
    return it != value.end() && !it->is_null();
}

String QndParser::toString(nlohmann::json const& value)
{
    if (!value.is_string())
        return String();
    // The String stops at the first NUL, so an escaped "\u0000" ends the text.
    return String(value.get_ref<std::string const&>().c_str());
}

char const* QndParser::kindName(nlohmann::json const& value)
{
    return value.type_name();
}

void QndParser::error(char const* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    String const text = String::formatv(fmt, args);
    va_end(args);
    logError("QND: %s.", text.buf());
}

void QndParser::warning(String const& text)
{
    // Document texts end up in warnings: never let them act as a format.
    logWarning("%s", text.buf());
}

} // namespace tq::quelt_sdk::impl
