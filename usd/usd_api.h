#pragma once

// What the USD import sees of the USD layer: one include for the tokens,
// paths, values, value types, diagnostics, layers, asset resolution and
// layer stacks of usd/sdk/.

#include "usd/sdk/ar_package_utils.h"
#include "usd/sdk/ar_resolver.h"
#include "usd/sdk/gf_camera.h"
#include "usd/sdk/gf_half.h"
#include "usd/sdk/gf_matrix.h"
#include "usd/sdk/gf_quat.h"
#include "usd/sdk/gf_vec.h"
#include "usd/sdk/pcp_layer_stack.h"
#include "usd/sdk/sdf_identifier.h"
#include "usd/sdk/sdf_layer.h"
#include "usd/sdk/sdf_list_op.h"
#include "usd/sdk/sdf_path.h"
#include "usd/sdk/sdf_types.h"
#include "usd/sdk/sdf_usda_file_format.h"
#include "usd/sdk/sdf_value_type_name.h"
#include "usd/sdk/tf_diagnostic.h"
#include "usd/sdk/tf_token.h"
#include "usd/sdk/usd_time_code.h"
#include "usd/sdk/vt_array.h"
#include "usd/sdk/vt_dictionary.h"
#include "usd/sdk/vt_value.h"
