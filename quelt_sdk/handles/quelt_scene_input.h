#pragma once

// The host's view of one input of a node: a top-level input, a member of an
// Object input, an element of an Array input or one of the metadata inputs
// under a node's "_meta" input. Through it a host reads and writes the value
// in any of the sixteen value types, walks and edits the children of Object
// and Array inputs, connects the input to an output and reads or edits its
// metadata.
//
// An empty handle calls nothing and answers false, 0, empty texts, lists,
// vectors and handles, and the neutral value of each type (zero vectors and
// points, the identity quaternion and matrices, opaque black). The few
// answers that differ: typeString() is "Null", help() "(no help available)",
// precision() 3, step() 1.0, realtime() true, defaultVal() the fallback it is
// given, and index() logs that it was asked of no input. Metadata queries
// answer the same way for an input that has no metadata; the handle never
// makes metadata itself.
//
// On a full handle a method makes one call on the input (metadata methods
// first ask for the metadata). Whatever goes wrong is logged by the input;
// reads then answer their neutral value, so a host that must tell a stored
// zero from a failed read asks type() first.
//
// The result classes are only named here; quelt_sdk/handles/quelt_scene.h brings
// them all.

#include "core/containers/tq_bufref.h"
#include "core/containers/tq_datatype.h"
#include "core/tq_export.h"
#include "core/math/tq_math.h"
#include "core/containers/tq_refcounted.h"
#include "core/text/tq_string.h"
#include "core/text/tq_stringvector.h"
#include "quelt_sdk/interfaces/attrtype.h"
#include "quelt_sdk/interfaces/interfaces.h"

#include <type_traits>

namespace tq::quelt_sdk {

class TQ_API Input : public RefersTo<interfaces::IInput> {
public:
    Input() noexcept = default;
    // Takes its own reference: interface results are lent.
    explicit Input(interfaces::IInput* input) noexcept : RefersTo(input) {}
    Input(Input const&) noexcept = default;
    Input(Input&&) noexcept = default;
    // Rebinds the handle; value assignment is the typed operator= below.
    Input& operator=(Input const&) noexcept = default;
    Input& operator=(Input&&) noexcept = default;
    ~Input() override;

    // Internal inputs alive in the process; for diagnostics.
    static long long instanceCount();

    // ---- Identity and structure -------------------------------------------------------
    String name() const;
    AttrType type() const;
    String typeString() const; // arrays and buffers end in "[]"
    String desc() const;
    String path() const; // inside the node, e.g. a.b[3].c
    Node node() const;
    unsigned long long index() const; // among its siblings
    Input parent() const;             // empty for a top-level input
    bool isMeta() const;
    // The input's entry under the node's "_meta" input, made on first use;
    // with a name and a type, the child of that name and type inside it.
    Input meta(String name = String(), AttrType type = AttrType::Null);
    // 0 when the input's name is in the list (case ignored) or starts with "_".
    unsigned long long hash(StringVector exclude = StringVector()) const;
    AttrType arrayType() const;
    DataType bufferType() const;
#define TQ_INPUT_HANDLE_IS(Kind, Type) bool is##Kind() const;
    TQ_SDK_PLAIN_VALUE_KINDS(TQ_INPUT_HANDLE_IS)
    TQ_SDK_STRING_VALUE_KIND(TQ_INPUT_HANDLE_IS)
    TQ_SDK_NODE_VALUE_KIND(TQ_INPUT_HANDLE_IS)
#undef TQ_INPUT_HANDLE_IS
    // Null as the element type matches any buffer, array or array element.
    bool isBuffer(DataType elementType = DataType::Null) const;
    bool isArray(AttrType elementType = AttrType::Null) const;
    bool isArrayElement(AttrType elementType = AttrType::Null) const;
    bool isObject() const;
    bool isObjectArray() const;

    // ---- Children of Object and Array inputs ------------------------------------------
    Input createInput(String name, AttrType type);
    Input createArray(String name, AttrType elementType);
    Input appendElement(); // named after its index: [0], [1], ...
    bool containsElement(Input element) const;
    bool hasInput(String name, AttrType type = AttrType::Null) const;
    bool hasInput(unsigned long long index, AttrType type = AttrType::Null) const;
    unsigned long long inputCount() const;
    // A missing child is made, untyped, by every form that names it.
    Input input(String name);
    Input input(String name) const;
    Input operator[](String name);
    Input operator[](String name) const;
    Input input(unsigned long long index);
    Input input(unsigned long long index) const;
    Input operator[](unsigned long long index);
    Input operator[](unsigned long long index) const;
    bool removeInput(String name);
    bool removeInput(unsigned long long index);
    bool removeLastInput();
    bool clearInputs();
    // The children in order. The count is asked again before each one, so
    // children added or removed meanwhile are seen.
    InputVector inputs() const;

