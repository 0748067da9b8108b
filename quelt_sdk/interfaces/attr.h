#pragma once

// The attribute interfaces: what inputs and outputs have in common (IAttr),
// child inputs of nodes and of Object and Array inputs (IInputContainer), the
// input and output themselves, and attribute metadata (IAttrInfo).
//
// The order of the operations is the order of the virtual-table slots, which
// separately built node libraries call into: never reorder, insert or remove.
// Interface pointers returned here are lent: the caller takes a reference of
// its own (a handle does) to keep the object.

#include "core/containers/tq_bufref.h"
#include "core/containers/tq_datatype.h"
#include "core/containers/tq_refcounted.h"
#include "core/text/tq_string.h"
#include "core/text/tq_stringvector.h"
#include "quelt_sdk/interfaces/attrtype.h"
#include "quelt_sdk/interfaces/fwd.h"
#include "quelt_sdk/interfaces/value_kinds.h"

namespace tq::quelt_sdk::interfaces {

// Reached only as a part of an input or output object, whose own count governs
// its life: no counting and no destructor slot.
class IAttr {
public:
#define TQ_SDK_IS_KIND(Kind, Type) virtual bool is##Kind() const = 0;

    virtual String name() const = 0;
    virtual AttrType type() const = 0;
    virtual String typeString() const = 0; // arrays and buffers end in "[]"
    virtual String desc() const = 0;
    virtual INode* node() const = 0;
    virtual String path() const = 0; // inside the node, e.g. a.b[3].c
    virtual unsigned long long index() const = 0;
    virtual bool isInput() const = 0;
    virtual bool isOutput() const = 0;
    TQ_SDK_PLAIN_VALUE_KINDS(TQ_SDK_IS_KIND)
    TQ_SDK_STRING_VALUE_KIND(TQ_SDK_IS_KIND)
    TQ_SDK_NODE_VALUE_KIND(TQ_SDK_IS_KIND)
    virtual bool isBuffer(DataType elementType) const = 0; // Null: any buffer
    virtual IAttrInfo* info() const = 0;
    virtual bool setInfo(IAttrInfo* info) = 0;
    virtual bool acceptsType(String typeName) const = 0;
    virtual bool acceptsNode(INode* node) const = 0;
    virtual StringVector accepted() const = 0;
    virtual bool setAccepted(StringVector typeNames) = 0;
    virtual String label(String lang) const = 0;
    virtual bool setLabel(String text, String lang) = 0;
    virtual String help(String lang) const = 0;
    virtual bool setHelp(String text, String lang) = 0;

#undef TQ_SDK_IS_KIND

protected:
    ~IAttr() = default;
};

// The children of a node, or of an Object or Array input. Like IAttr, only a
// part of a counted object.
class IInputContainer {
public:
    virtual IInput* createInput(String name, AttrType type) = 0;
    virtual IInput* createArray(String name, AttrType elementType) = 0;
    virtual bool hasInputNamed(String name, AttrType type) const = 0;     // Null: any type
    virtual bool hasInputAt(unsigned long long index, AttrType type) const = 0;
    virtual unsigned long long inputCount() const = 0;
    virtual IInput* inputNamed(String name) = 0; // creates a missing child, untyped
    virtual IInput* inputAt(unsigned long long index) const = 0;
    virtual bool removeInputNamed(String name) = 0;
    virtual bool removeInputAt(unsigned long long index) = 0;
    virtual bool removeLastInput() = 0;
    virtual bool clearInputs() = 0;

protected:
    ~IInputContainer() = default;
};

// One input object answers through three interface parts, counted through the
// first. Typed getters leave their out-parameter meaningless when they return
// false.
class IInput : public IRefCounted, public IAttr, public IInputContainer {
public:
#define TQ_SDK_GET(Kind, Type) virtual bool get##Kind(Type& out, bool eval, EvalCtx* ctx) const = 0;
#define TQ_SDK_SET(Kind, Type) virtual bool set##Kind(Type value) = 0;
#define TQ_SDK_READ(Prefix, Kind, Type) virtual bool Prefix##Kind(Type& out) const = 0;
#define TQ_SDK_WRITE(Prefix, Kind, Type) virtual bool Prefix##Kind(Type value) = 0;
#define TQ_SDK_DEFAULT_VAL(Kind, Type) TQ_SDK_READ(defaultVal, Kind, Type)
#define TQ_SDK_HARD_MIN(Kind, Type) TQ_SDK_READ(hardMin, Kind, Type)
#define TQ_SDK_HARD_MAX(Kind, Type) TQ_SDK_READ(hardMax, Kind, Type)
#define TQ_SDK_SOFT_MIN(Kind, Type) TQ_SDK_READ(softMin, Kind, Type)
#define TQ_SDK_SOFT_MAX(Kind, Type) TQ_SDK_READ(softMax, Kind, Type)
#define TQ_SDK_SET_DEFAULT_VAL(Kind, Type) TQ_SDK_WRITE(setDefaultVal, Kind, Type)
#define TQ_SDK_SET_HARD_MIN(Kind, Type) TQ_SDK_WRITE(setHardMin, Kind, Type)
#define TQ_SDK_SET_HARD_MAX(Kind, Type) TQ_SDK_WRITE(setHardMax, Kind, Type)
#define TQ_SDK_SET_SOFT_MIN(Kind, Type) TQ_SDK_WRITE(setSoftMin, Kind, Type)
#define TQ_SDK_SET_SOFT_MAX(Kind, Type) TQ_SDK_WRITE(setSoftMax, Kind, Type)

