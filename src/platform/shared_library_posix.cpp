/*
 * Opens shared libraries through dlopen and looks their symbols up through dlsym.
 */
#include "platform/shared_library.h"

#include <dlfcn.h>

namespace brivel::platform {

Result<void*> open_shared_library(const char* name) {
    // RTLD_NOW binds every symbol while opening, so an unresolved one fails here; RTLD_LOCAL keeps
    // them from libraries opened later.
    void* library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (!library) return Error{dlerror()};
    return library;
}

void* shared_library_symbol(void* library, const char* name) {
    return dlsym(library, name);
}

}  // namespace brivel::platform
