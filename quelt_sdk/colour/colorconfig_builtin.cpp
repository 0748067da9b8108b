// The configurations that answer "ocio://" names: the ACES CG and studio
// configurations OpenColorIO's own built-in names stand for (the v1.0.0
// ones, for ACES 1.3 and OpenColorIO 2.1, which the OpenColorIO this library
// links reads), embedded as published (resources/colour/). OpenColorIO 2.1
// knows no "ocio://" names itself, so the name is resolved here and the
// configuration handed over as text.

#include "quelt_sdk/colour/colorconfig_earlier.h"
#include "quelt_sdk/colour/colorconfig_state.h"

#include "resources/ocioCgConfigV100.h"
#include "resources/ocioStudioConfigV100.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace tq::quelt_sdk::impl {

char const* const kDefaultBuiltinConfig = "ocio://studio-config-latest";

namespace {

enum class Builtin : std::uint8_t { Cg = 0, Studio, Count };

// Every name OpenColorIO gives these contents, compared ignoring case as it
// compares them; "default" is its CG configuration.
struct BuiltinName {
    char const* name;
    Builtin config;
};
constexpr BuiltinName kBuiltinNames[] = {
    {"default", Builtin::Cg},
    {"cg-config-latest", Builtin::Cg},
    {"cg-config-v1.0.0_aces-v1.3_ocio-v2.1", Builtin::Cg},
    {"studio-config-latest", Builtin::Studio},
    {"studio-config-v1.0.0_aces-v1.3_ocio-v2.1", Builtin::Studio},
};

constexpr std::size_t kSchemeLength = 7; // "ocio://"

std::string publishedText(Builtin which)
{
    ds::Vector<unsigned char> const& bytes =
        which == Builtin::Cg ? res::ocioCgConfigV100Bytes() : res::ocioStudioConfigV100Bytes();
    return std::string(reinterpret_cast<char const*>(bytes.data()), bytes.size());
}

// The published configuration with the earlier built-in names added. Its
// text is empty, with OpenColorIO's reason, when it cannot be read (which
// would be a fault of the build).
PreparedConfig prepared(Builtin which, std::string& reason)
{
    try {
        return withEarlierNames(publishedText(which));
    } catch (std::exception const& e) {
        reason = e.what();
        return {};
    }
}

// A private file holding a configuration for one call of the image
// library, which loads configurations by file name only. It is gone again
// when the call returns: a process that ends without its exit handlers (the
// command-line host does, with _Exit) leaves nothing behind.
class BuiltinFile {
public:
    explicit BuiltinFile(std::string const& text)
    {
        std::error_code ec;
        std::filesystem::path const dir = std::filesystem::temp_directory_path(ec);
        std::string pattern = (ec ? std::filesystem::path("/tmp") : dir) / "quelt-ocio-XXXXXX.ocio";
        int const fd = ::mkstemps(pattern.data(), 5); // created private: mode 0600
        if (fd < 0)
            return;
        std::size_t written = 0;
        while (written < text.size()) {
            ssize_t const n = ::write(fd, text.data() + written, text.size() - written);
            if (n <= 0)
                break;
            written += std::size_t(n);
        }
        bool const closed = ::close(fd) == 0;
        if (written != text.size() || !closed) {
            ::unlink(pattern.c_str());
            return;
        }
        m_path = pattern;
    }
    ~BuiltinFile()
    {
        if (!m_path.empty())
            ::unlink(m_path.c_str());
    }
    BuiltinFile(BuiltinFile const&) = delete;
    BuiltinFile& operator=(BuiltinFile const&) = delete;

    // Empty when the file could not be written whole.
    std::string const& path() const { return m_path; }

private:
    std::string m_path;
};

} // namespace

PreparedConfig const* builtinConfig(std::string const& name, std::string& reason)
{
    String const wanted(name.size() >= kSchemeLength ? name.c_str() + kSchemeLength : "");
    for (BuiltinName const& known : kBuiltinNames) {
        if (wanted.compareNoCase(String(known.name)) != 0)
            continue;
        // Made under the configuration lock, which every caller holds.
        static PreparedConfig s_configs[std::size_t(Builtin::Count)];
        PreparedConfig& config = s_configs[std::size_t(known.config)];
        if (config.text.empty())
            config = prepared(known.config, reason);
        return config.text.empty() ? nullptr : &config;
    }
    reason = "no built-in configuration is named '" + name +
             "': the built-in ones are OpenColorIO's ACES 1.3 CG and studio configurations of v1.0.0 (ocio://default, "
             "ocio://cg-config-latest, ocio://studio-config-latest, ocio://cg-config-v1.0.0_aces-v1.3_ocio-v2.1, "
             "ocio://studio-config-v1.0.0_aces-v1.3_ocio-v2.1)";
    return nullptr;
}

bool applyBuiltinConfig(imageio::ImageIo& io, std::string const& text, std::string& reason)
{
    BuiltinFile const file(text);
    // Without a file, one that cannot parse: the image library keeps its
    // own minimal colour spaces instead of reading whatever OCIO names.
    return io.resetConfig(file.path().empty() ? std::string("/dev/null") : file.path(), reason);
}

bool isBuiltinConfigName(String const& name)
{
    return name.startsWith(String("ocio://"), true);
}

} // namespace tq::quelt_sdk::impl
