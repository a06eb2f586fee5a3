// SPDX-License-Identifier: Apache-2.0
// The exports of the filter module libpexolt.so, for hosts that link it
// (declared for C and C++ in host/pexolt/pexolt.h).
#pragma once

#include "host/pexolt/pexolt.h"
#include "host/records.h"
#include "host/result_codes.h"
