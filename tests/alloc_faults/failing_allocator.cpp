// The entry point of `kestrin_alloc_faults`, a test-only build of the executable in
// which one chosen allocation fails, so that every path that meets an exhausted heap
// can be driven on purpose, one allocation at a time.
//
//   KESTRIN_FAIL_ALLOCATION=N   the Nth allocation after start-up fails (1 is the first)
//   KESTRIN_FAIL_PERSISTS=1     ... and so does every allocation after it
//   KESTRIN_COUNT_ALLOCATIONS=1 standard error ends with "allocations: K" at exit
//
// Allocations are counted through every form of operator new, SQLite's allocator and
// ICU's. Counting starts when main is entered, so the static initialisers of the
// libraries (which no script can reach) always get their memory.
#include <sqlite3.h>
#include <unicode/uclean.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "main/process.h"

namespace {

std::atomic<bool> armed{false};
std::atomic<unsigned long> count{0};
unsigned long fail_at = 0;  // 0: nothing fails
bool persists = false;

}  // namespace

// Called at each failing allocation: a place for a debugger's breakpoint
// (`break kestrin_allocation_fails`) to show who asked.
extern "C" [[gnu::noinline]] void kestrin_allocation_fails() { asm volatile(""); }

namespace {

// True when the allocation being made now is to fail.
bool should_fail() {
    if (!armed.load(std::memory_order_relaxed)) return false;
    unsigned long n = count.fetch_add(1, std::memory_order_relaxed) + 1;
    bool fails = fail_at != 0 && (n == fail_at || (persists && n > fail_at));
    if (fails) kestrin_allocation_fails();
    return fails;
}

void* checked(size_t size, size_t align) {
    if (size == 0) size = 1;
    if (should_fail()) return nullptr;
    if (align <= alignof(std::max_align_t)) return std::malloc(size);
    return std::aligned_alloc(align, (size + align - 1) / align * align);
}

void* new_or_throw(size_t size, size_t align) {
    void* p = checked(size, align);
    if (!p) throw std::bad_alloc();
    return p;
}

// SQLite's allocator: its own size header in front of every block, as its
// xSize needs it.
void* sqlite_malloc(int size) {
    if (should_fail()) return nullptr;
    auto* p = static_cast<sqlite3_int64*>(std::malloc(sizeof(sqlite3_int64) + static_cast<size_t>(size)));
    if (!p) return nullptr;
    *p = size;
    return p + 1;
}
void sqlite_free(void* p) {
    if (p) std::free(static_cast<sqlite3_int64*>(p) - 1);
}
void* sqlite_realloc(void* p, int size) {
    if (!p) return sqlite_malloc(size);
    if (should_fail()) return nullptr;
    auto* q = static_cast<sqlite3_int64*>(
        std::realloc(static_cast<sqlite3_int64*>(p) - 1, sizeof(sqlite3_int64) + static_cast<size_t>(size)));
    if (!q) return nullptr;
    *q = size;
    return q + 1;
}
int sqlite_size(void* p) { return static_cast<int>(static_cast<sqlite3_int64*>(p)[-1]); }
int sqlite_roundup(int size) { return (size + 7) & ~7; }
int sqlite_init(void*) { return SQLITE_OK; }
void sqlite_shutdown(void*) {}

const void* U_CALLCONV icu_malloc(const void*, size_t size) { return should_fail() ? nullptr : std::malloc(size); }
void* U_CALLCONV icu_realloc(const void*, void* p, size_t size) {
    return should_fail() ? nullptr : std::realloc(p, size);
}
void U_CALLCONV icu_free(const void*, void* p) { std::free(p); }

void report_count() {
    char line[64];
    int n = std::snprintf(line, sizeof line, "allocations: %lu\n", count.load());
    if (n > 0) (void)!::write(2, line, static_cast<size_t>(n));
}

void install_library_allocators() {
    static const sqlite3_mem_methods methods = {sqlite_malloc, sqlite_free, sqlite_realloc, sqlite_size,
                                                sqlite_roundup, sqlite_init, sqlite_shutdown, nullptr};
    sqlite3_config(SQLITE_CONFIG_MALLOC, &methods);
    UErrorCode status = U_ZERO_ERROR;
    u_setMemoryFunctions(nullptr, reinterpret_cast<UMemAllocFn*>(icu_malloc), icu_realloc, icu_free, &status);
}

}  // namespace

void* operator new(size_t size) { return new_or_throw(size, 0); }
void* operator new[](size_t size) { return new_or_throw(size, 0); }
void* operator new(size_t size, std::align_val_t align) { return new_or_throw(size, static_cast<size_t>(align)); }
void* operator new[](size_t size, std::align_val_t align) { return new_or_throw(size, static_cast<size_t>(align)); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return checked(size, 0); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return checked(size, 0); }
void* operator new(size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    return checked(size, static_cast<size_t>(align));
}
void* operator new[](size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    return checked(size, static_cast<size_t>(align));
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { std::free(p); }

int main(int argc, char** argv) {
    if (const char* at = std::getenv("KESTRIN_FAIL_ALLOCATION")) fail_at = std::strtoul(at, nullptr, 10);
    persists = std::getenv("KESTRIN_FAIL_PERSISTS") != nullptr;
    if (std::getenv("KESTRIN_COUNT_ALLOCATIONS")) std::atexit(report_count);
    install_library_allocators();
    armed = true;
    return kestrin::run_process(argc, argv);
}
