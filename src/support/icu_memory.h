// ICU reports an allocation that failed through its status code or a null result.
// Such a failure ends the run like any other exhausted heap (std::bad_alloc) instead
// of passing for a result: a text left unmapped, a character class left empty.
#pragma once

#include <unicode/utypes.h>

#include <new>

namespace kestrin {

inline void require_icu_memory(UErrorCode status) {
    if (status == U_MEMORY_ALLOCATION_ERROR) throw std::bad_alloc();
}

template <class T>
T* require_icu_object(T* made) {
    if (!made) throw std::bad_alloc();
    return made;
}

}  // namespace kestrin
