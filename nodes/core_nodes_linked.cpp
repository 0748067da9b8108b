// The core node library's link marker. The engine scene calls it so that every
// program using the engine links the core node implementations, and the SDK
// looks it up in the process to tell whether they are there. It lives alone in
// this file so that a program defining its own marker never pulls this one in.

#include "core/tq_export.h"

extern "C" TQ_API bool queltCoreNodesLinked()
{
    return true;
}
