// The base layer's names as the shell uses them, unqualified.
#pragma once
#include "base/fault.h"
#include "base/json.h"
#include "base/result.h"

namespace shell {

using base::Error;
using base::fault;
using base::Json;
using base::OrderedJson;
using base::Result;
using base::success;

}  // namespace shell
