// A family that keeps the rule.
#include "engine/base/view.h"
