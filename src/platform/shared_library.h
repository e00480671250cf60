// A library opened at run time by its file name, and the addresses of its symbols
// (shared_library_<os>.cpp).
#pragma once
#include "platform/base_names.h"

namespace brivel::platform {

// The library's handle, or the system's reason when it cannot be opened. It stays open until the
// process ends.
Result<void*> open_shared_library(const char* name);

// The symbol's address, or null when the library has none of that name.
void* shared_library_symbol(void* library, const char* name);

}  // namespace brivel::platform
