#pragma once

// The sixteen kinds of attribute value, in the one order every typed family of
// operations follows (getBool .. getBuffer, setDefaultValBool ..
// setDefaultValBuffer, evalBool .. evalBuffer and the rest). Interfaces,
// handles and test doubles all expand these lists instead of spelling the
// families out, so a family can never lose or reorder a member.
//
// X(Kind, Type): Kind completes the operation name, Type is the value type
// (taken by reference by the getters, by value by the setters).

#include "core/containers/tq_bufref.h"
#include "core/math/tq_math.h"
#include "core/text/tq_string.h"
#include "quelt_sdk/interfaces/fwd.h"

// Bool .. Mat4: the kinds held in the value itself.
#define TQ_SDK_PLAIN_VALUE_KINDS(X)        \
    X(Bool, bool)                          \
    X(Int, long long)                      \
    X(UInt, unsigned long long)            \
    X(Real, double)                        \
    X(Vec2, ::tq::math::Vec2d)             \
    X(Vec3, ::tq::math::Vec3d)             \
    X(Vec4, ::tq::math::Vec4d)             \
    X(Pos2, ::tq::math::Pos2d)             \
    X(Pos3, ::tq::math::Pos3d)             \
    X(Quat, ::tq::math::Quatd)             \
    X(Rgba, ::tq::math::Rgbad)             \
    X(Mat3, ::tq::math::Mat3d)             \
    X(Mat4, ::tq::math::Mat4d)

#define TQ_SDK_STRING_VALUE_KIND(X) X(String, ::tq::String)
#define TQ_SDK_NODE_VALUE_KIND(X) X(Node, ::tq::quelt_sdk::interfaces::INode*)
#define TQ_SDK_BUFFER_VALUE_KIND(X) X(Buffer, ::tq::BufRef)

// All sixteen, Bool first and Buffer last.
#define TQ_SDK_VALUE_KINDS(X)    \
    TQ_SDK_PLAIN_VALUE_KINDS(X)  \
    TQ_SDK_STRING_VALUE_KIND(X)  \
    TQ_SDK_NODE_VALUE_KIND(X)    \
    TQ_SDK_BUFFER_VALUE_KIND(X)
