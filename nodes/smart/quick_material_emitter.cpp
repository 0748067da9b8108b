// The emitter network: one emitter material in the quick colour, with the
// quick energy in the quick unit. The two nodes share the unit names and
// their meaning, so nothing is converted.

#include "nodes/smart/quick_material_frame.h"
#include "nodes/smart/smart_frame.h"

namespace tq::nodes {

void buildEmitter(QuickFrame& frame)
{
    quelt_sdk::Input unit = frame.quick[String("emitterUnit")];
    quelt_sdk::Input energy = frame.quick[String("emitterEnergy")];
    quelt_sdk::Node emitter = frame.rootNode("", "emitter");
    // After the copy: the stored colour replaces the evaluated one, the
    // connection stays.
    mirror(emitter[String("color")], frame.color);
    // The unit is a setting: its stored text decides, never a connection.
    quelt_sdk::Input emitterUnit = emitter[String("unit")];
    emitterUnit.set(unit);
    emitterUnit.disconnect();
    mirror(emitter[String("energy")], energy);
}

} // namespace tq::nodes
