// Libraries that only some scripts need (the HTTP client's, the window's) are loaded
// when a script first uses them, so that starting the executable never pays for them.
#pragma once

#include <cstddef>
#include <initializer_list>

namespace kestrin {

class SharedLibrary {
public:
    SharedLibrary() = default;
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;
    // The library stays loaded until the process ends: its code may still be running
    // in threads or handlers it started.

    // Loads the first of `names` (sonames such as "libcurl.so.4") that the dynamic
    // loader finds; false when none loads. A load that fails for lack of memory throws
    // std::bad_alloc, as any failed allocation does: it must not pass for a library
    // that is missing, since it may load once memory has been freed.
    bool open(std::initializer_list<const char*> names);

    // Looks up each function; false (and nothing changed) when one is missing.
    template <class... Fns>
    bool bind(std::initializer_list<const char*> symbols, Fns*&... functions) const {
        void* found[sizeof...(Fns)];
        std::size_t i = 0;
        for (const char* name : symbols) {
            if (i == sizeof...(Fns) || !(found[i++] = symbol(name))) return false;
        }
        if (i != sizeof...(Fns)) return false;
        i = 0;
        ((functions = reinterpret_cast<Fns*>(found[i++])), ...);
        return true;
    }

private:
    void* symbol(const char* name) const;
    void* handle_ = nullptr;
};

}  // namespace kestrin
