// The placement of a path in space: the product of its xforms' matrices at a
// shutter time, with the motion steps of each xform interpolated, and the
// matrices of the elements of instancers on the chain.
//
// Matrices are column-major with points as columns (a * b: b acts first), so
// the root's matrix leads every product and acts last on a point of the leaf.

#include "quelt_sdk/scene/queries/scenepath.h"

#include "core/containers/tq_bufref.h"
#include "core/math/tq_math_xform.h"
#include "core/math/tq_matrix_ops.h"

#include <cmath>

namespace tq::math {

template <>
MatT<4, double> slerp<4, double>(MatT<4, double> const& a, MatT<4, double> const& b, double f)
{
    Xformd const xa = Xformd::make(a);
    Xformd const xb = Xformd::make(b);
    QuatT<double> const& qa = xa.rotation;
    QuatT<double> const& qb = xb.rotation;

    double const d = qa[0] * qb[0] + qa[1] * qb[1] + qa[2] * qb[2] + qa[3] * qb[3];

    // q and -q are one rotation: with a negative dot product the short arc
    // runs from qa to -qb, whose angle is that of |d|. Nearly equal rotations
    // blend linearly, where sin(theta) would divide by almost nothing.
    double const ad = std::fabs(d);
    double w0 = 1.0 - f;
    double w1 = f;
    if (ad < 0.99999) {
        double const theta = std::acos(ad);
        double const s = std::sin(theta);
        w0 = std::sin((1.0 - f) * theta) / s;
        w1 = std::sin(f * theta) / s;
    }
    if (d < 0.0)
        w1 = -w1;

    double x = w0 * qa[0] + w1 * qb[0];
    double y = w0 * qa[1] + w1 * qb[1];
    double z = w0 * qa[2] + w1 * qb[2];
    double w = w0 * qa[3] + w1 * qb[3];
    double const len = std::sqrt(x * x + y * y + z * z + w * w);
    if (len > 0.0) {
        x /= len;
        y /= len;
        z /= len;
        w /= len;
    } else {
        x = y = z = 0.0;
        w = 1.0;
    }

    double const g = 1.0 - f;
    double const t[3] = {g * xa.translation[0] + f * xb.translation[0], g * xa.translation[1] + f * xb.translation[1],
                         g * xa.translation[2] + f * xb.translation[2]};
    double const sc[3] = {g * xa.scale[0] + f * xb.scale[0], g * xa.scale[1] + f * xb.scale[1],
                          g * xa.scale[2] + f * xb.scale[2]};

    double const rot[9] = {
        1.0 - 2.0 * (y * y + z * z), 2.0 * (x * y + z * w),       2.0 * (x * z - y * w),
        2.0 * (x * y - z * w),       1.0 - 2.0 * (x * x + z * z), 2.0 * (y * z + x * w),
        2.0 * (x * z + y * w),       2.0 * (y * z - x * w),       1.0 - 2.0 * (x * x + y * y),
    };

    MatT<4, double> r = MatT<4, double>::identity;
    for (int c = 0; c < 3; ++c) {
        for (int row = 0; row < 3; ++row)
            r.m[4 * c + row] = rot[3 * c + row] * sc[c];
        r.m[4 * c + 3] = 0.0;
    }
    r.m[12] = t[0];
    r.m[13] = t[1];
    r.m[14] = t[2];
    r.m[15] = 1.0;
    return r;
}

} // namespace tq::math

