#pragma once

// Test hooks of the library's own denoiser (absent when a real one is
// linked): a log of the calls made through its C interface, a switch that
// makes its devices refuse system memory (callers then copy images in and
// out), injected failures and the number of live handles.

#include <OpenImageDenoise/oidn.h>

#include <string>
#include <vector>

namespace tq::quelt::oidn_shim {

// Clears the log, the injected failures, the switches and the calling
// thread's errors of calls without a device.
void resetHooks();

// Records every call except oidnGetDeviceError as one line, such as
// "oidnNewDevice(1)", "oidnSetFilterImage(color, 3, 4, 2, 0, 12, 48)" or
// "oidnSetFilterInt(quality, 6)". Off until switched on.
void setCallLogging(bool on);
std::vector<std::string> callLog();

// What oidnGetDeviceBool answers for "systemMemorySupported" (true by default).
void setSystemMemorySupported(bool supported);

// The `occurrence`-th call (0 = the next) of the function named `function`
// fails with `code` and the message "injected failure", doing nothing else
// (a creating call returns null).
void injectFailure(std::string const& function, int occurrence, OIDNError code);

// Devices, filters and buffers not yet destroyed, in all threads.
int liveHandles();

} // namespace tq::quelt::oidn_shim