    // ---- Connection -----------------------------------------------------------------------
    bool canConnect(Output output) const;
    bool connect(Output output);
    void operator|=(Output output); // connect(), result dropped
    void disconnect();
    bool connected() const;
    Output output() const;
    // A disabled connection is kept on the input's metadata instead of being
    // evaluated.
    bool canDisableOutput() const;
    bool outputDisabled() const;
    bool disableOutput(bool disable);
    Output disabledOutput() const;
    bool isDisabledOutputMeta() const;
    Input disabledInput() const; // for a "._od" metadata input

    // ---- Reading values -------------------------------------------------------------------
    // The value as the type, converted where the input allows it. With eval
    // set and a connection present, the connected output is evaluated with
    // ctx (a null ctx stands for a default context); without eval the stored
    // value is read. A read that fails gives the neutral value of the type.
    bool asBool(bool eval = false, EvalCtx* ctx = nullptr) const;
    long long asInt(bool eval = false, EvalCtx* ctx = nullptr) const;
    unsigned long long asUInt(bool eval = false, EvalCtx* ctx = nullptr) const;
    double asReal(bool eval = false, EvalCtx* ctx = nullptr) const;
    math::Vec2d asVec2(bool eval = false, EvalCtx* ctx = nullptr) const;
    math::Vec3d asVec3(bool eval = false, EvalCtx* ctx = nullptr) const;
    math::Vec4d asVec4(bool eval = false, EvalCtx* ctx = nullptr) const;
    math::Pos2d asPos2(bool eval = false, EvalCtx* ctx = nullptr) const;
    math::Pos3d asPos3(bool eval = false, EvalCtx* ctx = nullptr) const;
    math::Quatd asQuat(bool eval = false, EvalCtx* ctx = nullptr) const;
    math::Rgbad asRgba(bool eval = false, EvalCtx* ctx = nullptr) const;
    math::Mat3d asMat3(bool eval = false, EvalCtx* ctx = nullptr) const;
    math::Mat4d asMat4(bool eval = false, EvalCtx* ctx = nullptr) const;
    String asString(bool eval = false, EvalCtx* ctx = nullptr) const;
    BufRef asBuffer(bool eval = false, EvalCtx* ctx = nullptr) const;
    Node asNode(bool eval = false, EvalCtx* ctx = nullptr) const;

    // The buffer as elements of T (the count rescaled by the element sizes);
    // the typed view of no data when the read fails.
    template <class T>
    BufRefT<T> asBufferT(bool eval = false, EvalCtx* ctx = nullptr) const
    {
        return asBuffer(eval, ctx).template as<T>();
    }

    String valueToString() const;
    String defaultToString() const;

    // The default value from the metadata (an array's, for an element without
    // its own), else the fallback. T is one of the sixteen value types, with
    // Node for node inputs.
    template <class T>
    T defaultVal(T fallback) const
    {
        static_assert(!std::is_same_v<T, T>, "defaultVal is offered for the sixteen value types only");
        return fallback;
    }

    // ---- Setting values -------------------------------------------------------------------
    // Each setter converts where the input allows it (an untyped input takes
    // the type of its first value) and answers false, logged by the input,
    // where it does not. The assignment forms drop the answer.
    bool set(Input other); // the other input's value
    bool set(bool value);
    bool set(long long value);
    bool set(unsigned long long value);
    bool set(double value);
    bool set(math::Vec2d value);
    bool set(math::Vec3d value);
    bool set(math::Vec4d value);
    bool set(math::Pos2d value);
    bool set(math::Pos3d value);
    bool set(math::Quatd value);
    bool set(math::Rgbad value);
    bool set(math::Mat3d value);
    bool set(math::Mat4d value);
    bool set(String value);
    bool set(char const* text);
    // A node the input does not accept (accepts(node) false while accepted()
    // names types) is refused with a logged error and false, as are the
    // setNode and operator= forms; an input that names no types takes any
    // node, and an empty node always clears the input.
    bool set(Node node);
    bool set(BufRef buffer); // the data is copied

