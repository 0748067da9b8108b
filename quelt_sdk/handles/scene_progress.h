#pragma once

// What a host implements to follow a long scene operation (reading a scene
// file, packing or unpacking an archive): a phase text and how far the phase
// has come, from 0 to 1, or -1.0 when the phase has no measure. Calls arrive
// on the thread that runs the operation; the scene never owns the object.
//
// The slot order is a binary interface: never reorder, insert or remove.

#include "core/tq_export.h"
#include "core/text/tq_string.h"

namespace tq::quelt_sdk {

class TQ_API SceneProgress {
public:
    virtual void onProgress(String text, double fraction) = 0;
    virtual ~SceneProgress() = default;
};

} // namespace tq::quelt_sdk
