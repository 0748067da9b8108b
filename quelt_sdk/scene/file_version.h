#pragma once

// One version numbering for the text (qsa) and binary (qsx) scene formats: the
// qsa header comment and the qsx file block carry it, readers store what they
// find on the scene, and the upgrade steps run from it to the current one.
// The numbers are dates of format changes and never change once released.

namespace tq::quelt_sdk::impl {

// The first versioned format; files with no version at all read as this.
inline constexpr unsigned long long QSX_FILE_VERSION_1 = 20181004ull;
inline constexpr unsigned long long QSX_FILE_VERSION_2 = 20191122ull;
inline constexpr unsigned long long QSX_FILE_VERSION_3 = 20200325ull;
inline constexpr unsigned long long QSX_FILE_VERSION_4 = 20200427ull;
inline constexpr unsigned long long QSX_FILE_VERSION_5 = 20200520ull;
inline constexpr unsigned long long QSX_FILE_VERSION_6 = 20200620ull;
inline constexpr unsigned long long QSX_FILE_VERSION_7 = 20210319ull;
inline constexpr unsigned long long QSX_FILE_VERSION_8 = 20211215ull;
inline constexpr unsigned long long QSX_FILE_VERSION_9 = 20220413ull;
inline constexpr unsigned long long QSX_FILE_VERSION_10 = 20220609ull;
inline constexpr unsigned long long QSX_FILE_VERSION_11 = 20221123ull;
inline constexpr unsigned long long QSX_FILE_VERSION_12 = 20221203ull;
inline constexpr unsigned long long QSX_FILE_VERSION_13 = 20221229ull;
inline constexpr unsigned long long QSX_FILE_VERSION_14 = 20230411ull;
// No version 15 was ever released.
inline constexpr unsigned long long QSX_FILE_VERSION_16 = 20240924ull;
inline constexpr unsigned long long QSX_FILE_VERSION_17 = 20241014ull;
// The version this build writes; a new scene reports it until a reader
// records the version of the file it read.
inline constexpr unsigned long long QSX_FILE_VERSION_CURRENT = 20260424ull;

} // namespace tq::quelt_sdk::impl