    bool setBool(bool value);
    bool setInt(long long value);
    bool setUInt(unsigned long long value);
    bool setReal(double value);
    bool setVec2(math::Vec2d value);
    bool setVec3(math::Vec3d value);
    bool setVec4(math::Vec4d value);
    bool setPos2(math::Pos2d value);
    bool setPos3(math::Pos3d value);
    bool setQuat(math::Quatd value);
    bool setRgba(math::Rgbad value);
    bool setMat3(math::Mat3d value);
    bool setMat4(math::Mat4d value);
    bool setString(String value);
    bool setString(char const* text);
    bool setNode(Node node);
    bool setBuffer(BufRef buffer);

    void operator=(bool value);
    void operator=(long long value);
    void operator=(unsigned long long value);
    void operator=(double value);
    void operator=(math::Vec2d value);
    void operator=(math::Vec3d value);
    void operator=(math::Vec4d value);
    void operator=(math::Pos2d value);
    void operator=(math::Pos3d value);
    void operator=(math::Quatd value);
    void operator=(math::Rgbad value);
    void operator=(math::Mat3d value);
    void operator=(math::Mat4d value);
    void operator=(String value);
    void operator=(char const* text);
    void operator=(Node node);
    void operator=(BufRef buffer);

    // ---- Metadata kept by the input ------------------------------------------------------
    // Languages are codes such as "en"; empty or "auto" means "en". Setting
    // accepted types, a label or a help text gives the input metadata when it
    // has none.
    bool accepts(String typeName) const;
    bool accepts(Node node) const;
    StringVector accepted() const;
    bool setAccepted(StringVector typeNames);
    String label(String lang = String()) const;
    bool setLabel(String text, String lang = String());
    String help(String lang = String()) const;
    bool setHelp(String text, String lang = String());

    // ---- Metadata: display settings and enum items -------------------------------------
    // Without metadata these answer precision 3, step 1.0, real-time true,
    // no units and no items, and every change fails.
    unsigned long long precision() const;
    bool setPrecision(unsigned long long precision);
    double step() const;
    bool setStep(double step);
    bool realtime() const;
    bool setRealtime(bool realtime);
    String units() const;
    bool setUnits(String units);
    bool isEnum() const;
    unsigned long long enumItemCount() const;
    EnumItem enumItem(unsigned long long index) const;
    EnumItem findEnumItem(long long value) const;
    EnumItem findEnumItem(double value) const;
    EnumItem findEnumItem(String value) const;
    // An empty label stands for the value's text.
    EnumItem addEnumItem(long long value, String label, String help = String(), String lang = String());
    EnumItem addEnumItem(double value, String label, String help = String(), String lang = String());
    EnumItem addEnumItem(String value, String label, String help = String(), String lang = String());
    // The items in order, the count asked again before each one.
    EnumItemVector enumItems() const;
};

// The instances of defaultVal, compiled in the library.
template <>
TQ_API bool Input::defaultVal<bool>(bool fallback) const;
template <>
TQ_API long long Input::defaultVal<long long>(long long fallback) const;
template <>
TQ_API unsigned long long Input::defaultVal<unsigned long long>(unsigned long long fallback) const;
template <>
TQ_API double Input::defaultVal<double>(double fallback) const;
template <>
TQ_API math::Vec2d Input::defaultVal<math::Vec2d>(math::Vec2d fallback) const;
template <>
TQ_API math::Vec3d Input::defaultVal<math::Vec3d>(math::Vec3d fallback) const;
template <>
TQ_API math::Vec4d Input::defaultVal<math::Vec4d>(math::Vec4d fallback) const;
template <>
TQ_API math::Pos2d Input::defaultVal<math::Pos2d>(math::Pos2d fallback) const;
template <>
TQ_API math::Pos3d Input::defaultVal<math::Pos3d>(math::Pos3d fallback) const;
template <>
TQ_API math::Quatd Input::defaultVal<math::Quatd>(math::Quatd fallback) const;
template <>
TQ_API math::Rgbad Input::defaultVal<math::Rgbad>(math::Rgbad fallback) const;
template <>
TQ_API math::Mat3d Input::defaultVal<math::Mat3d>(math::Mat3d fallback) const;
template <>
TQ_API math::Mat4d Input::defaultVal<math::Mat4d>(math::Mat4d fallback) const;
template <>
TQ_API String Input::defaultVal<String>(String fallback) const;
template <>
TQ_API Node Input::defaultVal<Node>(Node fallback) const;
template <>
TQ_API BufRef Input::defaultVal<BufRef>(BufRef fallback) const;

} // namespace tq::quelt_sdk
