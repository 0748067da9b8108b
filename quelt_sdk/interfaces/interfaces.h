#pragma once

// Every interface behind the SDK's node-model handles, in namespace
// tq::quelt_sdk::interfaces. Implementations derive from exactly one of the
// counted interfaces, so a handle's interface pointer is the whole object.

#include "quelt_sdk/interfaces/attrtype.h"
#include "quelt_sdk/interfaces/evalctx.h"
#include "quelt_sdk/interfaces/attr.h"
#include "quelt_sdk/interfaces/enumitem.h"
#include "quelt_sdk/interfaces/fwd.h"
#include "quelt_sdk/interfaces/iterators.h"
#include "quelt_sdk/interfaces/layout.h"
#include "quelt_sdk/interfaces/libinfo.h"
#include "quelt_sdk/interfaces/node.h"
#include "quelt_sdk/interfaces/path.h"
#include "quelt_sdk/interfaces/pbrtextureset.h"
#include "quelt_sdk/interfaces/scene.h"
#include "quelt_sdk/interfaces/svg.h"
