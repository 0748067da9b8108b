#pragma once

// The recursive-descent parser of usda text into layer data. Internal to the
// usda file format: it throws UsdaSyntaxError on the first fault, which the
// format turns into a posted error.

#include "usd/sdk/sdf/sdf_layer.h"
#include "usd/sdk/sdf/sdf_list_op.h"
#include "usd/sdk/formats/usda/sdf_usda_lexer.h"
#include "usd/sdk/sdf/sdf_value_type_name.h"
#include "usd/sdk/vt/vt_dictionary.h"

#include <string>
#include <string_view>
#include <vector>

namespace tq::usd::usda {

// Where a list op's items go.
enum class ListOpKind { Explicit, Prepend, Append, Add, Delete, Reorder };

class UsdaParser {
public:
    // Warnings (skipped metadata) are posted as they are met, with the file name.
    UsdaParser(std::string_view text, std::string fileName, SdfData& data);

    void parseLayer(bool metadataOnly);

    // Values, also used on their own (sdf_usda_values.cpp).
    VtValue typedValue(SdfValueTypeName const& type);
    VtDictionary dictionary();
    // A value of no declared type, checked for form and dropped.
    void skipValue();
    // A path "<...>"; a relative one is made absolute against anchor (when
    // that is not empty).
    SdfPath path(SdfPath const& anchor);
    // The items of list ops: one item, a list "[...]" of them, or None.
    std::vector<SdfPath> pathItems(SdfPath const& anchor);
    std::vector<SdfReference> referenceItems(SdfPath const& anchor);
    std::vector<SdfPayload> payloadItems(SdfPath const& anchor);
    std::vector<std::string> stringItems();
    std::vector<TfToken> tokenItems();
    SdfLayerOffset layerOffsetMetadata();
    bool boolValue();
    double doubleValue();
    int intValue();

    UsdaLexer& lexer() noexcept { return lex_; }

private:
    struct Body {
        TfTokenVector prims, properties, variantSets;
    };
    // Counts one level of nesting for its lifetime.
    class Nest {
    public:
        explicit Nest(UsdaParser& p);
        ~Nest() { --parser_.depth_; }
        Nest(Nest const&) = delete;
        Nest& operator=(Nest const&) = delete;

    private:
        UsdaParser& parser_;
    };
    friend class Nest;

    void layerMetadata();
    void prim(SdfPath const& parent, Body& siblings);
    void primMetadata(SdfPath const& path);
    void body(SdfPath const& path);
    void variantSet(SdfPath const& prim, Body& owner);
    void property(SdfPath const& prim, Body& owner);
    void relationship(SdfPath const& prim, Body& owner, ListOpKind kind, bool custom, std::size_t start);
    void propertyMetadata(SdfPath const& path);
    // Warns that the property at offset at is left out, and why, and reads
    // past the rest of its statement.
    void skipProperty(std::size_t at, std::string const& why);
    // "{ time: value, ... }" of the type.
    SdfTimeSampleMap timeSamples(SdfValueTypeName const& type);
    ListOpKind listOpKeyword();
    bool acceptComment(SdfPath const& path);
    void warnSkipped(std::size_t offset, std::string_view key);
    void storeChildren(SdfPath const& path, Body const& body);
    template <class T>
    void setListOp(SdfPath const& path, TfToken const& field, ListOpKind kind, std::vector<T> items);
    template <class T, class Item>
    std::vector<T> items(Item item);
    template <class T>
    void arcMetadata(T& arc, bool allowCustomData);

    template <class T>
    T scalar();
    template <class T>
    VtValue scalarOrArray(bool array);
    template <class T>
    T integer();
    template <class T>
    T real();

    UsdaLexer lex_;
    std::string fileName_;
    SdfData& data_;
    std::size_t depth_ = 0;
    std::size_t valueDepth_ = 0;
};

} // namespace tq::usd::usda
