/*
 * Turns a mask of modify bits into named booleans and answers which of them are raised. Two
 * constant tables of member pointers drive this: one ties a bit to the member it raises, the other
 * lists the members so that setting and querying are plain loops. The debug switches are
 * independent of both and hold their first reading for the life of the process.
 */
#include "engine/base/update_flags.h"

#include "core/system/tq_os.h"
#include "core/text/tq_string.h"

namespace tq::quelt {

namespace {

// A mask of 0x402, for example, matches two rows and raises camera and materials.
struct BitMember {
    quelt_sdk::interfaces::ModifyFlags bit;
    bool UpdateFlags::*member;
};

// Bits 0x1 and 0x1000 raise nothing.
constexpr BitMember bitTable[] = {
    {0x400, &UpdateFlags::camera},       {0x800, &UpdateFlags::cameraXform},
    {0x2, &UpdateFlags::materials},      {0x8, &UpdateFlags::environment},
    {0x20, &UpdateFlags::groundPlane},   {0x4, &UpdateFlags::materialAssignment},
    {0x40, &UpdateFlags::geometry},      {0x8000, &UpdateFlags::lights},
    {0x10000, &UpdateFlags::liveLights}, {0x10, &UpdateFlags::sun},
    {0x20000, &UpdateFlags::extraPasses}, {0x200, &UpdateFlags::references},
    {0x80, &UpdateFlags::xforms},        {0x100, &UpdateFlags::visibility},
    {0x2000, &UpdateFlags::generators},  {0x4000, &UpdateFlags::modifiers},
};

// Every member, in declaration order.
constexpr bool UpdateFlags::*allMembers[] = {
    &UpdateFlags::camera,      &UpdateFlags::cameraXform, &UpdateFlags::materials,   &UpdateFlags::environment,
    &UpdateFlags::groundPlane, &UpdateFlags::materialAssignment, &UpdateFlags::geometry, &UpdateFlags::lights,
    &UpdateFlags::liveLights,  &UpdateFlags::sun,         &UpdateFlags::extraPasses, &UpdateFlags::references,
    &UpdateFlags::xforms,      &UpdateFlags::visibility,  &UpdateFlags::generators,  &UpdateFlags::modifiers,
};
// Members are one-byte bools, so the struct's size equals their count; a member added there but
// not listed here stops the build.
static_assert(sizeof(allMembers) / sizeof(allMembers[0]) == sizeof(UpdateFlags));

bool switchOn(char const* name)
{
    return os::getEnv(String(name)) == "1";
}

} // namespace

void UpdateFlags::applyModifyFlags(quelt_sdk::interfaces::ModifyFlags flags) noexcept
{
    for (BitMember const& row : bitTable) {
        if ((flags & row.bit) != 0)
            this->*row.member = true;
    }
}

void UpdateFlags::setAll() noexcept
{
    for (bool UpdateFlags::*m : allMembers)
        this->*m = true;
}

bool UpdateFlags::onlySet(bool UpdateFlags::*member) const noexcept
{
    // Tested first, so a struct with nothing raised gives false.
    if (!(this->*member))
        return false;
    for (bool UpdateFlags::*m : allMembers)
        if (m != member && this->*m)
            return false;
    return true;
}

bool UpdateFlags::anyBesidesCamera() const noexcept
{
    // False both for a pure camera change and when nothing is raised.
    for (bool UpdateFlags::*m : allMembers)
        if (m != &UpdateFlags::camera && m != &UpdateFlags::cameraXform && this->*m)
            return true;
    return false;
}

// Function-local statics give the thread-safe one-time reading.
bool drawNormals()
{
    static bool const on = switchOn("QUELT_DRAW_NORMALS");
    return on;
}

bool drawTangentFrames()
{
    static bool const on = switchOn("QUELT_DRAW_TANGENT_FRAMES");
    return on;
}

bool drawNormalsOrTangentFrames()
{
    // The second variable is not read here while the first switch is on.
    return drawNormals() || drawTangentFrames();
}

} // namespace tq::quelt
