#pragma once

// What the USD import sees of the USD layer: one include for the tokens,
// paths, values, value types, diagnostics, layers, asset resolution and
// layer stacks of usd/sdk/.

#include "usd/sdk/ar/ar_package_utils.h"
#include "usd/sdk/ar/ar_resolver.h"
#include "usd/sdk/gf/gf_camera.h"
#include "usd/sdk/gf/gf_half.h"
#include "usd/sdk/gf/gf_matrix.h"
#include "usd/sdk/gf/gf_quat.h"
#include "usd/sdk/gf/gf_vec.h"
#include "usd/sdk/pcp/pcp_layer_stack.h"
#include "usd/sdk/sdf/sdf_identifier.h"
#include "usd/sdk/sdf/sdf_layer.h"
#include "usd/sdk/sdf/sdf_list_op.h"
#include "usd/sdk/sdf/sdf_path.h"
#include "usd/sdk/sdf/sdf_types.h"
#include "usd/sdk/formats/usda/sdf_usda_file_format.h"
#include "usd/sdk/sdf/sdf_value_type_name.h"
#include "usd/sdk/tf/tf_diagnostic.h"
#include "usd/sdk/tf/tf_token.h"
#include "usd/sdk/usd/usd_time_code.h"
#include "usd/sdk/vt/vt_array.h"
#include "usd/sdk/vt/vt_dictionary.h"
#include "usd/sdk/vt/vt_value.h"
