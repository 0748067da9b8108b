#pragma once

// What a host implements to follow a long scene operation (reading a scene
// file, packing or unpacking an archive). Each report is a phase text such as
// "Reading QSA" or "Resolving references" and the fraction done, from 0 to 1,
// or -1.0 for a phase that has no fraction to give.
//
// Calls arrive on the thread that runs the operation, which may hold the
// scene's locks: a report may read the scene it comes from, but must not wait
// for another thread that reads or edits that scene. The scene never owns a
// progress object; a null pointer wherever one is passed means no reports.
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
