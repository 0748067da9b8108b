#pragma once

// The file system as the resolver and the layer readers see it: paths
// normalised by text, and files read only when they are regular files.
// Nothing here can block on a FIFO or a device: a file's status is taken
// before it is opened (following links, which the system resolves with loop
// detection), the open is non-blocking, and the opened descriptor's status
// is checked again.

#include <cstdint>
#include <string>
#include <string_view>

namespace tq::usd {

// Assets (layers, packaged files) above this size are refused before they
// are read.
inline constexpr std::uint64_t kArMaxAssetSize = std::uint64_t(2) << 30;

// The limit in force, kArMaxAssetSize unless set. Setting returns the limit
// it replaces; readers of untrusted bytes (a fuzzer) lower it for a while.
std::uint64_t ArGetAssetSizeLimit();
std::uint64_t ArSetAssetSizeLimit(std::uint64_t limit);
// "2 GiB", "256 MiB" or a byte count, for messages.
std::string ArDescribeSize(std::uint64_t bytes);

// "." and ".." folded, doubled "/" collapsed and a trailing "/" dropped, by
// the text alone; "" stays "".
std::string ArNormPath(std::string_view path);
// The normalised path, a relative one anchored to the working directory.
std::string ArAbsPath(std::string_view path);

// Why path cannot be read as a regular file ("" when it can): missing, a
// directory, a FIFO, a device, a link loop...
std::string ArRegularFileProblem(std::string const& path);
inline bool ArIsRegularFile(std::string const& path) { return ArRegularFileProblem(path).empty(); }

// The whole regular file at path into bytes, refused above the size limit
// (before anything is allocated). On failure bytes is empty and why says
// what went wrong ("the file is larger than 2 GiB", "cannot read the file:
// a FIFO, not a regular file").
bool ArReadRegularFile(std::string const& path, std::string& bytes, std::string& why);

} // namespace tq::usd
