#include "engine/sdk_engine/third_party_licenses.h"

#include "core/containers/tq_vector.h"

#include <cstdint>

// Generated from resources/licenses/third_party_licenses.md at build time.
namespace tq::res {
::tq::ds::Vector<unsigned char> const& thirdPartyLicensesMdBytes();
} // namespace tq::res

namespace tq::quelt_sdk::impl {

String const& thirdPartyLicenseText()
{
    // A function-local static is initialised once, also under concurrent first calls.
    static String const text = [] {
        ds::Vector<unsigned char> const& bytes = res::thirdPartyLicensesMdBytes();
        return String(reinterpret_cast<char const*>(bytes.data()), static_cast<std::uint64_t>(bytes.size()));
    }();
    return text;
}

} // namespace tq::quelt_sdk::impl