namespace tq::quelt_sdk::impl {

using interfaces::IInput;
using interfaces::INode;

namespace {

constexpr unsigned long long kNoElement = ~0ull;

IInput* existingInput(IInput* parent, char const* name)
{
    String const key(name);
    return parent && parent->hasInputNamed(key, AttrType::Null) ? parent->inputNamed(key) : nullptr;
}

IInput* stepsInput(INode* node)
{
    String const key("steps");
    return node->hasInputNamed(key, AttrType::Null) ? node->inputNamed(key) : nullptr;
}

double stepTime(IInput* element)
{
    double time = 0.0;
    IInput* input = existingInput(element, "time");
    if (!input || !input->getReal(time, true, nullptr))
        return 0.0;
    return time;
}

math::Mat4d stepMatrix(IInput* element)
{
    math::Mat4d m = math::Mat4d::identity;
    IInput* input = existingInput(element, "xform");
    if (!input || !input->getMat4(m, true, nullptr))
        return math::Mat4d::identity;
    return m;
}

math::Mat4d widen(math::Mat4f const& f)
{
    math::Mat4d d;
    for (int i = 0; i < 16; ++i)
        d.m[i] = f.m[i];
    return d;
}

// The 4x4 float matrices of an element's "instances" buffer; empty when the
// buffer cannot be read.
BufRefT<math::Mat4f> instances(IInput* element)
{
    BufRef buffer;
    IInput* input = existingInput(element, "instances");
    if (!input || !input->getBuffer(buffer, true, nullptr) || !buffer.ptr)
        return BufRefT<math::Mat4f>();
    return buffer.as<math::Mat4f>();
}

} // namespace

bool selectStep(Step const* steps, uint64_t count, double t, math::Mat4d& out)
{
    if (count == 0)
        return false;
    if (count == 1) {
        out = steps[0].xform;
        return true;
    }
    Step const* lower = nullptr;
    Step const* upper = nullptr;
    for (uint64_t i = 0; i < count; ++i) {
        if (steps[i].time <= t)
            lower = &steps[i];
        if (steps[i].time >= t)
            upper = &steps[i];
        if (lower && upper)
            break;
    }
    if (!lower || !upper)
        return false;
    double const span = upper->time - lower->time;
    double const f = span == 0.0 ? 0.0 : (t - lower->time) / span;
    out = math::slerp<4, double>(lower->xform, upper->xform, f);
    return true;
}

void Path::computeSteps() const
{
    m_steps.clear();
    String const xform("xform");
    for (uint64_t i = 0; i < m_nodes.size(); ++i) {
        INode* node = m_nodes[i];
        if (!node->isTypeOf(xform))
            continue;
        IInput* steps = stepsInput(node);
        if (!steps)
            continue;
        Steps entry;
        entry.node = i;
        for (uint64_t k = 0; k < steps->inputCount(); ++k) {
            IInput* element = steps->inputAt(k);
            Step step;
            if (element) {
                step.time = stepTime(element);
                step.xform = stepMatrix(element);
            }
            entry.steps.push_back(step);
        }
        m_steps.push_back(entry);
    }
}

math::Mat4d Path::transform(double time, unsigned long long element) const
{
    math::Mat4d r = math::Mat4d::identity;
    if (m_nodes.empty())
        return r;
    if (m_steps.empty() || dirty())
        computeSteps();
    if (m_steps.empty())
        return r;

    for (Steps const& entry : m_steps) {
        math::Mat4d m;
        if (selectStep(entry.steps.data(), entry.steps.size(), time, m))
            r = r * m;

        if (element == kNoElement || entry.node >= m_nodes.size())
            continue;
        // Only asked for an element: the plain transform, which evaluation
        // contexts take for every point, makes no text.
        INode* node = m_nodes[entry.node];
        if (!node->isTypeOf(String("instancer")))
            continue;
        // The element's own motion, read afresh: instance buffers are large and
        // change with the instancer, so they are not cached.
        ds::Vector<Step> elementSteps;
        if (IInput* steps = stepsInput(node)) {
            for (uint64_t k = 0; k < steps->inputCount(); ++k) {
                IInput* stepElement = steps->inputAt(k);
                Step step;
                if (stepElement) {
                    step.time = stepTime(stepElement);
                    BufRefT<math::Mat4f> const matrices = instances(stepElement);
                    if (element < matrices.size())
                        step.xform = widen(matrices[element]);
                }
                elementSteps.push_back(step);
            }
        }
        if (selectStep(elementSteps.data(), elementSteps.size(), time, m))
            r = r * m;
    }
    return r;
}

ds::Vector<math::Mat4d> Path::instancerTransforms() const
{
    ds::Vector<math::Mat4d> list;
    math::Mat4d a = math::Mat4d::identity;
    String const xform("xform");
    String const instancer("instancer");

    for (INode* node : m_nodes) {
        bool const isXform = node->isTypeOf(xform);
        bool const isInstancer = node->isTypeOf(instancer);
        IInput* first = nullptr;
        if (isXform || isInstancer) {
            if (IInput* steps = stepsInput(node))
                first = steps->inputAt(0); // an empty list is reported by the node model
        }
        math::Mat4d const m = isXform ? stepMatrix(first) : math::Mat4d::identity;
        a = a * m;

        if (isInstancer) {
            BufRefT<math::Mat4f> const matrices = instances(first);
            ds::Vector<math::Mat4d> next;
            next.reserve(list.empty() ? matrices.size() : list.size() * matrices.size());
            if (list.empty()) {
                for (uint64_t j = 0; j < matrices.size(); ++j)
                    next.push_back(a * widen(matrices[j]));
            } else {
                for (uint64_t j = 0; j < matrices.size(); ++j) {
                    math::Mat4d const mf = m * widen(matrices[j]);
                    for (math::Mat4d const& l : list)
                        next.push_back(l * mf);
                }
            }
            list = next;
        } else if (isXform && !list.empty()) {
            for (math::Mat4d& l : list)
                l = l * m;
        }
    }
    return list;
}

} // namespace tq::quelt_sdk::impl
