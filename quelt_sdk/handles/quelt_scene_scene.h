#pragma once

// The host's view of a scene. Its operations arrive family by family; an empty
// handle answers each with the empty value of its result and calls nothing.

#include "core/tq_export.h"
#include "core/containers/tq_refcounted.h"
#include "core/text/tq_string.h"
#include "core/text/tq_stringvector.h"
#include "quelt_sdk/interfaces/interfaces.h"

namespace tq::quelt_sdk {

class Node;
class SceneProgress;

class TQ_API Scene : public RefersTo<interfaces::IScene> {
public:
    Scene() noexcept = default;
    // Takes its own reference: interface results are lent.
    explicit Scene(interfaces::IScene* scene) noexcept : RefersTo(scene) {}
    Scene(Scene const&) noexcept = default;
    Scene(Scene&&) noexcept = default;
    Scene& operator=(Scene const&) noexcept = default;
    Scene& operator=(Scene&&) noexcept = default;
    ~Scene() override;

    // ---- Files --------------------------------------------------------------------------
    // Parses qsa text into the scene; the scene's file header stays its own.
    bool parse(String text);
    // The whole scene as qsa text.
    String serialize(bool withDefaults, SceneProgress* progress) const;
    // The extensions of every file the scene can read, each with its dot.
    StringVector supportedFileTypes() const;
    // Whether the path names an existing file of a readable kind.
    bool canRead(String path) const;
    // Reads a file into the scene, replacing its nodes or, with merge, adding
    // to them. The world node after a native file, the root node after an
    // imported one; empty on failure, which leaves the scene as it was.
    Node read(String path, bool merge, SceneProgress* progress);
};

} // namespace tq::quelt_sdk
