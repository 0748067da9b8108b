#pragma once

// The two records node data is built from: one per declared input (bound by
// name, with the value Prep snapshots) and one per declared output (bound by
// name; Eval recognises the requested output by its pointer). Node libraries
// built apart lay their node data out of these records, so the field order
// and types are a binary interface: never reorder or resize them.
//
// Each value type of an input record goes with exactly one attribute type
// (double with Real, Vec2d with Vec2, String with String, ...), the one the
// record's binding insists on and whose typed getter reads the input.

#include "core/text/tq_string.h"
#include "quelt_sdk/interfaces/attr.h"
#include "quelt_sdk/interfaces/attrtype.h"
#include "quelt_sdk/interfaces/fwd.h"
#include "quelt_sdk/interfaces/value_kinds.h"

namespace tq::quelt_sdk {

// The attribute type a record of value type T binds to, and the getter that
// reads it. Only the value types of the attribute kinds have one.
template <class T>
struct RecordValue;

#define TQ_SDK_RECORD_VALUE(Kind, Type)                                                              \
    template <>                                                                                        \
    struct RecordValue<Type> {                                                                         \
        static constexpr AttrType type = AttrType::Kind;                                               \
        static bool read(interfaces::IInput const& input, Type& out, bool eval, EvalCtx* ctx)          \
        {                                                                                              \
            return input.get##Kind(out, eval, ctx);                                                    \
        }                                                                                              \
    };
TQ_SDK_VALUE_KINDS(TQ_SDK_RECORD_VALUE)
#undef TQ_SDK_RECORD_VALUE

// One declared input of a node, bound by name, and a snapshot of its value.
template <class T>
struct InputInfo {
    static constexpr AttrType kType = RecordValue<T>::type;

    String name;                         // the declared name, never changed
    interfaces::IInput* input = nullptr; // the node's input of that name; not owned
    T value{};                           // the snapshot taken at Prep
    bool constant = true;                // use `value` instead of evaluating `input`
    bool isUvCoord = false;              // the input is "uvCoord", never constant

    InputInfo() = default;
    explicit InputInfo(String declared) : name(declared) {}

    // Unbound, empty, neither constant nor a texture coordinate.
    void reset()
    {
        input = nullptr;
        value = T{};
        constant = false;
        isUvCoord = false;
    }
};

// One declared output of a node and the output it is bound to; the node owns
// the output, the record only points at it.
struct OutputInfo {
    String name;                           // the declared name
    interfaces::IOutput* output = nullptr; // the node's output of that name; not owned

    OutputInfo() = default;
    explicit OutputInfo(String declared, interfaces::IOutput* bound = nullptr) : name(declared), output(bound) {}
};

} // namespace tq::quelt_sdk
