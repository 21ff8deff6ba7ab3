#include "platform/shared_library.h"

#include <dlfcn.h>

#include <cstring>
#include <new>

namespace kestrin {

namespace {

// What the dynamic loader says when the address space or the heap ran out while it
// mapped a library or kept its records.
bool failed_for_memory(const char* error) {
    if (!error) return false;
    for (const char* phrase : {"failed to map segment", "out of memory"}) {
        if (std::strstr(error, phrase)) return true;
    }
    return false;
}

}  // namespace

bool SharedLibrary::open(std::initializer_list<const char*> names) {
    for (const char* name : names) {
        handle_ = dlopen(name, RTLD_NOW | RTLD_LOCAL);
        if (handle_) return true;
        if (failed_for_memory(dlerror())) throw std::bad_alloc();
    }
    return false;
}

void* SharedLibrary::symbol(const char* name) const { return handle_ ? dlsym(handle_, name) : nullptr; }

}  // namespace kestrin
