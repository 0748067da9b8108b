#pragma once

#include "core/containers/tq_bufref.h"
#include "core/containers/tq_elements.h"
#include "core/tq_export.h"
#include "core/containers/tq_refcounted.h"
#include "core/containers/tq_vector.h"

#include <cstdint>
#include <initializer_list>

namespace tq::ds {

// The pattern of every exported typed vector class (Vec3fVector, FloatVector
// ...): a handle over one counted storage object of its element type. Copies
// of a handle share the storage, so a change made through one is seen through
// all; nothing duplicates the elements. A typed vector always refers to a
// storage object: every constructor makes one, and there is no move, which
// would leave a handle without one.
//
// Derived is the class itself, so that operator<< and swap() take and give
// back the class and not this template.
template <class Derived, DataType DT>
class TQ_API TypedVector : public RefersTo<RefCounted> {
public:
    using value_type = typename ElementOf<DT>::type;
    using Storage = impl::Vector<value_type>;
    static constexpr DataType dataType = DT;

    TypedVector() : RefersTo(new Storage()) {}
    TypedVector(std::initializer_list<value_type> values) : RefersTo(new Storage(values)) {}
    TypedVector(uint64_t count, bool fill, value_type const& value)
        : RefersTo(new Storage(count, fill, value))
    {
    }
    TypedVector(TypedVector const&) noexcept = default;
    TypedVector& operator=(TypedVector const&) noexcept = default;
    ~TypedVector() override = default;

    // Exchanges the contents of the two storage objects, not the handles'
    // pointers: every handle sharing either object sees the exchange.
    void swap(Derived& other) noexcept { storage().swap(other.storage()); }

    uint64_t size() const noexcept { return storage().size(); }
    uint64_t capacity() const noexcept { return storage().capacity(); }
    bool empty() const noexcept { return storage().empty(); }

    value_type& operator[](uint64_t index) noexcept { return storage()[index]; }
    value_type const& operator[](uint64_t index) const noexcept { return storage()[index]; }
    value_type& front() noexcept { return storage().front(); }
    value_type const& front() const noexcept { return storage().front(); }
    value_type& back() noexcept { return storage().back(); }
    value_type const& back() const noexcept { return storage().back(); }

    value_type* begin() noexcept { return storage().begin(); }
    value_type const* begin() const noexcept { return storage().begin(); }
    value_type* end() noexcept { return storage().end(); }
    value_type const* end() const noexcept { return storage().end(); }
    value_type* data() noexcept { return storage().data(); }
    value_type const* data() const noexcept { return storage().data(); }
    value_type const* cdata() noexcept { return storage().cdata(); }
    value_type const* cdata() const noexcept { return storage().cdata(); }

    // A view of the elements without a copy and without a reference: valid
    // while the storage lives and is not reallocated.
    operator BufRef() const noexcept
    {
        BufRef view;
        view.ptr = const_cast<void*>(static_cast<void const*>(storage().data()));
        view.type = DT;
        view.count = storage().size();
        view.stride = sizeof(value_type);
        view.offset = 0;
        view.takeOwnership = false;
        return view;
    }

    uint64_t find(value_type const& value) const { return storage().find(value); }
    bool contains(value_type const& value) const { return storage().contains(value); }

    void clear() noexcept { storage().clear(); }
    void assign(uint64_t count, value_type const& value) { storage().assign(count, value); }
    void reserve(uint64_t count) { storage().reserve(count); }
    void resize(uint64_t count, bool fill, value_type const& value) { storage().resize(count, fill, value); }

    Derived& operator<<(value_type const& value)
    {
        storage().push_back(value);
        return static_cast<Derived&>(*this);
    }
    void push_back(value_type const& value) { storage().push_back(value); }
    void pop_back() { storage().pop_back(); }
    void insert(uint64_t index, value_type const& value) { storage().insert(index, value); }
    value_type extract(uint64_t index) { return storage().extract(index); }
    bool erase_at(uint64_t index) { return storage().erase_at(index); }
    uint64_t erase(value_type const& value) { return storage().erase(value); }

private:
    Storage& storage() const noexcept { return *this->template impl<Storage>(); }
};

} // namespace tq::ds

// Declares one typed vector class. Each is a distinct class with its own
// virtual destructor, defined in the library so its virtual table lives there.
#define TQ_DS_DECLARE_TYPED_VECTOR(Class, Type)                                          \
    namespace tq::ds {                                                                   \
    class TQ_API Class : public TypedVector<Class, ::tq::DataType::Type> {              \
    public:                                                                              \
        using TypedVector::TypedVector;                                                  \
        Class() = default;                                                               \
        Class(Class const&) noexcept = default;                                          \
        Class& operator=(Class const&) noexcept = default;                               \
        ~Class() override;                                                               \
    };                                                                                   \
    }                                                                                    \
    extern template class ::tq::ds::TypedVector<::tq::ds::Class, ::tq::DataType::Type>;

// Defines what TQ_DS_DECLARE_TYPED_VECTOR declares; in the library only.
#define TQ_DS_DEFINE_TYPED_VECTOR(Class, Type)                                          \
    template class ::tq::ds::TypedVector<::tq::ds::Class, ::tq::DataType::Type>;         \
    ::tq::ds::Class::~Class() = default;

// Compiles the storage of one element type (a row of tq_elements.h); in the
// library only, once per type.
#define TQ_DS_INSTANTIATE_STORAGE(Name, Type, Bytes) \
    template class ::tq::ds::Vector<Type>;           \
    template class ::tq::ds::impl::Vector<Type>;

// The storage of every element type is compiled once, in the library.
#define TQ_DS_EXTERN_STORAGE(Name, Type, Bytes)  \
    extern template class ::tq::ds::Vector<Type>; \
    extern template class ::tq::ds::impl::Vector<Type>;
TQ_ELEMENTS(TQ_DS_EXTERN_STORAGE)
#undef TQ_DS_EXTERN_STORAGE
