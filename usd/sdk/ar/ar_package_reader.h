#pragma once

// Files inside packages, read in place: a package is a zip archive (stored
// or deflated entries), a nested package is read from memory (at most 64
// deep), and nothing is ever written to disk. Every entry read is held to the asset size limit
// (ar_filesystem.h), by its stated size before anything is allocated and
// again while it inflates.

#include <string>
#include <vector>

namespace tq::usd {

// Whether the package-relative path names a file entry of its package,
// nested packages followed. The entry names of each package are kept (for as
// long as the outermost file is unchanged), so repeated questions about one
// package open it once.
bool ArPackagedFileExists(std::string const& packageRelativePath, std::string* why = nullptr);

// The bytes of the asset at a resolved path: a regular file, or a file
// inside a package. On failure bytes is empty and why says what failed.
bool ArReadAsset(std::string const& resolvedPath, std::string& bytes, std::string& why);

// The first file entry of the package at packagePath (a package file, or a
// package inside one): its name and its bytes. A package's first file is
// its root layer.
bool ArReadPackageRootFile(std::string const& packagePath, std::string& name, std::string& bytes, std::string& why);

// Forgets the kept entry names (a test changes a package in place).
void ArClearPackageCache();

} // namespace tq::usd
