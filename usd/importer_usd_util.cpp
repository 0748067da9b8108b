// The helpers the USD import shares (see importer_usd_util.h).

#include "usd/importer_usd_util.h"

#include "core/system/tq_logging.h"
#include "core/system/tq_os.h"
#include "core/system/tq_path.h"
#include "core/text/tq_stringvector.h"

#include <mutex>

namespace tq::quelt_sdk {

namespace {

String const s_packageOpen(".usdz[");
String const s_qsaFragment("quelt_qsa");

// A std::string as a String of the same bytes.
String toString(std::string const& text)
{
    return String(text.c_str(), text.size());
}

} // namespace

bool logDebugEnv()
{
    // Read once: a debug session set up after the first import keeps the
    // answer the first import saw, so all its lines follow one rule.
    static std::once_flag once;
    static bool on = false;
    std::call_once(once, [] { on = os::getEnv(String("TQ_USD_DEBUG")) == "1"; });
    return on;
}

void logPrimRead(char const* kind, String const& displayName, String const& name, String const& usdPath)
{
    if (logDebugEnv())
        logCustomTs("read %s %s (name: %s, usdpath: %s)", kind, displayName.buf(), name.buf(), usdPath.buf());
}

bool attrNameMatches(String attributeName, String wanted)
{
    return attributeName.compareNoCase(wanted) == 0 || attributeName.endsWith(String(":") + wanted, true);
}

String resolvedAssetPath(usd::SdfAssetPath assetPath)
{
    String const resolved = toString(assetPath.GetResolvedPath());
    if (!resolved.endsWith(String("]")))
        return resolved;
    String const inner = resolved.trimCharsEnd(String("]")).replace(s_packageOpen, String("/"), false, true);
    return tq::Path::normalize(inner);
}

String nodeNameOf(String name)
{
    if (name.isSimpleCID())
        return name;
    return String("_") + String::format(static_cast<unsigned long long>(name.hash()), String::Dec);
}

String getPrimPath(String root, usd::SdfPath path)
{
    String text = toString(path.GetPrimPath().GetString());
    // The absolute root "/" is one byte and stays as it is.
    if (text.len() > 1 && text.contains('/')) {
        bool const absolute = text.startsWith(String("/"));
        StringVector parts = text.split('/', true);
        for (String& part : parts)
            part = nodeNameOf(part);
        text = parts.join(String("/"));
        if (absolute)
            text = String("/") + text;
    }
    if (text.isEmpty())
        return String();
    if (root.isEmpty())
        return text;
    return text.startsWith(String("/")) ? root + text : root + "/" + text;
}

String primName(usd::UsdPrim prim)
{
    return nodeNameOf(prim.IsValid() ? toString(prim.GetName().GetString()) : String());
}

String getPrimPath(String root, usd::UsdPrim prim)
{
    return prim.IsValid() ? getPrimPath(root, prim.GetPath()) : String();
}

usd::UsdAttribute getMatchingAttr(usd::UsdPrim prim, String name)
{
    for (usd::UsdAttribute const& attribute : prim.GetAttributes()) {
        String const attributeName =
            attribute.IsValid() ? toString(attribute.GetName().GetString()).trim(true, true) : String();
        if (attrNameMatches(attributeName, name))
            return attribute;
    }
    return usd::UsdAttribute();
}

String getQueltQsaAttrText(usd::UsdPrim prim)
{
    if (!prim.IsValid() || !prim.IsDefined() || prim.IsAbstract() || !prim.IsActive() || !prim.IsLoaded())
        return String();
    for (usd::UsdAttribute const& attribute : prim.GetAttributes()) {
        if (!attribute.IsValid() || !toString(attribute.GetName().GetString()).contains(s_qsaFragment, true))
            continue;
        // Only the first match counts, readable or not.
        std::string value;
        if (!attribute.Get(&value, usd::UsdTimeCode::EarliestTime()) || value.empty())
            return String();
        // Up to a NUL, as the scene reader would stop there too. The one
        // escape undone is backslash-n, which writers put for line breaks;
        // every other backslash is the text's own.
        return String(value.c_str()).replace(String("\\n"), String("\n"), false, false);
    }
    return String();
}

} // namespace tq::quelt_sdk
