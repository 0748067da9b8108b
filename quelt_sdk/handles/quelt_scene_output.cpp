/*
 * Forwards calls on an output handle to the IOutput pointer it holds and answers with a neutral
 * value when that pointer is null. Nodes and inputs come back as bare pointers and are wrapped in
 * handles before they leave. The typed evaluation methods share evalOr, which turns a failed
 * evaluation into the same fallback an empty handle gives. sample() bypasses it: it fills an
 * evaluation context of its own, calls the interface directly and maps the result to a colour.
 * Nothing is cached here, so a repeated call asks the output again.
 */
#include "quelt_sdk/handles/quelt_scene_output.h"

#include "core/system/tq_logging.h"
#include "quelt_sdk/interfaces/evalctx.h"
#include "quelt_sdk/handles/handle_vectors.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_node.h"

// Declared by hand with C linkage, so the linker matches the name alone: a different return type
// in the definition would go unnoticed here.
extern "C" TQ_API long long impl_outputInstanceCount();

namespace tq::quelt_sdk {

// Defined out of line so that the virtual table is emitted in the library and not in each host
// that includes the header.
Output::~Output() = default;

long long Output::instanceCount()
{
    return impl_outputInstanceCount();
}

// ---- Identity ---------------------------------------------------------------------------

String Output::name() const
{
    return m_ptr ? m_ptr->name() : String();
}

AttrType Output::type() const
{
    return m_ptr ? m_ptr->type() : AttrType::Null;
}

// "Null" agrees with the AttrType::Null that type() gives for an empty handle.
String Output::typeString() const
{
    return m_ptr ? m_ptr->typeString() : String("Null");
}

String Output::desc() const
{
    return m_ptr ? m_ptr->desc() : String();
}

String Output::path() const
{
    return m_ptr ? m_ptr->path() : String();
}

Node Output::node() const
{
    return m_ptr ? Node(m_ptr->node()) : Node();
}

// The value alone cannot tell an empty handle from an output whose index really is 0, so callers
// must test the handle first.
unsigned long long Output::index() const
{
    if (!m_ptr) {
        // A host asking an empty handle for its place has lost track of an
        // output; say so rather than hand out a position that looks valid.
        logError("index() called on orphan Output, returning 0");
        return 0;
    }
    return m_ptr->index();
}

unsigned long long Output::hash(StringVector exclude) const
{
    return m_ptr ? m_ptr->hash(exclude) : 0;
}

DataType Output::bufferType() const
{
    return m_ptr ? m_ptr->bufferType() : DataType::Null;
}

// Expands to one forwarding method per value kind: a Kind of Foo gives isFoo(), which calls
// isFoo() on the interface. The header runs the same lists through its own macro of this name, so
// a kind added to a list is declared and defined together, provided IOutput has the matching
// method. Type is not used here.
#define TQ_OUTPUT_HANDLE_IS(Kind, Type) \
    bool Output::is##Kind() const { return m_ptr && m_ptr->is##Kind(); }
TQ_SDK_PLAIN_VALUE_KINDS(TQ_OUTPUT_HANDLE_IS)
TQ_SDK_STRING_VALUE_KIND(TQ_OUTPUT_HANDLE_IS)
TQ_SDK_NODE_VALUE_KIND(TQ_OUTPUT_HANDLE_IS)
#undef TQ_OUTPUT_HANDLE_IS

bool Output::isBuffer(DataType elementType) const
{
    return m_ptr && m_ptr->isBuffer(elementType);
}

// ---- Connections --------------------------------------------------------------------------

bool Output::canConnect(Input input) const
{
    return m_ptr && m_ptr->canConnect(input.get());
}

// False also stands for an empty handle, so it does not by itself mean that the output refused the
// input.
bool Output::connect(Input input)
{
    return m_ptr && m_ptr->connect(input.get());
}

// Gives the result of connect(), not the handle, so it cannot be chained like a built-in +=.
bool Output::operator+=(Input input)
{
    return m_ptr && m_ptr->connect(input.get());
}

void Output::disconnect(Input input)
{
    if (m_ptr)
        m_ptr->disconnect(input.get());
}

void Output::operator-=(Input input)
{
    if (m_ptr)
        m_ptr->disconnect(input.get());
}

bool Output::connected() const
{
    return m_ptr && m_ptr->connected();
}

bool Output::connectedTo(Input input)
{
    return m_ptr && m_ptr->connectedTo(input.get());
}

unsigned long long Output::inputCount() const
{
    return m_ptr ? m_ptr->inputCount() : 0;
}

// The index reaches inputAt() unchecked; valid ones run from 0 to inputCount() - 1. The const
// overload and both subscript operators do the same.
Input Output::input(unsigned long long index)
{
    return m_ptr ? Input(m_ptr->inputAt(index)) : Input();
}

Input Output::input(unsigned long long index) const
{
    return m_ptr ? Input(m_ptr->inputAt(index)) : Input();
}

Input Output::operator[](unsigned long long index)
{
    return m_ptr ? Input(m_ptr->inputAt(index)) : Input();
}

Input Output::operator[](unsigned long long index) const
{
    return m_ptr ? Input(m_ptr->inputAt(index)) : Input();
}

InputVector Output::inputs() const
{
    InputVector result;
    // The count is asked on every step, so a list that changes under the
    // walk never sends an index past its end.
    for (unsigned long long i = 0; m_ptr && i < m_ptr->inputCount(); ++i)
        result.push_back(Input(m_ptr->inputAt(i)));
    return result;
}

// ---- Evaluation -----------------------------------------------------------------------------

namespace {

// One evaluation into a local that starts as the fallback, so nothing a
// failing procedure leaves behind reaches the caller.
template <class T>
T evalOr(interfaces::IOutput const* output, bool (interfaces::IOutput::*eval)(T&, EvalCtx*) const, EvalCtx* ctx,
         T const& fallback)
{
    // This test has to come first: calling through a member pointer on a null object is undefined.
    if (!output)
        return fallback;
    T value = fallback;
    return (output->*eval)(value, ctx) ? value : fallback;
}

} // namespace

bool Output::asBool(EvalCtx* ctx) const
{
    return evalOr(m_ptr, &interfaces::IOutput::evalBool, ctx, false);
}

// The literal must be a long long, because T is deduced from both the member pointer and the
// fallback, and a plain 0 would make the two disagree. If evalInt writes 7 and then returns false,
// the caller still gets 0.
long long Output::asInt(EvalCtx* ctx) const
{
    return evalOr(m_ptr, &interfaces::IOutput::evalInt, ctx, 0LL);
}

unsigned long long Output::asUInt(EvalCtx* ctx) const
{
    return evalOr(m_ptr, &interfaces::IOutput::evalUInt, ctx, 0ULL);
}

double Output::asReal(EvalCtx* ctx) const
{
    return evalOr(m_ptr, &interfaces::IOutput::evalReal, ctx, 0.0);
}

math::Vec2d Output::asVec2(EvalCtx* ctx) const
{
    return evalOr(m_ptr, &interfaces::IOutput::evalVec2, ctx, math::Vec2d::zero);
}

math::Vec3d Output::asVec3(EvalCtx* ctx) const
{
    return evalOr(m_ptr, &interfaces::IOutput::evalVec3, ctx, math::Vec3d::zero);
}

math::Vec4d Output::asVec4(EvalCtx* ctx) const
{
    return evalOr(m_ptr, &interfaces::IOutput::evalVec4, ctx, math::Vec4d::zero);
}

math::Pos2d Output::asPos2(EvalCtx* ctx) const
{
    return evalOr(m_ptr, &interfaces::IOutput::evalPos2, ctx, math::Pos2d::zero);
}

math::Pos3d Output::asPos3(EvalCtx* ctx) const
{
    return evalOr(m_ptr, &interfaces::IOutput::evalPos3, ctx, math::Pos3d::zero);
}

// The fallback is the identity and not zero, so a failed evaluation means no rotation. The matrix
// versions below follow the same rule.
math::Quatd Output::asQuat(EvalCtx* ctx) const
{
    return evalOr(m_ptr, &interfaces::IOutput::evalQuat, ctx, math::Quatd::identity);
}

math::Rgbad Output::asRgba(EvalCtx* ctx) const
{
    return evalOr(m_ptr, &interfaces::IOutput::evalRgba, ctx, math::Rgbad::black);
}

math::Mat3d Output::asMat3(EvalCtx* ctx) const
{
    return evalOr(m_ptr, &interfaces::IOutput::evalMat3, ctx, math::Mat3d::identity);
}

math::Mat4d Output::asMat4(EvalCtx* ctx) const
{
    return evalOr(m_ptr, &interfaces::IOutput::evalMat4, ctx, math::Mat4d::identity);
}

String Output::asString(EvalCtx* ctx) const
{
    return evalOr(m_ptr, &interfaces::IOutput::evalString, ctx, String());
}

BufRef Output::asBuffer(EvalCtx* ctx) const
{
    return evalOr(m_ptr, &interfaces::IOutput::evalBuffer, ctx, BufRef());
}

Node Output::asNode(EvalCtx* ctx) const
{
    // T is spelled out because nullptr has a type of its own and would not deduce as INode*. A
    // failed evaluation leaves node null.
    interfaces::INode* const node = evalOr<interfaces::INode*>(m_ptr, &interfaces::IOutput::evalNode, ctx, nullptr);
    return Node(node);
}

// A Vec3 output that evaluates to (255, 51, 0) has a component above 1, so it is divided by 255
// and gives (1, 0.2, 0) with alpha 1. One that evaluates to (1, 0.2, 0) gives the same colour
// without scaling.
math::Rgbad Output::sample(math::Vec2d uv) const
{
    math::Rgbad const black = math::Rgbad::black;
    if (!m_ptr)
        return black;

    // The context a swatch is drawn with: the neutral one, at (u, v) on the
    // first UV set and at (u, v, 0) in object space. It lives on the stack,
    // so sampling allocates nothing.
    EvalCtx ctx;
    ctx.output = m_ptr;
    interfaces::INode* const node = m_ptr->node();
    // An output without an owning node is still sampled, with null node data.
    ctx.nodeData = node ? node->data() : nullptr;
    float const u = static_cast<float>(uv.x());
    float const v = static_cast<float>(uv.y());
    ctx.projectedUvs[0] = quelt::float2{u, v};
    ctx.uvs = ctx.projectedUvs;
    ctx.position = math::Pos3f{u, v, 0.0f};

    // Kept apart from black because the Rgba case evaluates straight into it and may leave it half
    // written on failure.
    math::Rgbad colour = black;
    bool ok = false;
    bool byteRange = false;
    bool alphaEvaluated = false;
    switch (m_ptr->type()) {
    case AttrType::Vec2:
    case AttrType::Pos2: {
        math::Vec2d value{};
        ok = m_ptr->evalVec2(value, &ctx);
        colour = math::Rgbad{value.x(), value.y(), 0.0, 1.0};
        // The test is strict, so a component of exactly 1.0 counts as unit range. Negative
        // components never trigger scaling and pass through as they are.
        byteRange = value.x() > 1.0 || value.y() > 1.0;
        break;
    }
    case AttrType::Vec3:
    case AttrType::Pos3: {
        math::Vec3d value{};
        ok = m_ptr->evalVec3(value, &ctx);
        colour = math::Rgbad{value.x(), value.y(), value.z(), 1.0};
        byteRange = value.x() > 1.0 || value.y() > 1.0 || value.z() > 1.0;
        break;
    }
    case AttrType::Vec4:
    case AttrType::Quat: {
        math::Vec4d value{};
        // Called directly and not through asVec4(), whose zero fallback would turn a failure into
        // alpha 0 instead of opaque black. A quaternion takes this route too, its x, y, z, w
        // landing in r, g, b, a.
        ok = m_ptr->evalVec4(value, &ctx);
        colour = math::Rgbad{value.x(), value.y(), value.z(), value.w()};
        alphaEvaluated = true;
        byteRange = value.x() > 1.0 || value.y() > 1.0 || value.z() > 1.0 || value.w() > 1.0;
        break;
    }
    case AttrType::Rgba:
        // A colour is shown as it is, whatever its range.
        ok = m_ptr->evalRgba(colour, &ctx);
        break;
    // Types with no colour reading leave before anything is evaluated.
    default: return black;
    }
    if (!ok)
        return black;

    // A vector beyond 1 is read as 0..255 channels. Only the channels the
    // value supplied are scaled: the alpha added to a two- or three-component
    // value is opaque, and scaling it would make the swatch almost transparent.
    if (byteRange) {
        // One component above 1 scales them all: (2, 0.5, 0) becomes about (0.0078, 0.002, 0),
        // nearly black.
        constexpr double kByteToUnit = 1.0 / 255.0;
        colour.r() *= kByteToUnit;
        colour.g() *= kByteToUnit;
        colour.b() *= kByteToUnit;
        if (alphaEvaluated)
            colour.a() *= kByteToUnit;
    }
    return colour;
}

// ---- Metadata -------------------------------------------------------------------------------

bool Output::accepts(String typeName) const
{
    return m_ptr && m_ptr->acceptsType(typeName);
}

bool Output::accepts(Node node) const
{
    return m_ptr && m_ptr->acceptsNode(node.get());
}

StringVector Output::accepted() const
{
    return m_ptr ? m_ptr->accepted() : StringVector();
}

bool Output::setAccepted(StringVector typeNames)
{
    return m_ptr && m_ptr->setAccepted(typeNames);
}

String Output::label(String lang) const
{
    return m_ptr ? m_ptr->label(lang) : String();
}

bool Output::setLabel(String text, String lang)
{
    return m_ptr && m_ptr->setLabel(text, lang);
}

// The placeholder is given for an empty handle only; a full handle passes on whatever text the
// output returns.
String Output::help(String lang) const
{
    return m_ptr ? m_ptr->help(lang) : String("(no help available)");
}

bool Output::setHelp(String text, String lang)
{
    return m_ptr && m_ptr->setHelp(text, lang);
}

} // namespace tq::quelt_sdk