    // 0 for an excluded name (case ignored), a name starting with "_" or a
    // metadata input.
    virtual unsigned long long hash(StringVector exclude) const = 0;
    virtual IInput* meta(String name, AttrType type) = 0;
    virtual bool isMeta() const = 0;
    virtual IInput* parent() const = 0;

    // Connections.
    virtual bool canConnect(IOutput* output) const = 0;
    virtual bool connect(IOutput* output) = 0;
    virtual void disconnect() = 0;
    virtual bool connected() const = 0;
    virtual IOutput* output() const = 0;
    virtual bool canDisableOutput() const = 0;
    virtual bool outputDisabled() const = 0;
    virtual bool disableOutput(bool disable) = 0;
    virtual IOutput* disabledOutput() const = 0;
    virtual bool isDisabledOutputMeta() const = 0;
    virtual IInput* disabledInput() const = 0;

    // Arrays and buffers.
    virtual AttrType arrayType() const = 0;
    virtual DataType bufferType() const = 0;
    virtual IInput* appendElement() = 0;
    virtual bool containsElement(IInput* element) const = 0;

    // Values. With eval set and a connection present, the connected output is
    // evaluated with ctx.
    TQ_SDK_VALUE_KINDS(TQ_SDK_GET)
    virtual bool setFrom(IInput* other) = 0;
    TQ_SDK_PLAIN_VALUE_KINDS(TQ_SDK_SET)
    TQ_SDK_STRING_VALUE_KIND(TQ_SDK_SET)
    virtual bool setCstring(char const* text) = 0;
    TQ_SDK_NODE_VALUE_KIND(TQ_SDK_SET)
    TQ_SDK_BUFFER_VALUE_KIND(TQ_SDK_SET) // copies the referenced data
    virtual String valueToString() const = 0;
    virtual String defaultToString() const = 0;
    virtual bool isArray(AttrType elementType) const = 0;        // Null: any array
    virtual bool isArrayElement(AttrType elementType) const = 0; // Null: of any array
    virtual bool isObject() const = 0;
    virtual bool isObjectArray() const = 0;

    // Metadata: the default and the limits, from the input's own metadata or,
    // for an array element without any, from the array's.
    TQ_SDK_VALUE_KINDS(TQ_SDK_DEFAULT_VAL)
    TQ_SDK_VALUE_KINDS(TQ_SDK_HARD_MIN)
    TQ_SDK_VALUE_KINDS(TQ_SDK_HARD_MAX)
    TQ_SDK_VALUE_KINDS(TQ_SDK_SOFT_MIN)
    TQ_SDK_VALUE_KINDS(TQ_SDK_SOFT_MAX)
    TQ_SDK_VALUE_KINDS(TQ_SDK_SET_DEFAULT_VAL)
    TQ_SDK_VALUE_KINDS(TQ_SDK_SET_HARD_MIN)
    TQ_SDK_VALUE_KINDS(TQ_SDK_SET_HARD_MAX)
    TQ_SDK_VALUE_KINDS(TQ_SDK_SET_SOFT_MIN)
    TQ_SDK_VALUE_KINDS(TQ_SDK_SET_SOFT_MAX)
};

// An output object answers through two interface parts, counted through the
// first.
class IOutput : public IRefCounted, public IAttr {
public:
#define TQ_SDK_EVAL(Kind, Type) virtual bool eval##Kind(Type& out, EvalCtx* ctx) const = 0;

