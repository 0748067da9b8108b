#pragma once

// The licence texts of the open-source libraries the engine uses: a Markdown
// document compiled into the library, unpacked on the first call.

#include "core/text/tq_string.h"

namespace tq::quelt_sdk::impl {

// The same String on every call; safe when several threads make the first.
String const& thirdPartyLicenseText();

} // namespace tq::quelt_sdk::impl
