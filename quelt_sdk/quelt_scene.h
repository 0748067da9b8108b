#pragma once

// The public handles of the node model. Each holds one counted reference to
// an internal object behind an interface; an empty handle refers to nothing.
// Handles compare by the object they refer to (tq::RefersTo).

#include "core/tq_export.h"
#include "core/tq_refcounted.h"
#include "quelt_sdk/interfaces.h"

namespace tq::quelt_sdk {

class TQ_API Input : public RefersTo<interfaces::IInput> {
public:
    Input() noexcept = default;
    // Takes its own reference: interface results are lent.
    explicit Input(interfaces::IInput* input) noexcept : RefersTo(input) {}
    Input(Input const&) noexcept = default;
    Input(Input&&) noexcept = default;
    Input& operator=(Input const&) noexcept = default;
    Input& operator=(Input&&) noexcept = default;
    ~Input() override;
};

class TQ_API Output : public RefersTo<interfaces::IOutput> {
public:
    Output() noexcept = default;
    explicit Output(interfaces::IOutput* output) noexcept : RefersTo(output) {}
    Output(Output const&) noexcept = default;
    Output(Output&&) noexcept = default;
    Output& operator=(Output const&) noexcept = default;
    Output& operator=(Output&&) noexcept = default;
    ~Output() override;
};

class TQ_API Node : public RefersTo<interfaces::INode> {
public:
    Node() noexcept = default;
    explicit Node(interfaces::INode* node) noexcept : RefersTo(node) {}
    Node(Node const&) noexcept = default;
    Node(Node&&) noexcept = default;
    Node& operator=(Node const&) noexcept = default;
    Node& operator=(Node&&) noexcept = default;
    ~Node() override;
};

class TQ_API Layout : public RefersTo<interfaces::ILayout> {
public:
    Layout() noexcept = default;
    explicit Layout(interfaces::ILayout* layout) noexcept : RefersTo(layout) {}
    Layout(Layout const&) noexcept = default;
    Layout(Layout&&) noexcept = default;
    Layout& operator=(Layout const&) noexcept = default;
    Layout& operator=(Layout&&) noexcept = default;
    ~Layout() override;
};

class TQ_API Path : public RefersTo<interfaces::IPath> {
public:
    Path() noexcept = default;
    explicit Path(interfaces::IPath* path) noexcept : RefersTo(path) {}
    Path(Path const&) noexcept = default;
    Path(Path&&) noexcept = default;
    Path& operator=(Path const&) noexcept = default;
    Path& operator=(Path&&) noexcept = default;
    ~Path() override;
};

} // namespace tq::quelt_sdk
