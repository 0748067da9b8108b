#pragma once

// The library is built with hidden visibility; only what carries TQ_API is part
// of its public ABI.
#if defined(_WIN32)
#  define TQ_API __declspec(dllexport)
#else
#  define TQ_API __attribute__((visibility("default")))
#endif
