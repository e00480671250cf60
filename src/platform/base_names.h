// The base layer's names as the program's own code (platform, app, config) uses them, unqualified.
#pragma once
#include "base/base64.h"
#include "base/fault.h"
#include "base/json.h"
#include "base/random.h"
#include "base/result.h"
#include "base/thread.h"

namespace brivel {

using base::base64_decode;
using base::base64_encode;
using base::Error;
using base::fault;
using base::install_fault_handler;
using base::join_thread;
using base::Json;
using base::OrderedJson;
using base::random_bytes;
using base::Result;
using base::spawn_thread;
using base::success;

}  // namespace brivel
