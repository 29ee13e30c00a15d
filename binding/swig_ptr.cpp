// SPDX-License-Identifier: MIT
#include "swig_ptr.h"
