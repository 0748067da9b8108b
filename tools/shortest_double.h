#pragma once

// How the table generators print a number: its shortest form that reads back
// as the same double, so a compiled table holds exactly the values of the
// text it was made from.

#include <charconv>
#include <string>
#include <system_error>

namespace table_gen {

inline std::string shortest(double value)
{
    char buffer[64];
    auto const [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (error != std::errc())
        return {};
    std::string text(buffer, end);
    // A number without a point or exponent would read as an integer literal
    // of the same value; keep it visibly a double.
    if (text.find_first_of(".e") == std::string::npos)
        text += ".0";
    return text;
}

} // namespace table_gen
