// Prints what the library says about itself: a smoke test that a host can link
// and call it through the public headers alone.
#include <quelt/core/system/tq_version.h>

#include <cstdio>
#include <ctime>

int main()
{
    std::time_t built = static_cast<std::time_t>(tqCoreBuildDate());
    char date[64];
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S UTC", std::gmtime(&built));
    std::printf("Quelt core library %s, built %s\n", tq::tqCoreVersion().toString(true).buf(), date);
    return 0;
}
