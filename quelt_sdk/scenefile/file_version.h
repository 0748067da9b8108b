#pragma once

// One version numbering for the text (qsa) and binary (qsx) scene formats: the
// qsa header comment and the qsx file block carry it, readers store what they
// find on the scene, and the upgrade steps run from it to the current one.
// The numbers are dates of format changes and never change once released.

namespace tq::quelt_sdk::impl {

// The first versioned format; files with no version at all read as this.
inline constexpr unsigned long long QSX_FILE_VERSION_1 = 20181004ull;
inline constexpr unsigned long long QSX_FILE_VERSION_2 = 20191122ull;
// The version this build writes; a new scene reports it until a reader
// records the version of the file it read.
inline constexpr unsigned long long QSX_FILE_VERSION_CURRENT = 20260424ull;

} // namespace tq::quelt_sdk::impl
