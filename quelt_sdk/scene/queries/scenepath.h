#pragma once

// A scene-graph path: one chain of nodes from a root xform down to a leaf,
// that is one instance of the leaf. Its text (the node ids joined by "|") and
// the text's hash identify the instance; the render-side scene keys its
// instances by that hash.
//
// Sources of the family: scenepath.cpp (the chain, text, hash, dirty state,
// visibility, material and subdivision) and path_xform.cpp (transforms at a
// shutter time with interpolated motion steps, instancer elements).
//
// A path is built by one thread (the constructor and append) before it is
// shared; afterwards it is only read. It takes no lock: the counts are atomic,
// and node inputs are read through the node model, which guards itself. Only
// transform() may refresh the step cache in place, so one path is not
// transformed from two threads at once.

#include "core/tq_export.h"
#include "core/math/tq_math.h"
#include "core/text/tq_string.h"
#include "core/containers/tq_vector.h"
#include "quelt_sdk/interfaces/node.h"
#include "quelt_sdk/interfaces/path.h"

#include <atomic>
#include <cstdint>

namespace tq::math {

// Interpolates two affine transforms at f in [0, 1]: both are split into
// translation, rotation and scale, the rotations are interpolated along the
// shorter arc at constant angular speed and the rest linearly. Shear and
// projection do not survive; f = 0 gives a rebuilt from its parts.
template <std::size_t N, typename T>
MatT<N, T> slerp(MatT<N, T> const& a, MatT<N, T> const& b, T f);

template <>
TQ_API MatT<4, double> slerp<4, double>(MatT<4, double> const& a, MatT<4, double> const& b, double f);

} // namespace tq::math

namespace tq::quelt_sdk::impl {

// One motion step: the transform at a time of the shutter interval.
struct Step {
    double time = 0.0;
    math::Mat4d xform = math::Mat4d::identity;
};

// The motion steps of one xform of a chain, with the chain index of that
// xform: entries exist only for xforms that have a "steps" input, so an
// entry's place in the cache need not be its node's place in the chain.
struct Steps {
    uint64_t node = 0;
    ds::Vector<Step> steps;
};

// The matrix a list of steps gives at time t: a single step as it is, else
// the interpolation between the neighbours of t. False when t lies outside
// the steps (no clamping): the node then contributes nothing at that time.
bool selectStep(Step const* steps, uint64_t count, double t, math::Mat4d& out);

class Path final : public interfaces::IPath {
public:
    Path();
    Path(Path const&) = delete;
    Path& operator=(Path const&) = delete;

    void incRef() override { m_refCount.fetch_add(1, std::memory_order_seq_cst); }
    void decRef() override
    {
        if (m_refCount.fetch_sub(1, std::memory_order_seq_cst) == 1)
            delete this;
    }
    uint32_t refCount() const noexcept { return m_refCount.load(std::memory_order_relaxed); }

    // Paths alive in the process.
    static int32_t instanceCount() noexcept { return s_instCount.load(); }

    // ---- IPath -----------------------------------------------------------------------
    String path() const override { return m_path; }
    unsigned long long hash() const override { return m_path.hash(); }
    // A node after the root reports its own dirty flag; the root is not asked.
    bool dirty() const override;
    interfaces::INodeIterator* nodes() const override;
    unsigned long long count() const override { return m_nodes.size(); }
    bool contains(interfaces::INode* node) const override;
    interfaces::INode* root() const override { return m_nodes.empty() ? nullptr : m_nodes[0]; }
    interfaces::INode* leaf() const override { return m_nodes.empty() ? nullptr : m_nodes.back(); }
    // 0: the leaf's direct parent; count() - 2: the root.
    interfaces::INode* parent(unsigned long long distance) const override;
    // The product of the chain's matrices at a time, root first; the element
    // index picks one element of the instancers on the chain (all ones: none).
    math::Mat4d transform(double time, unsigned long long element) const override;
    // The nearest explicit "hidden" or "visible" on an xform, leaf first.
    bool visible() const override;
    // The deepest valid assignment on the leading run of xforms.
    interfaces::INode* material() const override;
    interfaces::INode* subdivision() const override;

    // ---- Building -----------------------------------------------------------------------
    // A copy with its own reference count of 1, owned by the caller.
    Path* dup() const;
    // Counts the node and puts it at the leaf end; the text follows.
    void append(interfaces::INode* node);
    void computePath();

    // ---- Motion steps and instancers -----------------------------------------------------
    // Reads the steps of every xform of the chain into the cache.
    void computeSteps() const;
    // One matrix per instancer element on the chain, from the first step of
    // every node; nested instancers multiply their counts.
    ds::Vector<math::Mat4d> instancerTransforms() const;

    ds::Vector<interfaces::INode*> const& nodeList() const noexcept { return m_nodes; }
    ds::Vector<Steps> const& stepCache() const noexcept { return m_steps; }

private:
    ~Path() override;
    interfaces::INode* assigned(char const* name) const;

    std::atomic<uint32_t> m_refCount{1};
    ds::Vector<interfaces::INode*> m_nodes; // one reference each
    mutable ds::Vector<Steps> m_steps;      // filled on demand by transform()
    String m_path;

    static std::atomic<int32_t> s_instCount;
};

} // namespace tq::quelt_sdk::impl

// The number of scene-graph paths alive, for diagnostics.
extern "C" TQ_API long long impl_pathInstanceCount();
