// The developer switches and the developer render counter.

#include "engine/util/logdev.h"

#include "core/io/tq_file.h"
#include "core/system/tq_dirs.h"
#include "core/system/tq_os.h"
#include "core/text/tq_string.h"

namespace tq::quelt::util {

namespace {

// Numbers above this stay as they are instead of counting on.
constexpr unsigned int kLastCountedRenderId = 999999;

bool switchOn(char const* variable)
{
    // Only the exact text "1" turns a switch on; "true" or "01" leaves it off.
    return os::getEnv(String(variable)) == "1";
}

} // namespace

bool devMode()
{
    // Read on the first call and kept, so changing the environment later has no effect.
    static bool const on = switchOn("QUELT_DEV");
    return on;
}

bool devModeOmbrel()
{
    // Without developer mode the second variable is not even looked up.
    static bool const on = devMode() && switchOn("QUELT_OMBREL");
    return on;
}

bool devModeVantry()
{
    static bool const on = devMode() && switchOn("QUELT_VANTRY");
    return on;
}

unsigned int devNextRenderId()
{
    if (!devMode())
        return 0;
    String dir;
    if (!fs::getQueltOutputDir(dir, true))
        return 0;
    return nextRenderId(dir + "/idRender.txt");
}

// A counter file that cannot be opened for reading gives 0 and is not written.
unsigned int nextRenderId(String const& path)
{
    File file;
    if (!file.open(path, File::Mode::Read, File::Format::Text))
        return 0;
    String const text = file.read();
    file.close();

    unsigned int number = 0;
    unsigned int id = 0;
    // 41 becomes 42 and 999999 becomes 1000000, which then repeats. Text that does not parse
    // leaves 0, written back below, so counting restarts at 1 on the next call.
    if (String::parse(text, number, String::Dec))
        id = number <= kLastCountedRenderId ? number + 1 : number;
    if (file.open(path, File::Mode::Write, File::Format::Text)) {
        file.write(String(id));
        file.close();
    }
    return id;
}

void adjustNumThreadsForMacos(unsigned int& /*count*/) {}

} // namespace tq::quelt::util
