#pragma once

// The host's view of one node of a scene.

#include "core/tq_export.h"
#include "core/tq_refcounted.h"
#include "quelt_sdk/interfaces.h"

namespace tq::quelt_sdk {

class TQ_API Node : public RefersTo<interfaces::INode> {
public:
    Node() noexcept = default;
    // Takes its own reference: interface results are lent.
    explicit Node(interfaces::INode* node) noexcept : RefersTo(node) {}
    Node(Node const&) noexcept = default;
    Node(Node&&) noexcept = default;
    Node& operator=(Node const&) noexcept = default;
    Node& operator=(Node&&) noexcept = default;
    ~Node() override;
};

} // namespace tq::quelt_sdk
