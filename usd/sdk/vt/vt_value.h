#pragma once

// A value of any USD type. The held object is immutable and shared between
// copies; assigning or casting replaces it. Get<T> on a value that holds
// something else posts an error and gives a default T.

#include "usd/sdk/tf/tf_diagnostic.h"
#include "usd/sdk/vt/vt_array.h"

#include <cstddef>
#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>

namespace tq::usd {

// How deep values may nest (a dictionary in a value in a dictionary ...);
// readers refuse deeper input.
inline constexpr std::size_t kVtMaxValueNesting = 64;

class VtValue {
public:
    VtValue() noexcept = default;
    template <class T, class D = std::decay_t<T>, class = std::enable_if_t<!std::is_same_v<D, VtValue> && !std::is_same_v<D, char const*>
                                                       && !std::is_same_v<D, char*>>>
    VtValue(T&& value) : held_(std::make_shared<Held<D> const>(std::forward<T>(value)))
    {
    }
    // A C string is held as a std::string.
    VtValue(char const* text) : VtValue(std::string(text ? text : "")) {}

    bool IsEmpty() const noexcept { return held_ == nullptr; }
    // typeid(void) when empty.
    std::type_info const& GetType() const noexcept { return held_ ? held_->type() : typeid(void); }
    template <class T>
    bool IsHolding() const noexcept
    {
        return held_ && held_->type() == typeid(T);
    }
    bool IsArrayValued() const noexcept { return held_ && held_->arraySize() != kNotArray; }
    std::size_t GetArraySize() const noexcept { return IsArrayValued() ? held_->arraySize() : 0; }

    template <class T>
    T const& UncheckedGet() const noexcept
    {
        return static_cast<Held<T> const&>(*held_).value;
    }
    template <class T>
    T const& Get() const
    {
        if (IsHolding<T>())
            return UncheckedGet<T>();
        reportWrongType(typeid(T));
        static T const fallback{};
        return fallback;
    }
    template <class T>
    T GetWithDefault(T const& fallback = T()) const
    {
        return IsHolding<T>() ? UncheckedGet<T>() : fallback;
    }

    // Casting: a value converts to its own type, and between the arithmetic
    // types (bool, the integers, half, float, double) when the number fits the
    // target: integers must lie in range after truncation toward zero, finite
    // reals within the target's range (infinities and NaN stay what they are
    // between the real types and never become integers). Nothing casts from or
    // to text. CanCast answers for the held type; a cast whose number does not
    // fit gives the empty value.
    template <class T>
    bool CanCast() const noexcept
    {
        return canCast(GetType(), typeid(T));
    }
    template <class T>
    VtValue& Cast()
    {
        *this = castTo(*this, typeid(T));
        return *this;
    }
    template <class T>
    static VtValue Cast(VtValue const& value)
    {
        return castTo(value, typeid(T));
    }

    friend bool operator==(VtValue const& a, VtValue const& b)
    {
        if (a.held_ == b.held_)
            return true;
        return a.held_ && b.held_ && a.held_->equals(*b.held_);
    }
    friend bool operator!=(VtValue const& a, VtValue const& b) { return !(a == b); }

    void Swap(VtValue& other) noexcept { held_.swap(other.held_); }

    // Internal: the type-erased holder.
    static constexpr std::size_t kNotArray = static_cast<std::size_t>(-1);
    struct Holder {
        virtual ~Holder() = default;
        virtual std::type_info const& type() const noexcept = 0;
        virtual bool equals(Holder const& other) const = 0;
        virtual std::size_t arraySize() const noexcept = 0;
    };
    template <class T>
    struct Held final : Holder {
        template <class U>
        explicit Held(U&& v) : value(std::forward<U>(v))
        {
        }
        std::type_info const& type() const noexcept override { return typeid(T); }
        bool equals(Holder const& other) const override
        {
            return other.type() == typeid(T) && static_cast<Held const&>(other).value == value;
        }
        std::size_t arraySize() const noexcept override
        {
            if constexpr (IsArray<T>::value)
                return value.size();
            else
                return kNotArray;
        }
        T value;
    };

private:
    template <class T>
    struct IsArray : std::false_type {};
    template <class T>
    struct IsArray<VtArray<T>> : std::true_type {};

    static bool canCast(std::type_info const& from, std::type_info const& to) noexcept;
    static VtValue castTo(VtValue const& value, std::type_info const& to);
    void reportWrongType(std::type_info const& wanted) const;

    std::shared_ptr<Holder const> held_;
};

} // namespace tq::usd
