// The node's side of its type's native procedures: binding them from a node
// library by name, calling them, the 3D texture projection around Eval, and
// the stash of the inputs that modifier nodes change.

#include "quelt_sdk/model/procedures.h"

#include "core/system/tq_logging.h"
#include "quelt_sdk/interfaces/evalctx.h"
#include "quelt_sdk/model/input.h"
#include "quelt_sdk/model/node.h"
#include "quelt_sdk/model/projection.h"
#include "quelt_sdk/model/texture3d.h"

#include <algorithm>
#include <cstring>

namespace tq::quelt_sdk::impl {

// ---- Binding ---------------------------------------------------------------------------------------

bool Node::initLibInfo(LibInfo* lib)
{
    if (!lib)
        return false;
    m_libInfo.reset(lib);

    // The own type first, then the bases from the last stored to the first.
    StringVector candidates;
    candidates.push_back(m_type);
    for (unsigned long long i = m_bases.size(); i-- > 0;)
        candidates.push_back(m_bases[i]);

    for (String const& candidate : candidates) {
        // Init, Free, Prep and Eval come together from the first candidate
        // that has both Init and Free.
        if (!m_nodeInitProc && !m_nodeFreeProc) {
            interfaces::NodeInitProc const init = lib->nodeInit(candidate);
            interfaces::NodeFreeProc const free = lib->nodeFree(candidate);
            if (init && free) {
                m_nodeInitProc = init;
                m_nodeFreeProc = free;
                m_nodePrepProc = lib->nodePrep(candidate);
                m_nodeEvalProc = lib->nodeEval(candidate);
                // From the type whose Eval it stands in for: a type built on
                // another with an Eval of its own reads its outputs its way.
                m_nodeDirectProc = lib->nodeDirect(candidate);
            } else if (init) {
                logWarning("Found %sInit but not %sFree for node type %s (%s).", candidate.buf(), candidate.buf(),
                           m_type.buf(), lib->libPath().buf());
            } else if (free) {
                logWarning("Found %sFree but not %sInit for node type %s (%s).", candidate.buf(), candidate.buf(),
                           m_type.buf(), lib->libPath().buf());
            }
        }
        if (!m_nodeChangedProc)
            m_nodeChangedProc = lib->nodeChanged(candidate);
        if (!m_nodeModifyProc)
            m_nodeModifyProc = lib->nodeModify(candidate);
    }
    return (m_nodeInitProc && m_nodeFreeProc) || m_nodeModifyProc || m_nodeChangedProc;
}

// ---- What is bound -----------------------------------------------------------------------------------

bool Node::hasNodeInit() const
{
    return m_nodeInitProc != nullptr;
}

bool Node::hasNodePrep() const
{
    return m_nodePrepProc != nullptr;
}

bool Node::hasNodeEval() const
{
    return m_nodeEvalProc != nullptr;
}

bool Node::hasNodeModify() const
{
    return m_nodeModifyProc != nullptr;
}

bool Node::hasNodeChanged() const
{
    return m_nodeChangedProc != nullptr;
}

bool Node::hasNodeFree() const
{
    return m_nodeFreeProc != nullptr;
}

interfaces::NodeInitProc Node::fnNodeInit() const
{
    return m_nodeInitProc;
}

interfaces::NodePrepProc Node::fnNodePrep() const
{
    return m_nodePrepProc;
}

interfaces::NodeEvalProc Node::fnNodeEval() const
{
    return m_nodeEvalProc;
}

DirectColour const* Node::directColour(interfaces::IOutput const* output) const
{
    return m_nodeDirectProc && m_data && output ? m_nodeDirectProc(m_data, output) : nullptr;
}

interfaces::NodeModifyProc Node::fnNodeModify() const
{
    return m_nodeModifyProc;
}

interfaces::NodeChangedProc Node::fnNodeChanged() const
{
    return m_nodeChangedProc;
}

void* Node::data() const
{
    return m_data;
}

// ---- Init and Prep -------------------------------------------------------------------------------------

namespace {

// The node's own 3D texture state: what every 3D texture keeps, and the
// split of its transform when that is constant, made once per Prep so that
// no shading request has to split it again.
struct ProjectingTexture3D : Texture3D {
    ProjectionMapping constantMapping{};
    bool hasConstantMapping = false;
};

void destroyTexture3D(Texture3D* texture)
{
    delete static_cast<ProjectingTexture3D*>(texture);
}

// Binds one record of the node's 3D texture state; a missing or mistyped
// input is reported and leaves the record unbound.
template <class T>
void bindRecord(Node const& node, InputInfo<T>& record, AttrType type)
{
    record.reset();
    interfaces::IInput* input = node.findInput(record.name);
    if (!input) {
        logError("Input '%s' not found on node '%s'.", record.name.buf(), node.id().buf());
        return;
    }
    if (input->type() != type) {
        logError("Input '%s' has type %s.", input->path().buf(), input->typeString().buf());
        return;
    }
    record.input = input;
}

} // namespace

bool Node::nodeInit()
{
    m_isTexture3d = isTypeOf(String("texture3d"));
    if (m_isTexture3d) {
        if (!m_texture3d)
            m_texture3d =
                std::unique_ptr<Texture3D, void (*)(Texture3D*)>(new ProjectingTexture3D(), &destroyTexture3D);
        bindRecord(*this, m_texture3d->projection, AttrType::String);
        bindRecord(*this, m_texture3d->space, AttrType::String);
        bindRecord(*this, m_texture3d->xform, AttrType::Mat4);
    }
    return m_nodeInitProc ? m_nodeInitProc(this, &m_data) : true;
}

bool Node::nodePrep()
{
    Texture3D* const texture = m_isTexture3d ? m_texture3d.get() : nullptr;
    bool const projects = texture && texture->bound();
    if (projects) {
        texture->projection.constant = !texture->projection.input->connected();
        texture->projection.input->getString(texture->projection.value, false, nullptr);
        texture->space.constant = !texture->space.input->connected();
        texture->space.input->getString(texture->space.value, false, nullptr);
        texture->xform.constant = !texture->xform.input->connected();
        texture->xform.input->getMat4(texture->xform.value, false, nullptr);
        texture->prep();
        auto* const state = static_cast<ProjectingTexture3D*>(texture);
        state->hasConstantMapping = texture->xform.constant;
        if (state->hasConstantMapping)
            state->constantMapping = splitXform(texture->xform.value);
    }
    if (m_nodePrepProc && !m_nodePrepProc(this, m_data))
        return false;
    if (!projects)
        return true;

    // What the node's own image looks like, for the screen projections.
    if (hasOutputNamed(String("outRes"), AttrType::Vec2)) {
        math::Vec2d res{};
        texture->res = outputNamed(String("outRes"))->evalVec2(res, nullptr) ? res : math::Vec2d{};
    }
    if (hasOutputNamed(String("outAspect"), AttrType::Real)) {
        double aspect = 1.0;
        texture->aspect = outputNamed(String("outAspect"))->evalReal(aspect, nullptr) ? aspect : 1.0;
    }
    return true;
}

// ---- Eval -----------------------------------------------------------------------------------------------

namespace {

// The context's UV fields and the entries of its own UV storage that a
// projected evaluation overwrites, put back when it ends. A texture3d node
// evaluated inside another one's Eval (through an input) shares the context,
// so the outer call must find its own projected UVs again afterwards.
class ProjectedUvsScope {
public:
    ProjectedUvsScope(EvalCtx* ctx, quelt::float2 uv) noexcept
        : m_ctx(ctx), m_uvs(ctx->uvs), m_savedUvs(ctx->savedUvs)
    {
        constexpr unsigned capacity = sizeof(ctx->projectedUvs) / sizeof(ctx->projectedUvs[0]);
        // Every UV set the context offers: all of its own storage when it
        // already reads from there, else as many as it carries (at most the
        // storage's size). A context without any (a hit on a surface without
        // UVs) gets all of them too: the texture reads its first set from
        // the storage all the same, and must find the projection there, not
        // what an earlier evaluation left.
        bool const wholeStorage = ctx->uvs == ctx->projectedUvs || ctx->uvCount == 0;
        m_count = wholeStorage ? capacity : std::min<unsigned>(ctx->uvCount, capacity);
        std::memcpy(m_overwritten, ctx->projectedUvs, m_count * sizeof(quelt::float2));
        for (unsigned i = 0; i < m_count; ++i)
            ctx->projectedUvs[i] = uv;
        ctx->savedUvs = ctx->uvs;
        ctx->uvs = ctx->projectedUvs;
    }
    ~ProjectedUvsScope()
    {
        std::memcpy(m_ctx->projectedUvs, m_overwritten, m_count * sizeof(quelt::float2));
        m_ctx->uvs = m_uvs;
        m_ctx->savedUvs = m_savedUvs;
    }
    ProjectedUvsScope(ProjectedUvsScope const&) = delete;
    ProjectedUvsScope& operator=(ProjectedUvsScope const&) = delete;

private:
    EvalCtx* m_ctx;
    quelt::float2 const* m_uvs;
    quelt::float2 const* m_savedUvs;
    unsigned m_count = 0;
    quelt::float2 m_overwritten[16];
};

} // namespace

bool Node::nodeEval(EvalCtx* ctx, void* out) const
{
    if (!out || !ctx || !m_nodeEvalProc)
        return false;
    Texture3D const* texture = m_isTexture3d ? m_texture3d.get() : nullptr;
    if (!texture || texture->projectionKind == 0 || !texture->bound())
        return m_nodeEvalProc(ctx, out);

    auto const* const state = static_cast<ProjectingTexture3D const*>(texture);
    ProjectionResult const projected =
        getProjection(ctx, *texture, state->hasConstantMapping ? &state->constantMapping : nullptr);
    quelt::float2 const uv{static_cast<float>(projected.uv.x()), static_cast<float>(projected.uv.y())};
    ProjectedUvsScope const scope(ctx, uv);
    return m_nodeEvalProc(ctx, out);
}

// ---- Modify, Changed, Free --------------------------------------------------------------------------------

bool Node::nodeModify(interfaces::ModifyFlags* flags, interfaces::INode* target)
{
    return m_nodeModifyProc && m_nodeModifyProc(this, flags, target);
}

bool Node::nodeChanged(interfaces::IInput* input)
{
    if (!input || !m_nodeChangedProc)
        return true;
    return m_nodeChangedProc(input);
}

bool Node::nodeFree()
{
    return m_nodeFreeProc ? m_nodeFreeProc(this, &m_data) : true;
}

// ---- Stash before modifiers ----------------------------------------------------------------------------------

void Node::stash()
{
    if (!hasInputNamed(String("modifiers"), AttrType::Null))
        return;
    interfaces::IInput* modifiers = inputNamed(String("modifiers"));
    if (!modifiers)
        return;

    StringVector names;
    unsigned long long const count = modifiers->inputCount();
    for (unsigned long long i = 0; i < count; ++i) {
        interfaces::IInput* element = modifiers->inputAt(i);
        interfaces::INode* modifier = nullptr;
        if (!element || element->type() != AttrType::Node || !element->getNode(modifier, false, nullptr) || !modifier ||
            !modifier->isTypeOf(String("modifier")))
            continue;
        if (!modifier->hasInputNamed(String("modifies"), AttrType::Null))
            continue;
        String text;
        interfaces::IInput* modifies = modifier->inputNamed(String("modifies"));
        if (!modifies || !modifies->getString(text, false, nullptr))
            continue;
        for (String const& part : text.split(',', true)) {
            if (!part.isEmpty() && !names.contains(part, true))
                names.push_back(part);
        }
    }
    // By index: stashing adds "_stash" inputs behind the ones being walked.
    unsigned long long const inputs = m_inputs.size();
    for (unsigned long long i = 0; i < inputs && i < m_inputs.size(); ++i)
        stash(m_inputs[i], names);
}

void Node::stash(interfaces::IInput* input, StringVector const& names)
{
    if (!input)
        return;
    if (names.contains(input->name(), true)) {
        if (Input* in = dynamic_cast<Input*>(input))
            in->stash();
    }
    unsigned long long const count = input->inputCount();
    for (unsigned long long i = 0; i < count && i < input->inputCount(); ++i)
        stash(input->inputAt(i), names);
}

} // namespace tq::quelt_sdk::impl
