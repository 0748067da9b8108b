// The 3D texture state's own operations: projection and space by name.

#include "quelt_sdk/model/texture3d.h"

#include "quelt_sdk/interfaces/attr.h"

namespace tq::quelt_sdk {

void Texture3D::setProjection(String name)
{
    static char const* const kinds[] = {"cubic", "planar", "spherical", "cylindrical", "screen", "screenFit"};
    projectionKind = 0;
    for (std::uint32_t i = 0; i < 6; ++i) {
        if (name.compareNoCase(String(kinds[i])) == 0) {
            projectionKind = i + 1;
            return;
        }
    }
}

void Texture3D::setSpace(String name)
{
    if (name.compareNoCase(String("object")) == 0)
        spaceKind = 0;
    else if (name.compareNoCase(String("world")) == 0)
        spaceKind = 2;
    else
        spaceKind = 1;
}

namespace {

// The snapshot when constant; else the input's text read with evaluation,
// falling back to the snapshot.
String effectiveText(InputInfo<String> const& record)
{
    if (record.constant || !record.input)
        return record.value;
    String text;
    return record.input->getString(text, true, nullptr) ? text : record.value;
}

} // namespace

void Texture3D::prep()
{
    setSpace(effectiveText(space));
    setProjection(effectiveText(projection));
}

} // namespace tq::quelt_sdk
