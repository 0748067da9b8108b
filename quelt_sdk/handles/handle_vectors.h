#pragma once

// The seven handle vectors: growable, counted arrays of SDK handles, through
// which lists of inputs, outputs, nodes, layout items, enum items, paths and
// icons reach hosts and come back.
//
// A handle vector is itself a handle: copies share one storage object, so a
// change made through one copy is seen through all; dup() makes an
// independent vector. Every slot of the storage array holds a constructed
// handle and therefore exactly one reference to what it refers to: storing
// adds a reference, vacating a slot releases it at once. Spare slots hold
// default handles, which for Svg means a blank icon object of their own.
// A vector emptied by reset() is an empty vector with storage of its own from
// its next use.

#include "core/tq_export.h"
#include "core/containers/tq_refcounted.h"
#include "core/containers/tq_vector.h"
#include "quelt_sdk/handles/enumitem.h"
#include "quelt_sdk/handles/quelt_scene_input.h"
#include "quelt_sdk/handles/quelt_scene_layout.h"
#include "quelt_sdk/handles/quelt_scene_node.h"
#include "quelt_sdk/handles/quelt_scene_output.h"
#include "quelt_sdk/handles/quelt_scene_path.h"
#include "quelt_sdk/handles/svg.h"

#include <cstdint>
#include <initializer_list>

namespace tq::quelt_sdk {

// The pattern of the seven classes. Derived is the class itself, so that
// operator<< and dup() give back the class and not this template. There is no
// move, which would leave a vector without storage.
template <class Derived, class Elem>
class TQ_API HandleVector : public RefersTo<RefCounted> {
public:
    using value_type = Elem;
    using Storage = ds::impl::Vector<Elem>;

    HandleVector() : RefersTo(new Storage()) {}
    HandleVector(std::initializer_list<Elem> values) : RefersTo(new Storage(values)) {}
    HandleVector(uint64_t count, Elem const& value) : RefersTo(new Storage(count, true, value)) {}
    HandleVector(HandleVector const&) noexcept = default;
    HandleVector& operator=(HandleVector const&) noexcept = default;
    ~HandleVector() override = default;

    uint64_t size() const noexcept { return storage().size(); }
    bool empty() const noexcept { return storage().empty(); }
    uint64_t capacity() const noexcept { return storage().capacity(); }

    // Copies of elements; indices are not checked.
    Elem operator[](uint64_t index) { return storage()[index]; }
    Elem operator[](uint64_t index) const { return storage()[index]; }
    Elem front() { return storage().front(); }
    Elem front() const { return storage().front(); }
    Elem back() { return storage().back(); }
    Elem back() const { return storage().back(); }

    // The slots themselves: valid until the storage reallocates.
    Elem* data() noexcept { return storage().data(); }
    Elem const* data() const noexcept { return storage().data(); }
    Elem const* cdata() noexcept { return storage().cdata(); }
    Elem* begin() noexcept { return storage().begin(); }
    Elem const* begin() const noexcept { return storage().begin(); }
    Elem* end() noexcept { return storage().end(); }
    Elem const* end() const noexcept { return storage().end(); }

    // By identity of the referred object; all bits set when absent.
    uint64_t find(Elem const& value) const { return storage().find(value); }
    bool contains(Elem const& value) const { return storage().contains(value); }

    void clear() noexcept { storage().clear(); }
    void reserve(uint64_t count) { storage().reserve(count); }
    void resize(uint64_t count, Elem const& value) { storage().resize(count, true, value); }
    void push_back(Elem const& value) { storage().push_back(value); }
    Derived& operator<<(Elem const& value)
    {
        storage().push_back(value);
        return static_cast<Derived&>(*this);
    }
    void pop_back() { storage().pop_back(); }
    void insert(uint64_t index, Elem const& value) { storage().insert(index, value); }
    // The returned handle carries the reference the vector held.
    Elem extract(uint64_t index) { return storage().extract(index); }
    bool erase_at(uint64_t index) { return storage().erase_at(index); }

    // Removes every element equal to value, keeping the others in order. Each
    // removal is an extract, so an SvgVector gets a fresh blank icon for
    // every slot it vacates.
    uint64_t erase(Elem const& value)
    {
        Elem const probe(value); // value may be one of the elements that go
        uint64_t removed = 0;
        for (uint64_t i = storage().find(probe); i != ~uint64_t(0); i = storage().find(probe)) {
            storage().extract(i);
            ++removed;
        }
        return removed;
    }

    // A new vector of exactly size() slots with the same handles in order.
    Derived dup() const
    {
        Derived copy;
        Storage& to = copy.storage();
        to.reserve(size());
        for (Elem const& e : storage())
            to.push_back(e);
        return copy;
    }

private:
    // A vector emptied through the base's reset() takes new, empty storage at
    // its next use, so it goes on as a new vector instead of reaching through
    // null. (Only a vector object the caller may change can have been reset.)
    Storage& storage() const noexcept
    {
        if (this->m_ptr == nullptr)
            const_cast<HandleVector*>(this)->RefersTo::reset(new Storage());
        return *this->template impl<Storage>();
    }
};

} // namespace tq::quelt_sdk

// Declares one handle vector class, its storage name (Class##Impl::Vector) and
// the instantiations compiled once in the library.
#define TQ_SDK_DECLARE_HANDLE_VECTOR(Class, Elem)                                          \
    namespace tq::quelt_sdk {                                                              \
    class TQ_API Class : public HandleVector<Class, Elem> {                                \
    public:                                                                                \
        using HandleVector::HandleVector;                                                  \
        Class() = default;                                                                 \
        Class(Class const&) noexcept = default;                                            \
        Class& operator=(Class const&) noexcept = default;                                 \
        ~Class() override;                                                                 \
    };                                                                                     \
    namespace Class##Impl {                                                                \
    using Vector = ::tq::ds::impl::Vector<Elem>;                                           \
    }                                                                                      \
    }                                                                                      \
    extern template class ::tq::ds::Vector<::tq::quelt_sdk::Elem>;                         \
    extern template class ::tq::ds::impl::Vector<::tq::quelt_sdk::Elem>;                   \
    extern template class ::tq::quelt_sdk::HandleVector<::tq::quelt_sdk::Class, ::tq::quelt_sdk::Elem>;

// X(Class, Elem) for the seven members of the family.
#define TQ_SDK_HANDLE_VECTORS(X)  \
    X(InputVector, Input)         \
    X(OutputVector, Output)       \
    X(NodeVector, Node)           \
    X(LayoutVector, Layout)       \
    X(EnumItemVector, EnumItem)   \
    X(PathVector, Path)           \
    X(SvgVector, Svg)

TQ_SDK_HANDLE_VECTORS(TQ_SDK_DECLARE_HANDLE_VECTOR)
