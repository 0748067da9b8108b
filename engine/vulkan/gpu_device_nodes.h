#pragma once

// Whether the machine shows any device through which a GPU driver could
// reach a discrete GPU.
//
// Creating a Vulkan instance loads every installed driver. A processor
// driver maps its code generator into the process for good (the one
// installed here is linked against a library the dynamic loader may never
// unload: about 50 MB resident and a tenth of a second at the first render),
// only to report a device the path tracer never takes. Every GPU driver
// reaches its hardware through a device node of the kernel, so with none
// of them present no instance needs to be made to know the answer.

namespace tq::quelt::vulkan {

// On Linux: whether devRoot (normally "/dev") holds a direct-rendering node
// (dri/renderD*, dri/card*), a node of the proprietary NVIDIA driver
// (nvidia0, nvidia1, ...) or the paravirtual GPU node of a Windows host
// (dxg). Elsewhere always true: the drivers are asked.
bool MayReachGpuHardware(char const* devRoot = "/dev");

} // namespace tq::quelt::vulkan
