// Reading an internal input: the stored value converted to the asked type, or,
// when asked to and connected, the connected output evaluated and converted.
// Reads change nothing, take no lock and allocate nothing for plain kinds, so
// many threads may read one input while nobody writes it.

#include "quelt_sdk/model/input.h"

#include "core/system/tq_logging.h"
#include "quelt_sdk/model/attrkinds.h"
#include "quelt_sdk/interfaces/evalctx.h"
#include "quelt_sdk/interfaces/attr.h"

#include <cmath>

namespace tq::quelt_sdk::impl {

namespace {

// ---- Output types whose results a read converts ---------------------------------------------

bool scalarSource(AttrType t) noexcept
{
    return isScalar(t);
}

bool numberSource(AttrType t) noexcept
{
    return isScalar(t) || t == AttrType::Real;
}

// A Real spreads over every component.
bool vectorSource(AttrType t) noexcept
{
    return t == AttrType::Real || isVectorLike(t);
}

bool matrixSource(AttrType t) noexcept
{
    return isMatrix(t);
}

using SourceTest = bool (*)(AttrType) noexcept;

// ---- Evaluation ----------------------------------------------------------------------------------

#define TQ_EVAL_AS(Kind, Type) \
    bool evalAs(interfaces::IOutput const* output, Type& out, EvalCtx* ctx) { return output->eval##Kind(out, ctx); }
TQ_SDK_PLAIN_VALUE_KINDS(TQ_EVAL_AS)
#undef TQ_EVAL_AS

// The output evaluated in its own type into a zero-filled temporary, as a value.
bool evalOwnType(interfaces::IOutput const* output, AttrType type, AttrData& value, EvalCtx* ctx)
{
    switch (type) {
#define TQ_EVAL_OWN(Kind, Type)                   \
    case AttrType::Kind: {                        \
        Type result{};                            \
        if (!evalAs(output, result, ctx))         \
            return false;                         \
        value = AttrData::of(result);             \
        return true;                              \
    }
        TQ_SDK_PLAIN_VALUE_KINDS(TQ_EVAL_OWN)
#undef TQ_EVAL_OWN
    default: return false;
    }
}

// One typed read. Evaluation runs only with eval set, a connection and an
// input that is not a node reference; messages only for a plain read (no
// evaluation, no context), which is a host's or a writer's, never a render's.
// `evaluated` tells whether the output answered (whatever its result).
template <class T>
bool readAs(Input const& input, AttrType kind, SourceTest evaluable, T& out, bool eval, EvalCtx* ctx,
            bool* evaluated = nullptr)
{
    interfaces::IOutput const* output = input.m_output;
    if (eval && output && input.m_value.tag != AttrType::Node) {
        AttrType const source = output->type();
        if (evaluated)
            *evaluated = true;
        if (source == kind && evalAs(output, out, ctx))
            return true;
        if (evaluable(source)) {
            AttrData value;
            if (!evalOwnType(output, source, value, ctx))
                return false;
            return value.get(out);
        }
        if (evaluated)
            *evaluated = false;
    }
    bool const read = input.m_value.get(out);
    if (!eval && !ctx && input.m_value.tag != kind) {
        if (read)
            logWarning("Reading %s '%s' as %s.", attrTypeName(input.m_value.tag), input.m_name.buf(), attrTypeName(kind));
        else
            logError("Cannot read %s '%s' as %s.", attrTypeName(input.m_value.tag), input.m_name.buf(),
                     attrTypeName(kind));
    }
    return read;
}

} // namespace

// ---- Typed reads ------------------------------------------------------------------------------------

bool Input::getBool(bool& out, bool eval, EvalCtx* ctx) const
{
    return readAs(*this, AttrType::Bool, scalarSource, out, eval, ctx);
}

#define TQ_INPUT_GET_AS(Kind, Type, Sources) \
    bool Input::get##Kind(Type& out, bool eval, EvalCtx* ctx) const { return readAs(*this, AttrType::Kind, Sources, out, eval, ctx); }
TQ_INPUT_GET_AS(Int, long long, numberSource)
TQ_INPUT_GET_AS(UInt, unsigned long long, numberSource)
TQ_INPUT_GET_AS(Real, double, numberSource)
TQ_INPUT_GET_AS(Vec3, math::Vec3d, vectorSource)
TQ_INPUT_GET_AS(Vec4, math::Vec4d, vectorSource)
TQ_INPUT_GET_AS(Pos2, math::Pos2d, vectorSource)
TQ_INPUT_GET_AS(Pos3, math::Pos3d, vectorSource)
TQ_INPUT_GET_AS(Quat, math::Quatd, vectorSource)
TQ_INPUT_GET_AS(Rgba, math::Rgbad, vectorSource)
TQ_INPUT_GET_AS(Mat3, math::Mat3d, matrixSource)
TQ_INPUT_GET_AS(Mat4, math::Mat4d, matrixSource)
#undef TQ_INPUT_GET_AS

bool Input::getVec2(math::Vec2d& out, bool eval, EvalCtx* ctx) const
{
    bool evaluated = false;
    bool const read = readAs(*this, AttrType::Vec2, vectorSource, out, eval, ctx, &evaluated);
    // A texture-coordinate input read while rendering takes the point's UVs
    // in place of its stored value: wrapped into [0, 1) unless a texform node
    // transforms them itself.
    if (!evaluated && eval && ctx && m_isUvCoord && ctx->uvs) {
        quelt::float2 const uv = ctx->uvs[0];
        if (m_isTexform) {
            out = {static_cast<double>(uv.x), static_cast<double>(uv.y)};
        } else {
            float const u = uv.x - std::floor(uv.x);
            float const v = uv.y - std::floor(uv.y);
            out = {static_cast<double>(u), static_cast<double>(v)};
        }
    }
    return read;
}

bool Input::getString(String& out, bool eval, EvalCtx* ctx) const
{
    // A String output that fails leaves the stored text to answer.
    if (eval && m_output && m_value.tag != AttrType::Node && m_output->type() == AttrType::String &&
        m_output->evalString(out, ctx))
        return true;
    bool const read = m_value.get(out);
    if (!eval && !ctx && m_value.tag != AttrType::String) {
        if (read)
            logWarning("Reading %s '%s' as %s.", attrTypeName(m_value.tag), m_name.buf(), "String");
        else
            logError("Cannot read %s '%s' as %s.", attrTypeName(m_value.tag), m_name.buf(), "String");
    }
    return read;
}

bool Input::getNode(interfaces::INode*& out, bool, EvalCtx*) const
{
    if (m_value.tag != AttrType::Node) {
        logError("Cannot read %s '%s' as Node.", attrTypeName(m_value.tag), m_name.buf());
        return false;
    }
    out = m_value.payload.node;
    return true;
}

bool Input::getBuffer(BufRef& out, bool eval, EvalCtx* ctx) const
{
    out = BufRef();
    if (m_value.tag != AttrType::Buffer) {
        logError("Cannot read %s '%s' as BufRef.", attrTypeName(m_value.tag), m_name.buf());
        return false;
    }
    if (eval && ctx && m_output)
        return m_output->evalBuffer(out, ctx);
    // The stored data is packed: its stride is the element size, its offset 0.
    out = m_value.tryGetBuffer(BufRef());
    return true;
}

AttrData const* Input::data() const
{
    return &m_value;
}

} // namespace tq::quelt_sdk::impl
