/*
 * Checks, takes apart and rebuilds scene paths, which are stored as one canonical text in a token.
 * Text from outside goes through parse, which checks each name and gives a reason on failure;
 * stored text goes through split, which relies on that earlier check. Most editing methods split
 * the text, change the element list and call make, which checks the order of the elements and
 * renders them again. Absolute paths made of prim names alone take shortcuts that work on the text
 * directly. An empty path stands for "no path" and is the result of a failed operation.
 */
#include "usd/sdk/sdf/sdf_path.h"

#include "usd/sdk/sdf/sdf_identifier.h"
#include "usd/sdk/tf/tf_diagnostic.h"

#include <algorithm>
#include <string_view>

namespace tq::usd {

namespace {

enum class Kind { Prim, Variant, Property, Parent };

// The views point into the text that was taken apart, or into a name handed to an Append method.
// That string must outlive the element, up to the point where render copies the characters.
struct Element {
    Kind kind;
    std::string_view name;      // prim or property name; the variant set
    std::string_view selection; // the variant of a selection
};

// The empty path and "." both come out as relative with no elements, so callers that treat them
// differently have to test IsEmpty themselves.
struct Parsed {
    bool absolute = false;
    std::vector<Element> elements;
};

constexpr std::string_view kParent = "..";

bool isPrimLike(Kind k) noexcept { return k == Kind::Prim || k == Kind::Variant; }

// Can the elements stand as a path? Parent steps only lead a relative path, a
// property only ends one, and a variant selection follows a prim name or
// another selection.
bool wellFormed(Parsed const& p) noexcept
{
    if (p.elements.size() > kSdfMaxPathElements)
        return false;
    for (std::size_t i = 0; i < p.elements.size(); ++i) {
        Kind const k = p.elements[i].kind;
        Kind const* prev = i > 0 ? &p.elements[i - 1].kind : nullptr;
        switch (k) {
        case Kind::Parent:
            // "../../A" passes, while "A/.." and "/.." do not. Steps that cancel out have to be
            // removed before this check, as appendedPath does.
            if (p.absolute || (prev && *prev != Kind::Parent))
                return false;
            break;
        case Kind::Variant:
            if (!prev || !isPrimLike(*prev))
                return false;
            break;
        case Kind::Property:
            // The root has no properties, so "/.size" is refused, while the relative ".size" is
            // accepted as a property of ".".
            if (i + 1 != p.elements.size() || (p.absolute && !prev))
                return false;
            break;
        case Kind::Prim:
            if (prev && *prev == Kind::Property)
                return false;
            break;
        }
    }
    return true;
}

// The inverse of split. Separators depend on the previous element: a selection attaches directly
// to its prim, and a prim attaches directly to a selection, as in "/A{v=x}B.size".
std::string render(Parsed const& p)
{
    std::string s;
    if (p.absolute)
        s = "/";
    Kind const* prev = nullptr;
    for (Element const& e : p.elements) {
        switch (e.kind) {
        case Kind::Parent:
            if (prev)
                s += '/';
            s += kParent;
            break;
        case Kind::Prim:
            // No separator for the first element: an absolute path already has its leading "/",
            // and a relative one starts with the name.
            if (prev && *prev != Kind::Variant)
                s += '/';
            s += e.name;
            break;
        case Kind::Variant:
            s += '{';
            s += e.name;
            s += '=';
            s += e.selection;
            s += '}';
            break;
        case Kind::Property:
            // Without this "/", a property after a parent step would read "...size", which split
            // would take apart differently from "../.size".
            if (prev && *prev == Kind::Parent)
                s += '/';
            s += '.';
            s += e.name;
            break;
        }
        prev = &e.kind;
    }
    // A relative path with no elements is ".". The empty path also has none, so it must not be
    // rendered, or it would turn into ".".
    if (s.empty())
        s = ".";
    return s;
}

// The elements of a canonical text, without checking names again.
Parsed split(std::string const& text)
{
    Parsed p;
    std::string_view t = text;
    if (t.empty())
        return p;
    std::size_t i = 0;
    if (t[0] == '/') {
        p.absolute = true;
        i = 1;
    } else if (t == ".") {
        return p;
    }
    while (i < t.size()) {
        char const c = t[i];
        if (c == '/') {
            ++i;
        } else if (c == '{') {
            // Both searches are taken to succeed, which holds for canonical text only. Characters
            // such as "." or "/" between the braces are skipped as part of the selection.
            std::size_t const eq = t.find('=', i);
            std::size_t const close = t.find('}', eq);
            p.elements.push_back({Kind::Variant, t.substr(i + 1, eq - i - 1), t.substr(eq + 1, close - eq - 1)});
            // Must be tested before the single "." below, or a parent step would be taken for a
            // property.
            i = close + 1;
        } else if (t.compare(i, 2, kParent) == 0) {
            p.elements.push_back({Kind::Parent, kParent, {}});
            i += 2;
        } else if (c == '.') {
            // The property name is the whole rest of the text, since a property can only be the
            // last element.
            p.elements.push_back({Kind::Property, t.substr(i + 1), {}});
            break;
        } else {
            std::size_t const end = t.find_first_of("/{.", i);
            std::size_t const stop = end == std::string_view::npos ? t.size() : end;
            p.elements.push_back({Kind::Prim, t.substr(i, stop - i), {}});
            i = stop;
        }
    }
    return p;
}

// Returns false so that a check can record its reason and leave in one statement; why may be null.
bool fail(std::string* why, std::string_view what)
{
    if (why)
        *why = what;
    return false;
}

// Reads a text as a path, checking every name.
bool parse(std::string_view t, Parsed& p, std::string* why)
{
    p = Parsed{};
    // Empty text is accepted here with no elements. The constructor leaves the path empty for it,
    // while IsValidPathString rejects it beforehand.
    if (t.empty())
        return true;
    std::size_t i = 0;
    if (t[0] == '/') {
        p.absolute = true;
        i = 1;
        if (t.size() == 1)
            return true;
    } else if (t == ".") {
        return true;
    }
    // What may come next: a name (at the start and after "/"), or what follows
    // an element.
    bool expectName = true;
    while (i < t.size()) {
        // Reached only while text remains, so a path with exactly the maximum number of elements
        // still passes.
        if (p.elements.size() >= kSdfMaxPathElements)
            return fail(why, "more than 1024 elements");
        Kind const* prev = p.elements.empty() ? nullptr : &p.elements.back().kind;
        char const c = t[i];
        if (expectName) {
            // ".." counts as a parent step only as a whole component at the start of a relative
            // path. In "..a" it falls through to the property case below and is checked as the
            // name ".a".
            if (!p.absolute && (!prev || *prev == Kind::Parent) && t.compare(i, 2, kParent) == 0
                && (i + 2 == t.size() || t[i + 2] == '/')) {
                p.elements.push_back({Kind::Parent, kParent, {}});
                i += 2;
                expectName = false;
                continue;
            }
            if (c == '.') {
                // A property of "." (".size") or of parent steps ("../.size").
                if (p.absolute || (prev && *prev != Kind::Parent))
                    return fail(why, "a property name must follow a prim");
                // Everything up to the end of the text is the name, so nothing can follow a
                // property.
                std::string_view const name = t.substr(i + 1);
                if (!SdfIsValidNamespacedIdentifier(name))
                    return fail(why, "invalid property name");
                p.elements.push_back({Kind::Property, name, {}});
                return true;
            }
            // The name also ends at characters that cannot continue a path, such as "]". The next
            // turn of the loop then reports them as unexpected.
            std::size_t const end = t.find_first_of("/{.}[]=", i);
            std::size_t const stop = end == std::string_view::npos ? t.size() : end;
            std::string_view const name = t.substr(i, stop - i);
            // Catches a doubled "/" as well as a selection with no prim before it, as in "/{v=x}".
            if (name.empty())
                return fail(why, "empty name");
            if (!SdfIsValidIdentifier(name))
                return fail(why, "invalid prim name");
            p.elements.push_back({Kind::Prim, name, {}});
            i = stop;
            expectName = false;
            continue;
        }
        if (c == '/') {
            // Gives each path one spelling: "/A{v=x}B" is accepted and "/A{v=x}/B" is not. Equal
            // paths therefore have equal texts.
            if (prev && *prev == Kind::Variant)
                return fail(why, "a child of a variant selection follows it without \"/\"");
            ++i;
            expectName = true;
            // The lone "/" returned earlier, so a "/" at the end here has no name after it.
            if (i == t.size())
                return fail(why, "trailing \"/\"");
        } else if (c == '{') {
            if (!prev || !isPrimLike(*prev))
                return fail(why, "a variant selection must follow a prim");
            std::size_t const close = t.find('}', i);
            if (close == std::string_view::npos)
                return fail(why, "unterminated variant selection");
            std::string_view const body = t.substr(i + 1, close - i - 1);
            std::size_t const eq = body.find('=');
            if (eq == std::string_view::npos)
                return fail(why, "variant selection without \"=\"");
            std::string_view const set = body.substr(0, eq), sel = body.substr(eq + 1);
            if (!SdfIsValidVariantSetName(set) || !SdfIsValidVariantName(sel))
                return fail(why, "invalid variant selection");
            p.elements.push_back({Kind::Variant, set, sel});
            i = close + 1;
        } else if (c == '.') {
            if (!prev || !isPrimLike(*prev))
                return fail(why, "a property name must follow a prim");
            std::string_view const name = t.substr(i + 1);
            if (!SdfIsValidNamespacedIdentifier(name))
                return fail(why, "invalid property name");
            p.elements.push_back({Kind::Property, name, {}});
            return true;
        } else if (prev && *prev == Kind::Variant) {
            // The position is not advanced; the next turn reads the name from this same character.
            expectName = true; // a prim directly below a variant selection
        } else {
            return fail(why, "unexpected character");
        }
    }
    return true;
}

// The last step of most edits. Returns an empty path without posting an error when the elements
// cannot stand in this order, so callers that want a message post their own.
SdfPath make(Parsed const& p)
{
    if (!wellFormed(p))
        return {};
    return SdfPath::fromCanonical(render(p));
}

std::string quoted(std::string const& text) { return "\"" + text + "\""; }

// An absolute path of prim names alone, the kind walks over a stage's prims
// ask about most: its parent is a prefix of its text, an appended name keeps
// the text canonical, and it has one element per separator. Those paths skip
// being taken apart and put together again.
bool isAbsolutePrimPath(std::string const& text) noexcept
{
    // A plain scan: find_first_of looks each character up in the set.
    return !text.empty() && text.front() == '/'
        && std::none_of(text.begin(), text.end(), [](char c) { return c == '{' || c == '.'; });
}

// In "/A/B" each "/" opens one element, giving 2. The root has a "/" but no element, hence the
// special case. Only valid for texts that pass isAbsolutePrimPath.
std::size_t primPathElements(std::string const& text) noexcept
{
    return text.size() == 1 ? 0 : static_cast<std::size_t>(std::count(text.begin(), text.end(), '/'));
}

} // namespace

// Ill-formed text posts an error and leaves the path empty, so callers can tell failure from
// success with IsEmpty.
SdfPath::SdfPath(std::string const& text)
{
    Parsed p;
    std::string why;
    if (!parse(text, p, &why)) {
        TfPostError("Ill-formed path " + quoted(text) + ": " + why);
        return;
    }
    // render would turn empty text into ".", which is a different path.
    if (!text.empty())
        text_ = TfToken(render(p));
}

// Stores the text without any check. It must be exactly what render would produce, since split and
// the comparisons of paths rely on that.
SdfPath SdfPath::fromCanonical(std::string const& text)
{
    SdfPath p;
    p.text_ = TfToken(text);
    return p;
}

SdfPath const& SdfPath::EmptyPath()
{
    static SdfPath const path;
    return path;
}

SdfPath const& SdfPath::AbsoluteRootPath()
{
    static SdfPath const path = fromCanonical("/");
    return path;
}

SdfPath const& SdfPath::ReflexiveRelativePath()
{
    static SdfPath const path = fromCanonical(".");
    return path;
}

bool SdfPath::IsValidPathString(std::string const& text, std::string* why)
{
    Parsed p;
    if (text.empty())
        return fail(why, "empty path");
    return parse(text, p, why);
}

bool SdfPath::IsValidIdentifier(std::string const& name) { return SdfIsValidIdentifier(name); }
bool SdfPath::IsValidNamespacedIdentifier(std::string const& name) { return SdfIsValidNamespacedIdentifier(name); }

bool SdfPath::IsAbsolutePath() const noexcept { return !IsEmpty() && GetString()[0] == '/'; }
bool SdfPath::IsAbsoluteRootPath() const noexcept { return GetString() == "/"; }

bool SdfPath::IsPrimPath() const
{
    // Both have no elements and would otherwise pass the test below, which is meant to accept ".".
    // Paths ending in a parent step count as prim paths too.
    if (IsEmpty() || IsAbsoluteRootPath())
        return false;
    Parsed const p = split(GetString());
    return p.elements.empty() || p.elements.back().kind == Kind::Prim || p.elements.back().kind == Kind::Parent;
}

bool SdfPath::IsAbsoluteRootOrPrimPath() const { return IsAbsoluteRootPath() || IsPrimPath(); }

bool SdfPath::IsPrimVariantSelectionPath() const
{
    Parsed const p = split(GetString());
    return !p.elements.empty() && p.elements.back().kind == Kind::Variant;
}

bool SdfPath::IsPrimOrPrimVariantSelectionPath() const { return IsPrimPath() || IsPrimVariantSelectionPath(); }

// "{" occurs in canonical text only where a selection opens, so a search of the text is enough.
bool SdfPath::ContainsPrimVariantSelection() const { return GetString().find('{') != std::string::npos; }

bool SdfPath::IsPropertyPath() const
{
    Parsed const p = split(GetString());
    return !p.elements.empty() && p.elements.back().kind == Kind::Property;
}

bool SdfPath::IsNamespacedPropertyPath() const
{
    Parsed const p = split(GetString());
    return !p.elements.empty() && p.elements.back().kind == Kind::Property
        && p.elements.back().name.find(':') != std::string_view::npos;
}

std::size_t SdfPath::GetPathElementCount() const { return split(GetString()).elements.size(); }

// The last element as a name: "B" for "/A/B", "size" for "/A.size", the braces included for a
// selection, and "." or ".." for those paths. The empty path and the root have no name.
TfToken SdfPath::GetNameToken() const
{
    if (IsEmpty() || IsAbsoluteRootPath())
        return {};
    Parsed const p = split(GetString());
    if (p.elements.empty())
        return TfToken(".");
    Element const& e = p.elements.back();
    if (e.kind == Kind::Variant)
        return TfToken(GetElementString());
    return TfToken(e.name);
}

std::string SdfPath::GetElementString() const
{
    Parsed p = split(GetString());
    if (p.elements.empty())
        return IsEmpty() || IsAbsoluteRootPath() ? std::string() : std::string(".");
    // Rendered alone, the element has nothing before it and gets no "/". A property keeps its dot,
    // so "/A.size" gives ".size" where GetNameToken gives "size".
    Parsed last;
    last.elements.push_back(p.elements.back());
    std::string s = render(last);
    return s;
}

std::pair<std::string, std::string> SdfPath::GetVariantSelection() const
{
    Parsed const p = split(GetString());
    if (p.elements.empty() || p.elements.back().kind != Kind::Variant)
        return {};
    return {std::string(p.elements.back().name), std::string(p.elements.back().selection)};
}

SdfPath SdfPath::GetPrimPath() const
{
    if (IsEmpty())
        return {};
    Parsed p = split(GetString());
    // Only trailing elements go: "/A{v=x}.size" becomes "/A", but "/A{v=x}B.size" becomes
    // "/A{v=x}B", keeping the selection further up.
    while (!p.elements.empty()
           && (p.elements.back().kind == Kind::Property || p.elements.back().kind == Kind::Variant))
        p.elements.pop_back();
    return make(p);
}

SdfPath SdfPath::GetPrimOrPrimVariantSelectionPath() const
{
    if (IsEmpty())
        return {};
    Parsed p = split(GetString());
    // At most one property can end a path, so one removal is enough; a selection before it stays.
    if (!p.elements.empty() && p.elements.back().kind == Kind::Property)
        p.elements.pop_back();
    return make(p);
}

SdfPath SdfPath::GetParentPath() const
{
    if (IsEmpty() || IsAbsoluteRootPath())
        return {};
    std::string const& text = GetString();
    if (isAbsolutePrimPath(text)) {
        // For "/A/B" the last "/" is at 2, which leaves "/A". For "/A" it is at 0, and one
        // character is kept so that the result is the root and not empty text.
        std::size_t const slash = text.rfind('/');
        return fromCanonical(text.substr(0, slash == 0 ? 1 : slash));
    }
    Parsed p = split(text);
    if (!p.absolute && (p.elements.empty() || p.elements.back().kind == Kind::Parent)) {
        // Above "." or a run of parent steps lies one more step.
        p.elements.push_back({Kind::Parent, kParent, {}});
        return make(p);
    }
    // There is an element to remove: the root returned earlier, and a relative path without
    // elements took the branch above. "A" loses its only element and becomes ".".
    p.elements.pop_back();
    return make(p);
}

SdfPath SdfPath::StripAllVariantSelections() const
{
    if (IsEmpty())
        return {};
    Parsed p = split(GetString());
    // Rendering afterwards puts back the separator that a selection replaced: "/A{v=x}B.size"
    // becomes "/A/B.size".
    std::erase_if(p.elements, [](Element const& e) { return e.kind == Kind::Variant; });
    return make(p);
}

// Works on the root, ".", prims, selections and parent steps, but not on the empty path or a
// property. A failure posts an error and returns an empty path.
SdfPath SdfPath::AppendChild(TfToken const& name) const
{
    std::string const& text = GetString();
    // The shortcut has to make the same checks as the full route below. When one fails, control
    // falls through, so the error is posted in a single place. The root already ends in "/", so
    // "/" and "A" give "/A", while "/A" and "B" give "/A/B".
    if (isAbsolutePrimPath(text) && SdfIsValidIdentifier(name.GetString())
        && primPathElements(text) < kSdfMaxPathElements)
        return fromCanonical(text.size() == 1 ? text + name.GetString() : text + '/' + name.GetString());
    Parsed p = split(text);
    bool const canHold = !IsEmpty() && (p.elements.empty() || p.elements.back().kind != Kind::Property);
    if (!canHold || !SdfIsValidIdentifier(name.GetString()) || p.elements.size() >= kSdfMaxPathElements) {
        TfPostError("Cannot append child " + quoted(name.GetString()) + " to path " + quoted(GetString()));
        return {};
    }
    p.elements.push_back({Kind::Prim, name.GetString(), {}});
    return make(p);
}

SdfPath SdfPath::AppendProperty(TfToken const& name) const
{
    std::string const& text = GetString();
    // The length test keeps the root out, since it passes isAbsolutePrimPath but cannot hold a
    // property.
    if (text.size() > 1 && isAbsolutePrimPath(text) && SdfIsValidNamespacedIdentifier(name.GetString())
        && primPathElements(text) < kSdfMaxPathElements)
        return fromCanonical(text + '.' + name.GetString());
    Parsed p = split(text);
    // "." and parent steps can hold a property: "size" appended to ".." gives "../.size", and to
    // "." gives ".size".
    bool const canHold = !IsEmpty() && !IsAbsoluteRootPath()
        && (p.elements.empty() || p.elements.back().kind != Kind::Property);
    if (!canHold || !SdfIsValidNamespacedIdentifier(name.GetString()) || p.elements.size() >= kSdfMaxPathElements) {
        TfPostError("Cannot append property " + quoted(name.GetString()) + " to path " + quoted(GetString()));
        return {};
    }
    p.elements.push_back({Kind::Property, name.GetString(), {}});
    return make(p);
}

SdfPath SdfPath::AppendVariantSelection(std::string const& variantSet, std::string const& variant) const
{
    Parsed p = split(GetString());
    // The last element must be a prim name or another selection, so the root, "." and a path
    // ending in ".." are refused. Selections may follow one another, as in "/A{v=x}{w=y}".
    bool const canHold = !p.elements.empty() && isPrimLike(p.elements.back().kind);
    if (!canHold || !SdfIsValidVariantSetName(variantSet) || !SdfIsValidVariantName(variant)
        || p.elements.size() >= kSdfMaxPathElements) {
        TfPostError("Cannot append variant selection {" + variantSet + "=" + variant + "} to path "
                    + quoted(GetString()));
        return {};
    }
    p.elements.push_back({Kind::Variant, variantSet, variant});
    return make(p);
}

namespace {

// base with relative's elements appended; empty, with the reason, when that
// gives no path.
SdfPath appendedPath(SdfPath const& base, SdfPath const& relative, std::string& why)
{
    if (base.IsEmpty() || relative.IsEmpty() || relative.IsAbsolutePath()) {
        why = "Cannot append path " + quoted(relative.GetString()) + " to path " + quoted(base.GetString());
        return {};
    }
    Parsed p = split(base.GetString());
    Parsed const r = split(relative.GetString());
    for (Element const& e : r.elements) {
        // A parent step cancels the element before it: "/A/B" with "../C" becomes "/A/C". After
        // other parent steps there is nothing to cancel, so it is added: "A" with "../../B"
        // becomes "../B".
        if (e.kind == Kind::Parent && !p.elements.empty() && p.elements.back().kind != Kind::Parent) {
            p.elements.pop_back();
            continue;
        }
        // An absolute base has run out of elements here, as with "/A" and "../../B".
        if (e.kind == Kind::Parent && p.absolute) {
            why = "Path " + quoted(relative.GetString()) + " leads above the root of " + quoted(base.GetString());
            return {};
        }
        p.elements.push_back(e);
    }
    // Catches what the loop lets through, such as a prim appended to a property or too many
    // elements. Only the final list is checked, so steps that cancel out do not count towards the
    // limit.
    SdfPath result = make(p);
    if (result.IsEmpty())
        why = "Cannot append path " + quoted(relative.GetString()) + " to path " + quoted(base.GetString());
    return result;
}

} // namespace

SdfPath SdfPath::AppendPath(SdfPath const& relative) const
{
    std::string why;
    SdfPath result = appendedPath(*this, relative, why);
    if (result.IsEmpty())
        TfPostError(why);
    return result;
}

// Compares whole elements, so "/AB" does not have the prefix "/A". The root is a prefix of each
// absolute path, "." of each relative one, and a path is a prefix of itself.
bool SdfPath::HasPrefix(SdfPath const& prefix) const
{
    if (IsEmpty() || prefix.IsEmpty() || IsAbsolutePath() != prefix.IsAbsolutePath())
        return false;
    if (*this == prefix)
        return true;
    Parsed const p = split(GetString());
    Parsed const q = split(prefix.GetString());
    // Also keeps the loop below within the bounds of the shorter list.
    if (q.elements.size() > p.elements.size())
        return false;
    for (std::size_t i = 0; i < q.elements.size(); ++i) {
        Element const& a = p.elements[i];
        Element const& b = q.elements[i];
        if (a.kind != b.kind || a.name != b.name || a.selection != b.selection)
            return false;
    }
    return true;
}

SdfPath SdfPath::ReplacePrefix(SdfPath const& oldPrefix, SdfPath const& newPrefix) const
{
    // A path outside oldPrefix comes back unchanged. An empty newPrefix gives an empty path
    // without an error.
    if (!HasPrefix(oldPrefix))
        return *this;
    if (newPrefix.IsEmpty())
        return {};
    Parsed const p = split(GetString());
    // The prefix matched element by element, so its element count is where the remainder starts.
    // Replacing "/A" by "/C/D" in "/A/B.size" skips 1 element and gives "/C/D/B.size".
    std::size_t const skip = split(oldPrefix.GetString()).elements.size();
    Parsed r = split(newPrefix.GetString());
    r.elements.insert(r.elements.end(), p.elements.begin() + static_cast<std::ptrdiff_t>(skip), p.elements.end());
    SdfPath result = make(r);
    // Reached when the remainder does not fit the new prefix: replacing "/A" by "/" in "/A.size"
    // would put a property on the root.
    if (result.IsEmpty())
        TfPostError("Replacing " + quoted(oldPrefix.GetString()) + " by " + quoted(newPrefix.GetString()) + " in "
                    + quoted(GetString()) + " gives no path");
    return result;
}

SdfPath SdfPath::MakeAbsolutePath(SdfPath const& anchor) const
{
    std::string why;
    SdfPath result = ResolveAgainst(anchor, &why);
    // Resolving an empty path gives an empty result with no reason, and that case stays silent
    // here.
    if (result.IsEmpty() && !why.empty())
        TfPostError(why);
    return result;
}

// Reports failure through why instead of posting an error, so the caller decides what to do with
// it. On success why is set to an empty string.
SdfPath SdfPath::ResolveAgainst(SdfPath const& anchor, std::string* why) const
{
    std::string reason;
    SdfPath result;
    // Returns before why is written, so the caller's string keeps whatever it held.
    if (IsEmpty())
        return {};
    // The anchor is checked even when this path is already absolute and would not need it. A
    // property path is refused as an anchor, while the root, prims and variant selections are
    // accepted.
    if (!anchor.IsAbsolutePath() || !(anchor.IsAbsoluteRootPath() || anchor.IsPrimOrPrimVariantSelectionPath()))
        reason = "Anchor " + quoted(anchor.GetString()) + " is not an absolute prim path";
    else if (IsAbsolutePath())
        result = *this;
    else
        result = appendedPath(anchor, *this, reason);
    if (why)
        *why = reason;
    return result;
}

} // namespace tq::usd
