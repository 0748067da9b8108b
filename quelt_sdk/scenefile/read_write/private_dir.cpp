/*
 * Makes a uniquely named folder and holds its canonical path, which stays empty on failure and so
 * tells the destructor whether there is a tree to delete.
 */
#include "quelt_sdk/scenefile/read_write/private_dir.h"

#include "core/system/tq_logging.h"
#include "core/system/tq_os.h"
#include "core/system/tq_path.h"

#include <cstdio>
#include <ftw.h>
#include <stdlib.h>
#include <string>

namespace tq::quelt_sdk::impl {

namespace {

// Links are removed as links: nothing outside the folder is ever touched.
int removeEntry(char const* path, struct stat const*, int, struct FTW*)
{
    std::remove(path);
    // Zero keeps the walk going, so one entry that cannot be removed does not spare the rest.
    return 0;
}

} // namespace

PrivateDir::PrivateDir(String parent, char const* prefix)
{
    std::string pattern = std::string(Path::join(parent, String(prefix)).buf()) + "XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        logError("Failed to create a private folder in %s: %s", parent.buf(), os::currentErrorMessage().buf());
        return;
    }
    m_path = Path::canonical(String(pattern.c_str()));
    if (m_path.isEmpty())
        std::remove(pattern.c_str());
}

PrivateDir::~PrivateDir()
{
    // FTW_DEPTH visits contents before their folder, which can only be removed once empty.
    if (!m_path.isEmpty())
        ::nftw(m_path.buf(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

} // namespace tq::quelt_sdk::impl
