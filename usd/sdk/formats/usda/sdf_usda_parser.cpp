// The statements of usda text: the header, layer metadata, prims with their
// metadata and bodies, variant sets, attributes and relationships.

#include "usd/sdk/formats/usda/sdf_usda_parser.h"

#include "usd/sdk/sdf/sdf_identifier.h"
#include "usd/sdk/formats/usda/sdf_usda_file_format.h"
#include "usd/sdk/tf/tf_diagnostic.h"

#include <algorithm>
#include <optional>

namespace tq::usd::usda {

namespace {

// Turns usda text into specs and fields of the layer data by recursive descent. parseLayer checks
// the header and reads the layer's metadata, then hands each root prim to prim(), which reads
// metadata and a body; the body leads back to prim(), variantSet() and property(), and property()
// passes on to relationship(). They share one lexer position and write straight into the data.
// Child names gather in a Body owned by the enclosing call and are stored once that body has
// closed. Syntax faults throw, while unknown metadata keys and some properties, such as those of
// an unknown type, are passed over with a warning.
constexpr std::string_view kHeader = "#usda 1.0";

} // namespace

UsdaParser::UsdaParser(std::string_view text, std::string fileName, SdfData& data)
    : lex_(text), fileName_(std::move(fileName)), data_(data)
{
}

void UsdaParser::warnSkipped(std::size_t offset, std::string_view key)
{
    // The offset is turned into a line and column just when a warning is posted, so ordinary
    // parsing keeps no line count.
    std::size_t line = 0, column = 0;
    lineAndColumn(lex_.text(), offset, line, column);
    TfPostWarning(fileName_ + ":" + std::to_string(line) + ":" + std::to_string(column) + ": unknown metadata \""
                  + std::string(key) + "\" skipped");
}

// Returns false with no string consumed when the next token is not a string, so the metadata loops
// can go on to read a key.
bool UsdaParser::acceptComment(SdfPath const& path)
{
    // A bare string among a spec's metadata is its comment.
    if (!lex_.peekString())
        return false;
    data_.SetField(path, SdfFieldKeys->Comment, VtValue(lex_.string()));
    return true;
}

// Consumes at most one edit keyword. Explicit stands for "no keyword here", so callers compare
// against it to learn whether the statement was a list edit.
ListOpKind UsdaParser::listOpKeyword()
{
    if (lex_.acceptKeyword("prepend"))
        return ListOpKind::Prepend;
    if (lex_.acceptKeyword("append"))
        return ListOpKind::Append;
    if (lex_.acceptKeyword("add"))
        return ListOpKind::Add;
    if (lex_.acceptKeyword("delete"))
        return ListOpKind::Delete;
    if (lex_.acceptKeyword("reorder"))
        return ListOpKind::Reorder;
    return ListOpKind::Explicit;
}

// Starts from the list op already stored in the field, so statements of different kinds add up:
// "prepend references = @a@" followed by "append references = @b@" leaves one op with both lists.
// Each statement hands its whole list to the setter of its kind.
template <class T>
void UsdaParser::setListOp(SdfPath const& path, TfToken const& field, ListOpKind kind, std::vector<T> items)
{
    SdfListOp<T> op;
    // The type test must come before UncheckedGet. A missing field, or one that holds something
    // else, starts from an empty op.
    if (VtValue const* existing = data_.GetFieldValue(path, field); existing && existing->IsHolding<SdfListOp<T>>())
        op = existing->UncheckedGet<SdfListOp<T>>();
    switch (kind) {
    case ListOpKind::Explicit: op.SetExplicitItems(std::move(items)); break;
    case ListOpKind::Prepend: op.SetPrependedItems(std::move(items)); break;
    case ListOpKind::Append: op.SetAppendedItems(std::move(items)); break;
    case ListOpKind::Add: op.SetAddedItems(std::move(items)); break;
    case ListOpKind::Delete: op.SetDeletedItems(std::move(items)); break;
    case ListOpKind::Reorder: op.SetOrderedItems(std::move(items)); break;
    }
    data_.SetField(path, field, VtValue(std::move(op)));
}

void UsdaParser::parseLayer(bool metadataOnly)
{
    std::string_view const text = lex_.text();
    // The lexer's peek() returns '\0' for the end of the text, so a real NUL byte could pass for
    // the end and hide what follows. It is refused up front, for a metadata-only read too.
    if (std::size_t const nul = text.find('\0'); nul != std::string_view::npos)
        lex_.fail(nul, "NUL byte");
    if (text.substr(0, kHeader.size()) != kHeader)
        lex_.fail(0, "not a usda 1.0 layer: the text must begin with \"#usda 1.0\"");
    std::size_t const eol = text.find('\n');
    // Reading starts on the second line, and whatever follows the header on the first is not
    // looked at. Without a newline the position goes to the end of the text, which gives a layer
    // with a root and no prims.
    lex_.seek(eol == std::string_view::npos ? text.size() : eol + 1);

    SdfPath const& root = SdfPath::AbsoluteRootPath();
    // The root spec is made before any metadata is read, because layerMetadata() and the prim
    // order below write their fields to this path.
    data_.CreateSpec(root, SdfSpecTypePseudoRoot);
    if (lex_.peek() == '(')
        layerMetadata();
    // A metadata-only read stops here: the prims are neither parsed nor checked, and the root gets
    // no list of children.
    if (metadataOnly)
        return;
    Body top;
    while (!lex_.atEnd()) {
        // At the top level a statement is either this one or a prim; for anything else prim()
        // fails with "expected def, over or class". The order is kept in a field of its own and
        // does not rearrange the names gathered in top.
        if (lex_.acceptKeyword("reorder")) {
            lex_.expectKeyword("rootPrims");
            lex_.expect('=');
            data_.SetField(root, SdfFieldKeys->PrimOrder, VtValue(tokenItems()));
            continue;
        }
        prim(root, top);
    }
    storeChildren(root, top);
}

void UsdaParser::layerMetadata()
{
    SdfPath const& root = SdfPath::AbsoluteRootPath();
    auto const& keys = *SdfFieldKeys.operator->();
    lex_.expect('(');
    while (!lex_.accept(')')) {
        if (acceptComment(root))
            continue;
        // Taken through here(), which skips blanks and comments first, so that a warning points at
        // the key itself and not at the space before it.
        std::size_t const at = lex_.here();
        std::string_view const key = lex_.name();
        lex_.expect('=');
        if (key == "defaultPrim" || key == "upAxis") {
            data_.SetField(root, key == "upAxis" ? keys.UpAxis : keys.DefaultPrim, VtValue(TfToken(lex_.string())));
        } else if (key == "metersPerUnit" || key == "kilogramsPerUnit" || key == "timeCodesPerSecond"
                   || key == "framesPerSecond" || key == "startTimeCode" || key == "endTimeCode") {
            // These keys are stored under the name they have in the text, and the value is held as
            // a double even when it is written as a whole number such as 24.
            data_.SetField(root, TfToken(key), VtValue(doubleValue()));
        } else if (key == "doc" || key == "documentation") {
            data_.SetField(root, keys.Documentation, VtValue(lex_.string()));
        } else if (key == "renderSettingsPrimPath") {
            data_.SetField(root, keys.RenderSettingsPrimPath, VtValue(lex_.string()));
        } else if (key == "customLayerData") {
            data_.SetField(root, keys.CustomLayerData, VtValue(dictionary()));
        } else if (key == "subLayers") {
            std::vector<std::string> paths;
            // Runs parallel to paths: entry i is the offset of sublayer i. A path with no "("
            // after it still gets a default offset, so "[@a@, @b@ (offset = 10)]" gives two
            // entries, the first of them the default.
            SdfSubLayerOffsetVector offsets;
            lex_.expect('[');
            while (!lex_.accept(']')) {
                paths.push_back(lex_.asset());
                offsets.push_back(lex_.peek() == '(' ? layerOffsetMetadata() : SdfLayerOffset());
                // A comma may follow the last item: in "[@a@,]" the comma is taken here and the
                // loop then meets "]". Two paths with no comma between them fail.
                if (!lex_.accept(',') && lex_.peek() != ']')
                    lex_.fail("expected \",\" or \"]\"");
            }
            data_.SetField(root, keys.SubLayers, VtValue(std::move(paths)));
            data_.SetField(root, keys.SubLayerOffsets, VtValue(std::move(offsets)));
        } else {
            warnSkipped(at, key);
            skipValue();
        }
        // Semicolons between entries are optional and may repeat; entries on separate lines need
        // none.
        while (lex_.accept(';'))
            ;
    }
}

void UsdaParser::prim(SdfPath const& parent, Body& siblings)
{
    // prim() and body() call each other, so each nested prim adds one level here. The destructor
    // takes it off again on every way out, a thrown fault included.
    Nest const nest(*this);
    SdfSpecifier specifier = SdfSpecifierDef;
    if (lex_.acceptKeyword("def"))
        specifier = SdfSpecifierDef;
    else if (lex_.acceptKeyword("over"))
        specifier = SdfSpecifierOver;
    else if (lex_.acceptKeyword("class"))
        specifier = SdfSpecifierClass;
    else
        lex_.fail("expected def, over or class");

    TfToken typeName;
    // The type is optional: in def "A" the next token is a quote, not a name, and typeName stays
    // empty. No TypeName field is written for such a prim.
    if (lex_.peekName()) {
        std::size_t const at = lex_.here();
        std::string_view const type = lex_.name();
        if (!SdfIsValidNamespacedIdentifier(type))
            lex_.fail(at, "invalid prim type name");
        typeName = TfToken(type);
    }
    // Kept from before the string is read, since the position is past the name by the time the
    // checks below can fail.
    std::size_t const nameAt = lex_.here();
    std::string const name = lex_.string();
    if (!SdfIsValidIdentifier(name))
        lex_.fail(nameAt, "invalid prim name \"" + name + "\"");
    TfToken const nameToken(name);
    // The parent may be a variant's path as well as a prim's, as body() serves both; a prim inside
    // a variant is thus stored below that variant.
    SdfPath const path = parent.AppendChild(nameToken);
    if (path.IsEmpty())
        lex_.fail(nameAt, "the prim's path is too long");
    // A second prim at the same path refuses the whole layer, unlike a second attribute
    // declaration, which property() merges.
    if (data_.HasSpec(path))
        lex_.fail(nameAt, "duplicate prim " + path.GetString());
    // The spec exists and its name is recorded before metadata and body are read, so they write to
    // an existing spec and siblings keep the order of the text.
    data_.CreateSpec(path, SdfSpecTypePrim);
    siblings.prims.push_back(nameToken);
    data_.SetField(path, SdfFieldKeys->Specifier, VtValue(specifier));
    if (!typeName.IsEmpty())
        data_.SetField(path, SdfFieldKeys->TypeName, VtValue(typeName));
    if (lex_.peek() == '(')
        primMetadata(path);
    // The braces are required even for an empty prim, because body() begins by expecting "{".
    body(path);
}

void UsdaParser::primMetadata(SdfPath const& path)
{
    auto const& keys = *SdfFieldKeys.operator->();
    lex_.expect('(');
    while (!lex_.accept(')')) {
        if (acceptComment(path))
            continue;
        // Two offsets are kept: this one is where an edit keyword would stand, the later one is
        // the key. In "prepend kind = ..." the fault is reported at "prepend", whereas a warning
        // about an unknown key points at the key.
        std::size_t const opAt = lex_.here();
        ListOpKind const kind = listOpKeyword();
        std::size_t const at = lex_.here();
        std::string_view const key = lex_.name();
        lex_.expect('=');
        bool const listOp = key == "references" || key == "payload" || key == "inherits" || key == "specializes"
            || key == "apiSchemas" || key == "variantSets";
        // An edit keyword before a single-valued key from the list below refuses the layer, since
        // there is no list to edit. Before a key that is not known at all it is skipped with a
        // warning, as it would be without the keyword.
        if (kind != ListOpKind::Explicit && !listOp) {
            if (key == "kind" || key == "active" || key == "instanceable" || key == "hidden" || key == "doc"
                || key == "customData" || key == "variants" || key == "assetInfo" || key == "displayName")
                lex_.fail(opAt, "\"" + std::string(key) + "\" takes no list edit");
            warnSkipped(at, key);
            skipValue();
        } else if (key == "references") {
            setListOp(path, keys.References, kind, referenceItems(path));
        } else if (key == "payload") {
            setListOp(path, keys.Payload, kind, payloadItems(path));
        } else if (key == "inherits") {
            setListOp(path, keys.InheritPaths, kind, pathItems(path));
        } else if (key == "specializes") {
            setListOp(path, keys.Specializes, kind, pathItems(path));
        } else if (key == "apiSchemas") {
            setListOp(path, keys.ApiSchemas, kind, tokenItems());
        } else if (key == "variantSets") {
            setListOp(path, keys.VariantSetNames, kind, stringItems());
        } else if (key == "kind") {
            data_.SetField(path, keys.Kind, VtValue(TfToken(lex_.string())));
        } else if (key == "active" || key == "instanceable" || key == "hidden") {
            data_.SetField(path, TfToken(key), VtValue(boolValue()));
        } else if (key == "doc" || key == "documentation") {
            data_.SetField(path, keys.Documentation, VtValue(lex_.string()));
        } else if (key == "displayName") {
            data_.SetField(path, keys.DisplayName, VtValue(lex_.string()));
        } else if (key == "customData" || key == "assetInfo") {
            data_.SetField(path, TfToken(key), VtValue(dictionary()));
        } else if (key == "variants") {
            // The selections are read as an ordinary dictionary, which keeps no offsets for its
            // entries. A choice that is not a string is therefore reported at the start of the
            // whole value.
            std::size_t const valueAt = lex_.here();
            SdfVariantSelectionMap selections;
            // The dictionary is a temporary, but the range loop holds it until the loop ends, so
            // the references to set and choice stay valid throughout.
            for (auto const& [set, choice] : dictionary()) {
                if (!choice.IsHolding<std::string>())
                    lex_.fail(valueAt, "a variant selection must be a string");
                selections[set] = choice.UncheckedGet<std::string>();
            }
            data_.SetField(path, keys.VariantSelection, VtValue(std::move(selections)));
        } else {
            warnSkipped(at, key);
            skipValue();
        }
        while (lex_.accept(';'))
            ;
    }
}

// Called once per body, after its last statement, with names in the order of the text. An empty
// list writes no field, so a prim without children has no PrimChildren at all.
void UsdaParser::storeChildren(SdfPath const& path, Body const& b)
{
    auto const& keys = *SdfFieldKeys.operator->();
    if (!b.prims.empty())
        data_.SetField(path, keys.PrimChildren, VtValue(b.prims));
    if (!b.properties.empty())
        data_.SetField(path, keys.PropertyChildren, VtValue(b.properties));
    if (!b.variantSets.empty())
        data_.SetField(path, keys.VariantSetChildren, VtValue(b.variantSets));
}

void UsdaParser::body(SdfPath const& path)
{
    Body b;
    lex_.expect('{');
    while (!lex_.accept('}')) {
        // accept('}') is also false at the end of the text. Testing for the end here reports the
        // missing brace instead of a complaint about a missing property.
        if (lex_.atEnd())
            lex_.fail("expected \"}\" before the end of the text");
        // These tests look ahead without consuming, because prim() and variantSet() read their own
        // keyword.
        if (lex_.peekKeyword("def") || lex_.peekKeyword("over") || lex_.peekKeyword("class")) {
            prim(path, b);
        } else if (lex_.peekKeyword("variantSet")) {
            variantSet(path, b);
        } else if (lex_.peekKeyword("reorder")) {
            // "reorder" can begin an ordering of children or properties, or a list edit such as
            // "reorder rel x = [...]". The offset is kept so that the second form can be read
            // again from the start by property(), which needs to see the keyword.
            std::size_t const at = lex_.here();
            lex_.acceptKeyword("reorder");
            bool const children = lex_.acceptKeyword("nameChildren");
            if (children || lex_.acceptKeyword("properties")) {
                lex_.expect('=');
                // This stores just the wanted order. The children lists written by storeChildren()
                // keep the order of the text.
                data_.SetField(path, children ? SdfFieldKeys->PrimOrder : SdfFieldKeys->PropertyOrder,
                               VtValue(tokenItems()));
            } else {
                lex_.seek(at);
                property(path, b);
            }
        } else {
            property(path, b);
        }
        // A statement may end in a semicolon.
        while (lex_.accept(';'))
            ;
    }
    storeChildren(path, b);
}

void UsdaParser::variantSet(SdfPath const& prim, Body& owner)
{
    Nest const nest(*this);
    lex_.expectKeyword("variantSet");
    std::size_t const nameAt = lex_.here();
    std::string const setName = lex_.string();
    if (!SdfIsValidVariantSetName(setName))
        lex_.fail(nameAt, "invalid variant set name \"" + setName + "\"");
    // A selection with an empty variant name is the path of the set itself: on prim /A, set
    // "shade" lies at /A{shade=} and its variant "red" at /A{shade=red}.
    SdfPath const setPath = prim.AppendVariantSelection(setName, "");
    if (setPath.IsEmpty())
        lex_.fail(nameAt, "a variant set cannot stand here");
    if (data_.HasSpec(setPath))
        lex_.fail(nameAt, "duplicate variant set \"" + setName + "\"");
    data_.CreateSpec(setPath, SdfSpecTypeVariantSet);
    owner.variantSets.emplace_back(setName);
    lex_.expect('=');
    lex_.expect('{');
    // Collected here rather than in owner, because variants are children of the set and not of the
    // prim.
    TfTokenVector variants;
    while (!lex_.accept('}')) {
        // A variant counts a level on top of the set's own, so content in a variant is two levels
        // below the prim that owns the set. It is released at the end of each turn, so sibling
        // variants do not add up.
        Nest const inner(*this);
        std::size_t const variantAt = lex_.here();
        std::string const variantName = lex_.string();
        // The empty name is refused separately because its path would be that of the variant set
        // created above.
        if (variantName.empty() || !SdfIsValidVariantName(variantName))
            lex_.fail(variantAt, "invalid variant name \"" + variantName + "\"");
        SdfPath const variantPath = prim.AppendVariantSelection(setName, variantName);
        if (variantPath.IsEmpty())
            lex_.fail(variantAt, "the variant's path is too long");
        if (data_.HasSpec(variantPath))
            lex_.fail(variantAt, "duplicate variant \"" + variantName + "\"");
        data_.CreateSpec(variantPath, SdfSpecTypeVariant);
        data_.SetField(variantPath, SdfFieldKeys->Specifier, VtValue(SdfSpecifierOver));
        variants.emplace_back(variantName);
        // From here a variant is read just like a prim, with the same metadata and body, so it may
        // hold prims, properties and further variant sets.
        if (lex_.peek() == '(')
            primMetadata(variantPath);
        body(variantPath);
    }
    // Written even when the set has no variants, unlike the lists of storeChildren().
    data_.SetField(setPath, SdfFieldKeys->VariantChildren, VtValue(std::move(variants)));
}

// Reads one statement in a fixed order: edit keyword, "custom", variability, type, name, optional
// suffix, value, metadata. The spec is not touched until the value has been read and accepted;
// connections are the exception and are read last, straight into the spec.
void UsdaParser::property(SdfPath const& prim, Body& owner)
{
    auto const& keys = *SdfFieldKeys.operator->();
    std::size_t const start = lex_.here();
    ListOpKind const kind = listOpKeyword();
    bool const custom = lex_.acceptKeyword("custom");
    if (lex_.peekKeyword("rel")) {
        relationship(prim, owner, kind, custom, start);
        return;
    }
    SdfVariability variability = SdfVariabilityVarying;
    if (lex_.acceptKeyword("uniform") || lex_.acceptKeyword("config"))
        variability = SdfVariabilityUniform;
    else if (lex_.acceptKeyword("varying") && lex_.peekKeyword("rel")) {
        // Relationships are uniform whatever their statement says.
        relationship(prim, owner, kind, custom, start);
        return;
    }

    std::size_t const typeAt = lex_.here();
    if (!lex_.peekName())
        lex_.fail("expected a property, a prim or \"}\"");
    // Copied into a string because "[]" may be added. The brackets are separate tokens, so "float3
    // []" and "float3[]" both give "float3[]".
    std::string typeName(lex_.name());
    if (lex_.accept('[')) {
        lex_.expect(']');
        typeName += "[]";
    }
    // Hand-written layers spell type names in lower case ("vec3f[]").
    SdfValueTypeName const type = SdfSchema::GetInstance().FindTypeIgnoringCase(typeName);
    std::size_t const nameAt = lex_.here();
    std::string_view const name = lex_.name();
    if (!SdfIsValidNamespacedIdentifier(name))
        lex_.fail(nameAt, "invalid property name \"" + std::string(name) + "\"");
    enum class Part { Default, TimeSamples, Connect } part = Part::Default;
    // A name may contain ":" but stops at ".", so "inputs:color.connect" is read as the name
    // "inputs:color" and the suffix "connect".
    if (lex_.accept('.')) {
        std::size_t const suffixAt = lex_.here();
        std::string_view const suffix = lex_.name();
        if (suffix == "timeSamples")
            part = Part::TimeSamples;
        else if (suffix == "connect")
            part = Part::Connect;
        else
            lex_.fail(suffixAt, "expected timeSamples or connect after \".\"");
    }
    // An edit keyword is meaningful for a list of paths; a default value or a set of samples has
    // no list to prepend to or delete from.
    if (kind != ListOpKind::Explicit && part != Part::Connect)
        lex_.fail(start, "only connections take list edits");

    TfToken const nameToken(name);
    SdfPath const path = prim.AppendProperty(nameToken);
    if (path.IsEmpty())
        lex_.fail(nameAt, "a property cannot stand here");
    // A property this reader cannot hold is left out on its own, not the
    // layer with it.
    if (!type) {
        // The lexer now stands behind the name and suffix, so skipProperty() finds the "=" it
        // reads on from.
        skipProperty(typeAt, "unknown type name \"" + typeName + "\"");
        return;
    }
    // A value of a token or string written as a path ("token t = </a/b>")
    // holds no text: the attribute's value is left out.
    bool const textual = type.GetScalarType().GetType() == typeid(TfToken)
                         || type.GetScalarType().GetType() == typeid(std::string);
    if (textual && part == Part::Default) {
        // Looks past "=" for a "<" and then goes back in either case, since both skipProperty()
        // and the normal reading below start at the "=".
        std::size_t const at = lex_.here();
        bool const pathValue = lex_.accept('=') && lex_.peekPath();
        lex_.seek(at);
        if (pathValue) {
            skipProperty(at, "a path given as the value of " + typeName + " " + path.GetString());
            return;
        }
    }
    // The value is read before the spec is touched, so that one of another
    // type leaves the property out whole.
    std::optional<VtValue> value;
    std::optional<SdfTimeSampleMap> samples;
    if (part != Part::Connect) {
        std::size_t const valueAt = lex_.here();
        try {
            if (lex_.accept('=')) {
                if (part == Part::Default)
                    value = typedValue(type);
                else
                    samples = timeSamples(type);
            }
        } catch (UsdaValueTypeError const& e) {
            // The exception left the position somewhere inside the value. It must go back to
            // before the "=" so that skipProperty() can read past the whole value by form alone.
            // Other syntax faults are not caught here and still refuse the layer.
            lex_.seek(valueAt);
            skipProperty(e.offset, e.what + " in " + path.GetString());
            return;
        }
        if (part == Part::TimeSamples && !samples)
            lex_.fail("expected \"=\"");
    }
    if (data_.HasSpec(path)) {
        // An attribute's samples and connections may follow its declaration
        // in statements of their own, with the same type; a second
        // declaration replaces the first, as it does for OpenUSD.
        if (data_.GetSpecType(path) != SdfSpecTypeAttribute) {
            skipProperty(nameAt, "duplicate property " + path.GetString() + " of another kind");
            return;
        }
        VtValue const* declared = data_.GetFieldValue(path, keys.TypeName);
        // Worked out before TypeName is overwritten below; afterwards the comparison would be with
        // the new type. The names compared are those of the resolved types, so two spellings of
        // one type count as the same.
        bool const sameType =
            declared && declared->IsHolding<TfToken>() && declared->UncheckedGet<TfToken>() == type.GetAsToken();
        if (part == Part::Default) {
            data_.SetField(path, keys.TypeName, VtValue(type.GetAsToken()));
            data_.SetField(path, keys.Custom, VtValue(custom));
            data_.SetField(path, keys.Variability, VtValue(variability));
            // Old values are of the old type and must not stay under the new one: "float x = 1"
            // followed by "int x" leaves no default. With an unchanged type they are kept, so a
            // bare "float x" after "float x = 1" still has the default 1.
            if (!sameType) {
                data_.EraseField(path, keys.Default);
                data_.EraseField(path, keys.TimeSamples);
            }
        } else if (!sameType) {
            // For samples the value has already been consumed and just the metadata may be left;
            // for a connection the "=" is still ahead. skipProperty() copes with both because its
            // "=" is optional.
            skipProperty(typeAt, "type differs from the declaration of " + path.GetString());
            return;
        }
    } else {
        data_.CreateSpec(path, SdfSpecTypeAttribute);
        // Recorded only when the spec is new, so an attribute spread over several statements
        // appears once among the children. The first of them may be a samples or connect statement
        // with no declaration before it.
        owner.properties.push_back(nameToken);
        // Stored under the type's own name, so that a legacy spelling reads
        // back as what it means ("Vec3f[]" as "float3[]").
        data_.SetField(path, keys.TypeName, VtValue(type.GetAsToken()));
        data_.SetField(path, keys.Custom, VtValue(custom));
        data_.SetField(path, keys.Variability, VtValue(variability));
    }

    if (value)
        data_.SetField(path, keys.Default, std::move(*value));
    if (samples)
        data_.SetField(path, keys.TimeSamples, VtValue(std::move(*samples)));
    if (part == Part::Connect) {
        if (!lex_.accept('='))
            lex_.fail("expected \"=\"");
        // Relative paths are resolved against the owning prim, not against the attribute's own
        // path.
        setListOp(path, keys.ConnectionPaths, kind, pathItems(prim));
    }
    if (lex_.peek() == '(')
        propertyMetadata(path);
}

// Returns the samples keyed by time, so of two entries with the same time the later one wins. A
// trailing comma and an empty "{}" are accepted. A value of the wrong type throws out of here, and
// property() then drops the attribute with all its samples.
SdfTimeSampleMap UsdaParser::timeSamples(SdfValueTypeName const& type)
{
    Nest const nest(*this);
    SdfTimeSampleMap samples;
    lex_.expect('{');
    while (!lex_.accept('}')) {
        double const time = doubleValue();
        lex_.expect(':');
        samples[time] = typedValue(type);
        if (!lex_.accept(',') && lex_.peek() != '}')
            lex_.fail("expected \",\" or \"}\"");
    }
    return samples;
}

// The lexer must stand at the statement's "=" or behind its value; the offset passed in serves the
// message alone and moves nothing. The property's data is left as it was, and anything malformed
// in the skipped text still throws.
void UsdaParser::skipProperty(std::size_t at, std::string const& why)
{
    std::size_t line = 0, column = 0;
    lineAndColumn(lex_.text(), at, line, column);
    TfPostWarning(fileName_ + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " + why
                  + ": the property is skipped");
    if (lex_.accept('=')) {
        if (lex_.accept('{')) {
            // Time samples: "time: value" pairs.
            Nest const nest(*this);
            while (!lex_.accept('}')) {
                skipValue();
                lex_.expect(':');
                skipValue();
                if (!lex_.accept(',') && lex_.peek() != '}')
                    lex_.fail("expected \",\" or \"}\"");
            }
        } else {
            skipValue();
        }
    }
    if (lex_.peek() == '(')
        skipValue();
}

// Called by property() once it has read the edit keyword, "custom" and variability, with the lexer
// at "rel". The start offset is that of the whole statement, so that a warning can point at its
// edit keyword.
void UsdaParser::relationship(SdfPath const& prim, Body& owner, ListOpKind kind, bool custom, std::size_t start)
{
    auto const& keys = *SdfFieldKeys.operator->();
    lex_.expectKeyword("rel");
    std::size_t const nameAt = lex_.here();
    std::string_view const name = lex_.name();
    if (!SdfIsValidNamespacedIdentifier(name))
        lex_.fail(nameAt, "invalid relationship name \"" + std::string(name) + "\"");
    TfToken const nameToken(name);
    SdfPath const path = prim.AppendProperty(nameToken);
    if (path.IsEmpty())
        lex_.fail(nameAt, "a relationship cannot stand here");
    // A list edit with nothing to add, remove or reorder edits nothing.
    if (kind != ListOpKind::Explicit && lex_.peek() != '=') {
        skipProperty(start, "a list edit of " + path.GetString() + " without targets");
        return;
    }
    if (data_.HasSpec(path)) {
        // Edits of one relationship may stand in statements of their own; a
        // second explicit statement replaces the targets of the first.
        if (data_.GetSpecType(path) != SdfSpecTypeRelationship) {
            skipProperty(nameAt, "duplicate property " + path.GetString() + " of another kind");
            return;
        }
        // Variability needs no update here, as it was set to uniform when the relationship was
        // created.
        data_.SetField(path, keys.Custom, VtValue(custom));
    } else {
        data_.CreateSpec(path, SdfSpecTypeRelationship);
        owner.properties.push_back(nameToken);
        data_.SetField(path, keys.Custom, VtValue(custom));
        data_.SetField(path, keys.Variability, VtValue(SdfVariabilityUniform));
    }
    // Without "=" no TargetPaths field is written, so a declared relationship without targets
    // differs from one given an empty list.
    if (lex_.accept('='))
        setListOp(path, keys.TargetPaths, kind, pathItems(prim));
    if (lex_.peek() == '(')
        propertyMetadata(path);
}

// Serves attributes and relationships alike, and the keys are not checked against which of the two
// the path names.
void UsdaParser::propertyMetadata(SdfPath const& path)
{
    auto const& keys = *SdfFieldKeys.operator->();
    lex_.expect('(');
    while (!lex_.accept(')')) {
        if (acceptComment(path))
            continue;
        std::size_t const at = lex_.here();
        std::string_view const key = lex_.name();
        lex_.expect('=');
        if (key == "interpolation" || key == "colorSpace" || key == "connectability" || key == "renderType"
            || key == "bindMaterialAs") {
            data_.SetField(path, TfToken(key), VtValue(TfToken(lex_.string())));
        } else if (key == "elementSize") {
            data_.SetField(path, keys.ElementSize, VtValue(intValue()));
        } else if (key == "customData") {
            data_.SetField(path, keys.CustomData, VtValue(dictionary()));
        } else if (key == "doc" || key == "documentation") {
            data_.SetField(path, keys.Documentation, VtValue(lex_.string()));
        } else if (key == "displayName" || key == "displayGroup") {
            data_.SetField(path, TfToken(key), VtValue(lex_.string()));
        } else if (key == "hidden") {
            data_.SetField(path, keys.Hidden, VtValue(boolValue()));
        } else if (key == "allowedTokens") {
            std::vector<TfToken> const tokens = tokenItems();
            // The items arrive as a std::vector but this field holds a VtArray, unlike the prim
            // and property orders, which store the vector as it is.
            data_.SetField(path, keys.AllowedTokens, VtValue(VtArray<TfToken>(tokens.begin(), tokens.end())));
        } else {
            // An unknown key costs just its own entry: the value is read past and the rest of the
            // metadata still counts.
            warnSkipped(at, key);
            skipValue();
        }
        while (lex_.accept(';'))
            ;
    }
}

} // namespace tq::usd::usda
