#pragma once

// Paths of a USD namespace: the absolute root "/", prim paths (/World/Car),
// variant selections (/World{look=red}Body), property paths (/World.visibility,
// namespaced names such as /Mesh.primvars:st) and relative paths (Car/Body,
// ../Car, ".", ".size"). A path is held as the interned token of its
// canonical text, so copies, equality and hashing cost a word. A text that is
// not a well-formed path, or one of more than kSdfMaxPathElements elements,
// gives the empty path and posts an error.

#include "usd/sdk/tf/tf_token.h"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace tq::usd {

inline constexpr std::size_t kSdfMaxPathElements = 1024;

class SdfPath {
public:
    SdfPath() noexcept = default;
    explicit SdfPath(std::string const& text);
    explicit SdfPath(char const* text) : SdfPath(std::string(text ? text : "")) {}

    static SdfPath const& EmptyPath();
    static SdfPath const& AbsoluteRootPath();
    static SdfPath const& ReflexiveRelativePath();

    // Is the text a well-formed path? On failure *why (when given) says why.
    static bool IsValidPathString(std::string const& text, std::string* why = nullptr);
    static bool IsValidIdentifier(std::string const& name);
    static bool IsValidNamespacedIdentifier(std::string const& name);

    bool IsEmpty() const noexcept { return text_.IsEmpty(); }
    bool IsAbsolutePath() const noexcept;
    bool IsAbsoluteRootPath() const noexcept;
    // A path whose last element is a prim name, or a relative path of parent
    // steps alone ("." and ".." included).
    bool IsPrimPath() const;
    bool IsAbsoluteRootOrPrimPath() const;
    bool IsPrimVariantSelectionPath() const;
    bool IsPrimOrPrimVariantSelectionPath() const;
    bool ContainsPrimVariantSelection() const;
    bool IsPropertyPath() const;
    bool IsPrimPropertyPath() const { return IsPropertyPath(); }
    bool IsNamespacedPropertyPath() const;
    // Names, variant selections, properties and ".." steps; the root and "."
    // have none.
    std::size_t GetPathElementCount() const;

    std::string const& GetString() const noexcept { return text_.GetString(); }
    char const* GetText() const noexcept { return text_.GetText(); }
    TfToken const& GetToken() const noexcept { return text_; }
    TfToken GetAsToken() const noexcept { return text_; }
    std::string GetAsString() const { return text_.GetString(); }

    // The name of the last element: a prim or property name, ".." for a parent
    // step, "{set=selection}" for a variant selection, "." for the reflexive
    // path and "" for the root and the empty path.
    TfToken GetNameToken() const;
    std::string const& GetName() const { return GetNameToken().GetString(); }
    // The last element as written in the path ("{v=x}", ".size", "Car").
    std::string GetElementString() const;
    // The variant set and selection of a variant-selection path, else two
    // empty texts.
    std::pair<std::string, std::string> GetVariantSelection() const;

    // The path without trailing property and variant selections.
    SdfPath GetPrimPath() const;
    SdfPath GetPrimOrPrimVariantSelectionPath() const;
    // One element less; the root's parent is the empty path, "."'s is "..".
    SdfPath GetParentPath() const;
    SdfPath StripAllVariantSelections() const;

    SdfPath AppendChild(TfToken const& name) const;
    SdfPath AppendProperty(TfToken const& name) const;
    SdfPath AppendVariantSelection(std::string const& variantSet, std::string const& variant) const;
    // Appends a relative path's elements ("../" steps remove one each).
    SdfPath AppendPath(SdfPath const& relative) const;

    // Element by element: "/A" is a prefix of "/A/B", "/A.b" and "/A{v=x}",
    // not of "/AB"; "/" of every absolute path, "." of every relative one
    // that does not begin with "..".
    bool HasPrefix(SdfPath const& prefix) const;
    // The path with oldPrefix replaced by newPrefix; the path itself when it
    // does not have oldPrefix.
    SdfPath ReplacePrefix(SdfPath const& oldPrefix, SdfPath const& newPrefix) const;
    // A relative path resolved against an absolute prim (or root, or variant
    // selection) path; an absolute path is returned as it is.
    SdfPath MakeAbsolutePath(SdfPath const& anchor) const;
    // The same, posting nothing: an empty path, with the reason in *why, when
    // it does not resolve. For a reader whose own error names the place.
    SdfPath ResolveAgainst(SdfPath const& anchor, std::string* why) const;

    std::size_t GetHash() const noexcept { return text_.Hash(); }
    friend bool operator==(SdfPath const& a, SdfPath const& b) noexcept { return a.text_ == b.text_; }
    friend bool operator!=(SdfPath const& a, SdfPath const& b) noexcept { return !(a.text_ == b.text_); }
    // By text; a prefix sorts before the paths it begins.
    friend bool operator<(SdfPath const& a, SdfPath const& b) noexcept { return a.text_ < b.text_; }

    struct Hash {
        std::size_t operator()(SdfPath const& p) const noexcept { return p.GetHash(); }
    };

    // Internal: a path from text already known to be canonical.
    static SdfPath fromCanonical(std::string const& text);

private:
    TfToken text_;
};

using SdfPathVector = std::vector<SdfPath>;

} // namespace tq::usd

template <>
struct std::hash<tq::usd::SdfPath> {
    std::size_t operator()(tq::usd::SdfPath const& p) const noexcept { return p.GetHash(); }
};
