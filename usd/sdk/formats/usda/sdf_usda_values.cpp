// The values of usda text: every literal, read as the type it is declared
// with. Numbers go through std::from_chars, which is locale-free and
// correctly rounded, so a text layer and its binary copy hold equal values.

#include "usd/sdk/formats/usda/sdf_usda_file_format.h"
#include "usd/sdk/formats/usda/sdf_usda_parser.h"

#include <charconv>
#include <typeindex>
#include <unordered_map>

namespace tq::usd::usda {

namespace {

// Lets integer() tell a real literal such as 1.5 or 1e3 from digits that are merely malformed, so
// the two raise different errors.
bool looksReal(std::string_view t) noexcept
{
    return t.find_first_of(".eEin") != std::string_view::npos; // a point, an exponent, inf or nan
}

template <class>
struct IsVec : std::false_type {};
template <class T, std::size_t N>
struct IsVec<GfVec<T, N>> : std::true_type {};
template <class>
struct IsQuat : std::false_type {};
template <class T>
struct IsQuat<GfQuat<T>> : std::true_type {};
template <class>
struct IsMatrix : std::false_type {};
template <std::size_t N>
struct IsMatrix<GfMatrixD<N>> : std::true_type {};

} // namespace

// The count rises before it is tested, so exactly kUsdaMaxNesting levels may be open at once.
// dictionary() and skipValue() each hold a Nest while they recurse, which bounds the stack that
// nested text can use.
UsdaParser::Nest::Nest(UsdaParser& p) : parser_(p)
{
    if (++parser_.depth_ > kUsdaMaxNesting)
        parser_.lex_.fail("nesting deeper than " + std::to_string(kUsdaMaxNesting));
}

// Tries the lexer's quick read first and takes the full token only when that declines. The quick
// read must then leave the position where it was, because the slow path reads the same number
// again and words the errors.
template <class T>
T UsdaParser::integer()
{
    // Taken before the token is consumed, so errors point at the number's start and not past its
    // end.
    std::size_t const at = lex_.here();
    if (T quick{}; lex_.quickNumber(quick))
        return quick;
    if (!lex_.peekNumber())
        lex_.fail("expected an integer");
    std::string_view t = lex_.number();
    // Thrown as its own type and not through lex_.fail, which keeps a well-formed literal of the
    // wrong type distinct from a syntax error.
    if (looksReal(t))
        throw UsdaValueTypeError{{at, "a real number where an integer is declared"}};
    // std::from_chars takes a leading minus but no plus, so "+5" would fail unless the sign is
    // dropped here.
    if (!t.empty() && t[0] == '+')
        t.remove_prefix(1);
    T value{};
    auto const [end, error] = std::from_chars(t.data(), t.data() + t.size(), value);
    if (error == std::errc::result_out_of_range)
        lex_.fail(at, "integer out of range");
    // The whole token must be used up: from_chars stops quietly at the first character it cannot
    // use, and only the end pointer shows it.
    if (error != std::errc() || end != t.data() + t.size())
        lex_.fail(at, "malformed integer");
    return value;
}

// Same two-step read as integer(), but whole numbers are welcome: "1" reads as 1.0. The range
// depends on T, so 1e39 is out of range for a float and fine for a double.
template <class T>
T UsdaParser::real()
{
    std::size_t const at = lex_.here();
    if (T quick{}; lex_.quickNumber(quick))
        return quick;
    if (!lex_.peekNumber())
        lex_.fail("expected a number");
    std::string_view t = lex_.number();
    if (!t.empty() && t[0] == '+')
        t.remove_prefix(1);
    T value{};
    auto const [end, error] = std::from_chars(t.data(), t.data() + t.size(), value);
    if (error == std::errc::result_out_of_range)
        lex_.fail(at, "number out of range");
    if (error != std::errc() || end != t.data() + t.size())
        lex_.fail(at, "malformed number");
    return value;
}

// Takes the words first, then the numbers 0 and 1. Any other integer fails at its own position,
// while "1.0" leaves through integer() as a UsdaValueTypeError.
bool UsdaParser::boolValue()
{
    // Capitalised as some writers spell them.
    if (lex_.acceptKeyword("true") || lex_.acceptKeyword("True"))
        return true;
    if (lex_.acceptKeyword("false") || lex_.acceptKeyword("False"))
        return false;
    std::size_t const at = lex_.here();
    int const v = integer<int>();
    if (v != 0 && v != 1)
        lex_.fail(at, "expected a bool");
    return v == 1;
}

double UsdaParser::doubleValue() { return real<double>(); }
int UsdaParser::intValue() { return integer<int>(); }

// Picks the reader at compile time from the C++ type and calls itself for the components of
// vectors, quaternions and matrices. A type that fits no branch stops the build at the
// static_assert.
template <class T>
T UsdaParser::scalar()
{
    // Must come before the integral branch: bool is an integral type too, and would otherwise go
    // to integer<bool>(), which knows no "true" or "false".
    if constexpr (std::is_same_v<T, bool>) {
        return boolValue();
    } else if constexpr (std::is_integral_v<T>) {
        return integer<T>();
    } else if constexpr (std::is_floating_point_v<T>) {
        return real<T>();
    } else if constexpr (std::is_same_v<T, GfHalf>) {
        // Read as a float and then narrowed, so the range check in real() is that of float, not of
        // half.
        return GfHalf(real<float>());
    } else if constexpr (std::is_same_v<T, SdfTimeCode>) {
        return SdfTimeCode(real<double>());
    } else if constexpr (std::is_same_v<T, std::string>) {
        return lex_.string();
    } else if constexpr (std::is_same_v<T, TfToken>) {
        return TfToken(lex_.string());
    } else if constexpr (std::is_same_v<T, SdfAssetPath>) {
        // Older writers and hand-edited layers quote asset values like
        // strings; the text format has always read those as the same path.
        return SdfAssetPath(lex_.peekString() ? lex_.string() : lex_.asset());
    } else if constexpr (IsVec<T>::value) {
        T v;
        lex_.expect('(');
        for (std::size_t i = 0; i < T::dimension; ++i) {
            if (i > 0)
                lex_.expect(',');
            // Plain number components are read straight into place. If the quick read declines,
            // the scalar() call below reads the component again and reports what is wrong. Half
            // components are not arithmetic types and always take that call.
            if constexpr (std::is_arithmetic_v<typename T::ScalarType>) {
                if (lex_.quickNumber(v[i]))
                    continue;
            }
            v[i] = scalar<typename T::ScalarType>();
        }
        // One trailing comma is allowed, so "(1, 2, 3,)" reads like "(1, 2, 3)".
        lex_.accept(',');
        lex_.expect(')');
        return v;
    } else if constexpr (IsQuat<T>::value) {
        using S = typename T::ScalarType;
        lex_.expect('(');
        // The text puts the real part first: "(1, 0, 0, 0)" is the identity rotation.
        S const r = scalar<S>();
        typename T::ImaginaryType i;
        for (std::size_t k = 0; k < 3; ++k) {
            lex_.expect(',');
            i[k] = scalar<S>();
        }
        lex_.accept(',');
        lex_.expect(')');
        return T(r, i);
    } else {
        static_assert(IsMatrix<T>::value);
        T m;
        lex_.expect('(');
        for (std::size_t r = 0; r < T::numRows; ++r) {
            if (r > 0)
                lex_.expect(',');
            // Each row is a parenthesised tuple of its own, as in "((1, 0), (0, 1))", and a row of
            // the wrong length fails inside the vector branch.
            m.SetRow(r, scalar<GfVec<double, T::numColumns>>());
        }
        lex_.accept(',');
        lex_.expect(')');
        return m;
    }
}

// Has the same signature for every T, so that typedValue() can keep all the instances in one table
// of member pointers.
template <class T>
VtValue UsdaParser::scalarOrArray(bool array)
{
    if (!array)
        return VtValue(scalar<T>());
    VtArray<T> values;
    lex_.expect('[');
    // bool is left out because its elements may be words, which the quick number read does not
    // cover.
    if constexpr (std::is_arithmetic_v<T> && !std::is_same_v<T, bool>) {
        // Long lists of numbers (indices, counts) are most of a big layer:
        // one look at the bytes between two numbers, no more.
        while (lex_.peek() != ']') {
            T v{};
            if (!lex_.quickNumber(v))
                v = scalar<T>();
            values.push_back(v);
            // Either a comma or the closing bracket must follow, so "[1 2]" fails. After a comma
            // the loop test looks for the bracket again, which lets "[1, 2,]" through.
            if (!lex_.accept(',') && lex_.peek() != ']')
                lex_.fail("expected \",\" or \"]\"");
        }
        lex_.expect(']');
    } else if (!lex_.accept(']')) {
        do {
            if (lex_.peek() == ']')
                break; // a trailing comma
            values.push_back(scalar<T>());
        } while (lex_.accept(','));
        lex_.expect(']');
    }
    return VtValue(std::move(values));
}

// "None" is tested before the type is looked at, so it blocks a value of any type, arrays
// included.
VtValue UsdaParser::typedValue(SdfValueTypeName const& type)
{
    if (lex_.acceptKeyword("None"))
        return VtValue(SdfValueBlock());
    using Reader = VtValue (UsdaParser::*)(bool);
    // Built once, on the first call, and never freed, so no destructor runs at exit. Type names
    // that share a C++ type also share an entry: emplace keeps the first and ignores the rest,
    // which are the same reader.
    static auto const* readers = [] {
        auto* table = new std::unordered_map<std::type_index, Reader>;
#define TQ_USD_READER(field, name, cppType, role) table->emplace(typeid(cppType), &UsdaParser::scalarOrArray<cppType>);
        TQ_USD_VALUE_TYPES(TQ_USD_READER)
#undef TQ_USD_READER
        return table;
    }();
    // The table holds scalar types only. An array type is looked up by its element type, and
    // IsArray() then tells the reader to expect brackets.
    SdfValueTypeName const scalarType = type.GetScalarType();
    auto const it = readers->find(std::type_index(scalarType.GetType()));
    if (it == readers->end())
        lex_.fail("no value of type " + type.GetAsToken().GetString() + " can be read");
    return (this->*(it->second))(type.IsArray());
}

// Reads "{ type key = value ... }", where the type may carry "[]" and a value may be a dictionary
// again. When a key is repeated, the later value replaces the earlier.
VtDictionary UsdaParser::dictionary()
{
    Nest const nest(*this);
    // A second limit beside Nest: this one counts only dictionaries within dictionaries, the depth
    // of the resulting value, while Nest also counts levels that skipValue() opens.
    if (++valueDepth_ > kVtMaxValueNesting)
        lex_.fail("values nest deeper than " + std::to_string(kVtMaxValueNesting));
    VtDictionary d;
    lex_.expect('{');
    while (!lex_.accept('}')) {
        // Kept because the type is looked up only after the key and "=" have been read, yet an
        // unknown type should be reported where it stands.
        std::size_t const typeAt = lex_.here();
        std::string typeName(lex_.name());
        bool const isDictionary = typeName == "dictionary";
        if (lex_.accept('[')) {
            lex_.expect(']');
            typeName += "[]";
        }
        // A quoted key may hold characters that a bare name cannot, such as a space.
        std::string key = lex_.peekString() ? lex_.string() : std::string(lex_.name());
        lex_.expect('=');
        if (isDictionary) {
            d[key] = VtValue(dictionary());
        } else {
            SdfValueTypeName const type = SdfSchema::GetInstance().FindType(typeName);
            if (!type)
                lex_.fail(typeAt, "unknown type name \"" + typeName + "\"");
            d[key] = typedValue(type);
        }
        // Separators are optional and may repeat, so entries on lines of their own need none.
        while (lex_.accept(';') || lex_.accept(','))
            ;
    }
    --valueDepth_;
    return d;
}

// Consumes one value whose type is not known, going by its first character alone, and keeps
// nothing. Lists, tuples and maps recurse, so what they hold must still be well formed.
void UsdaParser::skipValue()
{
    Nest const nest(*this);
    char const c = lex_.peek();
    if (c == '[' || c == '(') {
        char const close = c == '[' ? ']' : ')';
        lex_.expect(c);
        while (!lex_.accept(close)) {
            // In parentheses a name may open a "key = value" pair, as in "(offset = 10)". Only the
            // "=" after it decides, so without one the lexer goes back and the name is skipped as
            // a value.
            if (c == '(' && lex_.peekName()) {
                std::size_t const at = lex_.here();
                lex_.name();
                if (!lex_.accept('=')) {
                    lex_.seek(at);
                    skipValue();
                } else {
                    skipValue();
                }
            } else {
                skipValue();
            }
            if (!lex_.accept(',') && !lex_.accept(';') && lex_.peek() != close)
                lex_.fail(std::string("expected \",\" or \"") + close + "\"");
        }
    } else if (c == '{') {
        // Relocates map paths to paths, "{ <source>: <target>, ... }", which
        // no dictionary holds: such a map is passed over entry by entry.
        std::size_t const at = lex_.here();
        lex_.expect('{');
        if (!lex_.peekPath()) {
            // The brace was consumed only to see what follows it. dictionary() expects it again,
            // so the position is put back.
            lex_.seek(at);
            dictionary();
            return;
        }
        while (!lex_.accept('}')) {
            lex_.pathText();
            lex_.expect(':');
            skipValue();
            if (!lex_.accept(',') && lex_.peek() != '}')
                lex_.fail("expected \",\" or \"}\"");
        }
    } else if (lex_.peekString()) {
        lex_.string();
    } else if (lex_.peekAsset()) {
        lex_.asset();
        // An asset followed by a path, as in @a.usda@</Model>, is one value.
        if (lex_.peekPath())
            lex_.pathText();
    } else if (lex_.peekPath()) {
        lex_.pathText();
    } else if (lex_.peekNumber()) {
        lex_.number();
    } else if (lex_.peekName()) {
        lex_.name();
    } else {
        lex_.fail("expected a value");
    }
}

// Reads a path and makes it absolute against the anchor. An empty "<>" gives the empty path, and
// with an empty anchor a relative path is returned as written.
SdfPath UsdaParser::path(SdfPath const& anchor)
{
    std::size_t const at = lex_.here();
    std::string const text(lex_.pathText());
    if (text.empty())
        return {};
    std::string why;
    if (!SdfPath::IsValidPathString(text, &why))
        lex_.fail(at, "invalid path <" + text + ">: " + why);
    SdfPath p(text);
    if (!p.IsAbsolutePath() && !anchor.IsEmpty()) {
        // Resolved without posting: the text's one error is the reader's,
        // naming the line.
        std::string unresolved;
        // The anchor is cut back to its prim first, so with the anchor /World/A.rel the text
        // "../B" becomes /World/B.
        SdfPath const absolute = p.ResolveAgainst(anchor.GetPrimOrPrimVariantSelectionPath(), &unresolved);
        if (absolute.IsEmpty())
            lex_.fail(at, "path <" + text + "> leads outside the layer");
        p = absolute;
    }
    return p;
}

// Reads a single item, a bracketed list or "None" into a vector, in text order and with duplicates
// kept. "None" and "[]" both give an empty vector, so callers cannot tell them apart.
template <class T, class Item>
std::vector<T> UsdaParser::items(Item item)
{
    std::vector<T> out;
    if (lex_.acceptKeyword("None"))
        return out;
    if (!lex_.accept('[')) {
        out.push_back(item());
        return out;
    }
    while (!lex_.accept(']')) {
        out.push_back(item());
        if (!lex_.accept(',') && lex_.peek() != ']')
            lex_.fail("expected \",\" or \"]\"");
    }
    return out;
}

std::vector<SdfPath> UsdaParser::pathItems(SdfPath const& anchor)
{
    return items<SdfPath>([&] { return path(anchor); });
}

std::vector<std::string> UsdaParser::stringItems()
{
    return items<std::string>([&] { return lex_.string(); });
}

std::vector<TfToken> UsdaParser::tokenItems()
{
    return items<TfToken>([&] { return TfToken(lex_.string()); });
}

// Keys may come in any order or be left out, which keeps the default; a repeated key takes its
// last value. Only semicolons separate them, as in "(offset = 10; scale = 2)".
SdfLayerOffset UsdaParser::layerOffsetMetadata()
{
    SdfLayerOffset offset;
    lex_.expect('(');
    while (!lex_.accept(')')) {
        std::size_t const at = lex_.here();
        std::string_view const key = lex_.name();
        lex_.expect('=');
        if (key == "offset")
            offset.SetOffset(doubleValue());
        else if (key == "scale")
            offset.SetScale(doubleValue());
        else
            lex_.fail(at, "expected offset or scale");
        while (lex_.accept(';'))
            ;
    }
    return offset;
}

// Shared by references and payloads. The offset is gathered locally and set once at the end, so
// empty parentheses set the default offset.
template <class T>
void UsdaParser::arcMetadata(T& arc, bool allowCustomData)
{
    lex_.expect('(');
    SdfLayerOffset offset;
    while (!lex_.accept(')')) {
        std::size_t const at = lex_.here();
        std::string_view const key = lex_.name();
        lex_.expect('=');
        if (key == "offset") {
            offset.SetOffset(doubleValue());
        } else if (key == "scale") {
            offset.SetScale(doubleValue());
        } else if (key == "customData" && allowCustomData) {
            // Decided at compile time, since this template is also built for SdfPayload; the flag
            // alone would still compile the SetCustomData call for it.
            if constexpr (std::is_same_v<T, SdfReference>)
                arc.SetCustomData(dictionary());
        } else {
            lex_.fail(at, "unexpected \"" + std::string(key) + "\" in an arc's metadata");
        }
        while (lex_.accept(';'))
            ;
    }
    arc.SetLayerOffset(offset);
}

std::vector<SdfReference> UsdaParser::referenceItems(SdfPath const& anchor)
{
    return items<SdfReference>([&] {
        SdfReference ref;
        if (lex_.peekAsset())
            ref.SetAssetPath(lex_.asset());
        else if (!lex_.peekPath())
            lex_.fail("expected an asset path or a path");
        // Only a path into this same layer is resolved against the anchor. With an asset path the
        // prim lives in another layer, so the empty anchor leaves a relative path as written.
        if (lex_.peekPath())
            ref.SetPrimPath(path(ref.GetAssetPath().empty() ? anchor : SdfPath()));
        if (lex_.peek() == '(')
            arcMetadata(ref, true);
        return ref;
    });
}

// Follows referenceItems(), except that its metadata refuses customData.
std::vector<SdfPayload> UsdaParser::payloadItems(SdfPath const& anchor)
{
    return items<SdfPayload>([&] {
        SdfPayload payload;
        if (lex_.peekAsset())
            payload.SetAssetPath(lex_.asset());
        else if (!lex_.peekPath())
            lex_.fail("expected an asset path or a path");
        if (lex_.peekPath())
            payload.SetPrimPath(path(payload.GetAssetPath().empty() ? anchor : SdfPath()));
        if (lex_.peek() == '(')
            arcMetadata(payload, false);
        return payload;
    });
}

} // namespace tq::usd::usda
