// SPDX-License-Identifier: MIT
#include "handles.h"

void talvex_register_mappings() {}
