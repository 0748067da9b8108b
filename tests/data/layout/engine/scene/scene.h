// A scene header that includes another of its own folder.
#include "engine/scene/parts.h"
