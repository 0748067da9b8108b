#pragma once

// The core library's small set of user-interface icons: SVG documents built
// into the library and looked up by name. The table is filled when the library
// loads and only read afterwards, so both calls are safe from any thread.

#include "core/tq_export.h"
#include "core/containers/tq_hashmap.h"
#include "core/text/tq_string.h"
#include "core/text/tq_stringvector.h"

namespace tq::icons {

// The names of the built-in icons, sorted ascending byte by byte; a new list
// on every call.
TQ_API StringVector svgIconNames();
// The document stored under name (exact match, case included), or the
// fallback icon's document for any other name. The text is shared, not copied.
TQ_API String svgIcon(String name);

namespace impl {

ds::HashMap<String, String> const& iconTable();
String const& missingSvgIcon();

} // namespace impl

} // namespace tq::icons
