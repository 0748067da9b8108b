#include "core/system/tq_version.h"

#include "core/text/tq_stringvector.h"

#ifndef QUELT_BUILD_EPOCH
#define QUELT_BUILD_EPOCH 0ULL
#endif

namespace tq {

namespace {

// Constant-initialised, so it holds its value before any other static
// initialiser of the library could ask for it.
constexpr Version s_coreVersion(26, 4, 0, 0);

} // namespace

// Shared by the text constructor and the text assignment: both replace all
// four parts. A piece that is no number leaves 0, because the conversion
// stores 0 before it looks at the digits.
void parse(Version& version, String const& text)
{
    version = Version();
    StringVector const pieces = text.split('.', true, false);
    unsigned long long* const parts[4] = {&version.major, &version.minor, &version.patch, &version.build};
    for (uint64_t i = 0; i < pieces.size() && i < 4; ++i)
        String::parse(pieces[i].trim(true, true), *parts[i], String::Dec);
}

Version::Version(String const& text) : Version() { parse(*this, text); }

Version& Version::operator=(String const& text)
{
    parse(*this, text);
    return *this;
}

String Version::toString(bool full) const
{
    if (full)
        return String::format("%llu.%llu.%llu.%llu", major, minor, patch, build);
    return String::format("%llu.%llu.%llu", major, minor, patch);
}

Version tqCoreVersion() { return s_coreVersion; }

} // namespace tq

extern "C" TQ_API unsigned long long tqCoreBuildDate()
{
    return QUELT_BUILD_EPOCH;
}