    virtual unsigned long long hash(StringVector exclude) const = 0;
    virtual bool canConnect(IInput* input) const = 0;
    virtual bool connect(IInput* input) = 0;
    virtual void disconnect(IInput* input) = 0;
    virtual bool connected() const = 0;
    virtual bool connectedTo(IInput* input) = 0;
    virtual DataType bufferType() const = 0;
    virtual unsigned long long inputCount() const = 0;
    virtual IInput* inputNamed(String name) const = 0;
    virtual IInput* inputAt(unsigned long long index) const = 0;

    // Runs the node's evaluation for this output; a null ctx is replaced by a
    // default context. `out` is written in the output's own type: no conversion.
    TQ_SDK_VALUE_KINDS(TQ_SDK_EVAL)

#undef TQ_SDK_EVAL
};

// The metadata of an attribute. A default or limit of type Null is absent.
// Texts are kept per language; an empty language or "auto" means "en".
class IAttrInfo : public IRefCounted {
public:
#define TQ_SDK_VALUE(Kind, Type) TQ_SDK_READ(value, Kind, Type)
#define TQ_SDK_SET_VALUE(Kind, Type) TQ_SDK_WRITE(setValue, Kind, Type)

    virtual AttrType type() const = 0;
    virtual AttrType arrayType() const = 0;
    virtual DataType bufferType() const = 0;
    virtual bool acceptsType(String typeName) const = 0;
    virtual bool acceptsNode(INode* node) const = 0;
    virtual StringVector accepted() const = 0;
    virtual bool setAccepted(StringVector typeNames) = 0;
    virtual String label(String lang) const = 0;
    virtual bool setLabel(String text, String lang) = 0;
    virtual String help(String lang) const = 0;
    virtual bool setHelp(String text, String lang) = 0;
    virtual unsigned long long precision() const = 0;
    virtual bool setPrecision(unsigned long long precision) = 0;
    virtual double step() const = 0;
    virtual bool setStep(double step) = 0;
    virtual bool realtime() const = 0;
    virtual bool setRealtime(bool realtime) = 0;
    virtual String units() const = 0;
    virtual bool setUnits(String units) = 0;

    // Enum items, lent; an empty label means the value's text.
    virtual bool isEnum() const = 0;
    virtual unsigned long long enumItemCount() const = 0;
    virtual IEnumItem* enumItem(unsigned long long index) const = 0;
    virtual IEnumItem* findEnumItemInt(long long value) const = 0;
    virtual IEnumItem* findEnumItemReal(double value) const = 0;
    virtual IEnumItem* findEnumItemString(String value) const = 0;
    virtual IEnumItem* addEnumItemInt(long long value, String label, String help, String lang) = 0;
    virtual IEnumItem* addEnumItemReal(double value, String label, String help, String lang) = 0;
    virtual IEnumItem* addEnumItemString(String value, String label, String help, String lang) = 0;

    TQ_SDK_VALUE_KINDS(TQ_SDK_VALUE)
    TQ_SDK_VALUE_KINDS(TQ_SDK_HARD_MIN)
    TQ_SDK_VALUE_KINDS(TQ_SDK_HARD_MAX)
    TQ_SDK_VALUE_KINDS(TQ_SDK_SOFT_MIN)
    TQ_SDK_VALUE_KINDS(TQ_SDK_SOFT_MAX)
    TQ_SDK_VALUE_KINDS(TQ_SDK_SET_VALUE)
    TQ_SDK_VALUE_KINDS(TQ_SDK_SET_HARD_MIN)
    TQ_SDK_VALUE_KINDS(TQ_SDK_SET_HARD_MAX)
    TQ_SDK_VALUE_KINDS(TQ_SDK_SET_SOFT_MIN)
    TQ_SDK_VALUE_KINDS(TQ_SDK_SET_SOFT_MAX)

#undef TQ_SDK_VALUE
#undef TQ_SDK_SET_VALUE
};

#undef TQ_SDK_GET
#undef TQ_SDK_SET
#undef TQ_SDK_READ
#undef TQ_SDK_WRITE
#undef TQ_SDK_DEFAULT_VAL
#undef TQ_SDK_HARD_MIN
#undef TQ_SDK_HARD_MAX
#undef TQ_SDK_SOFT_MIN
#undef TQ_SDK_SOFT_MAX
#undef TQ_SDK_SET_DEFAULT_VAL
#undef TQ_SDK_SET_HARD_MIN
#undef TQ_SDK_SET_HARD_MAX
#undef TQ_SDK_SET_SOFT_MIN
#undef TQ_SDK_SET_SOFT_MAX

} // namespace tq::quelt_sdk::interfaces
