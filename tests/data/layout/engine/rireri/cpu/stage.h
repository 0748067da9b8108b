// A family in a nested folder that breaks the rule.
#include "engine/base/view.h"
#include "engine/scene/scene.h"
