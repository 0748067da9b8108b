// An owner of the scene.
#include "engine/scene/scene.h"
