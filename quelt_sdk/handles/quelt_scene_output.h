#pragma once

// The host's view of one output of a node: its name, type and owner, the
// inputs connected to it, its value evaluated as any value type, its
// metadata, and a colour sample for swatches.
//
// An empty handle calls nothing and answers false, 0, empty texts and
// handles, and the neutral value of each type; help() then answers
// "(no help available)" and index() logs that it was asked.

#include "core/containers/tq_bufref.h"
#include "core/containers/tq_datatype.h"
#include "core/tq_export.h"
#include "core/math/tq_math.h"
#include "core/containers/tq_refcounted.h"
#include "core/text/tq_string.h"
#include "core/text/tq_stringvector.h"
#include "quelt_sdk/interfaces/interfaces.h"

namespace tq::quelt_sdk {

class TQ_API Output : public RefersTo<interfaces::IOutput> {
public:
    Output() noexcept = default;
    // Takes its own reference: interface results are lent.
    explicit Output(interfaces::IOutput* output) noexcept : RefersTo(output) {}
    Output(Output const&) noexcept = default;
    Output(Output&&) noexcept = default;
    Output& operator=(Output const&) noexcept = default;
    Output& operator=(Output&&) noexcept = default;
    ~Output() override;

    // Internal outputs alive in the process.
    static long long instanceCount();

    // ---- Identity -----------------------------------------------------------------------
    String name() const;
    AttrType type() const;
    String typeString() const;
    String desc() const;
    String path() const;
    Node node() const;
    unsigned long long index() const;
    unsigned long long hash(StringVector exclude) const;
    DataType bufferType() const;
#define TQ_OUTPUT_HANDLE_IS(Kind, Type) bool is##Kind() const;
    TQ_SDK_PLAIN_VALUE_KINDS(TQ_OUTPUT_HANDLE_IS)
    TQ_SDK_STRING_VALUE_KIND(TQ_OUTPUT_HANDLE_IS)
    TQ_SDK_NODE_VALUE_KIND(TQ_OUTPUT_HANDLE_IS)
#undef TQ_OUTPUT_HANDLE_IS
    bool isBuffer(DataType elementType) const;

    // ---- Connections ----------------------------------------------------------------------
    bool canConnect(Input input) const;
    bool connect(Input input);
    bool operator+=(Input input);
    void disconnect(Input input);
    void operator-=(Input input);
    bool connected() const;
    bool connectedTo(Input input);
    unsigned long long inputCount() const;
    Input input(unsigned long long index);
    Input input(unsigned long long index) const;
    Input operator[](unsigned long long index);
    Input operator[](unsigned long long index) const;
    // The connected inputs in the output's own order.
    InputVector inputs() const;

    // ---- Evaluation -----------------------------------------------------------------------
    // Runs the node's evaluation for this output. A failed evaluation gives
    // the neutral value: false, 0, zero vectors and points, the identity
    // quaternion and matrices, opaque black, empty text, buffer and node.
    bool asBool(EvalCtx* ctx = nullptr) const;
    long long asInt(EvalCtx* ctx = nullptr) const;
    unsigned long long asUInt(EvalCtx* ctx = nullptr) const;
    double asReal(EvalCtx* ctx = nullptr) const;
    math::Vec2d asVec2(EvalCtx* ctx = nullptr) const;
    math::Vec3d asVec3(EvalCtx* ctx = nullptr) const;
    math::Vec4d asVec4(EvalCtx* ctx = nullptr) const;
    math::Pos2d asPos2(EvalCtx* ctx = nullptr) const;
    math::Pos3d asPos3(EvalCtx* ctx = nullptr) const;
    math::Quatd asQuat(EvalCtx* ctx = nullptr) const;
    math::Rgbad asRgba(EvalCtx* ctx = nullptr) const;
    math::Mat3d asMat3(EvalCtx* ctx = nullptr) const;
    math::Mat4d asMat4(EvalCtx* ctx = nullptr) const;
    String asString(EvalCtx* ctx = nullptr) const;
    BufRef asBuffer(EvalCtx* ctx = nullptr) const;
    Node asNode(EvalCtx* ctx = nullptr) const;

    // The output's value at a texture coordinate as a colour, for swatches
    // and previews: vectors and points fill the colour channels (alpha 1
    // unless a fourth component gives it), colours come as they are, other
    // types and failures give opaque black. A vector with a component above
    // 1 is taken as 0..255 and brought to 0..1; its alpha is left as it was.
    math::Rgbad sample(math::Vec2d uv) const;

    // ---- Metadata ---------------------------------------------------------------------------
    bool accepts(String typeName) const;
    bool accepts(Node node) const;
    StringVector accepted() const;
    bool setAccepted(StringVector typeNames);
    String label(String lang) const;
    bool setLabel(String text, String lang);
    String help(String lang) const;
    bool setHelp(String text, String lang);
};

} // namespace tq::quelt_sdk
