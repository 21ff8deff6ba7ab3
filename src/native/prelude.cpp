/*
 * Holds the C runtime that generated programs are built on, as one raw string returned by
 * prelude_text. It defines the tagged Val type, growable lists, dicts with string keys, and
 * objects whose fields are kept in a dict. It also defines the ks_ operations that translated
 * expressions call, display text written with an explicit stack instead of recursion, and a
 * call-depth guard. Its main sizes a stack from the memory limits and runs ks_main on a thread
 * with that stack. The prelude declares ks_main and ks_class_name but does not define them, so the
 * generated code must supply both.
 */
#include "native/prelude.h"

namespace kestrin::native {

namespace {

// Notes on the C text below:
// - Integer arithmetic wraps in two's complement (computed in unsigned long), so no
//   script can reach signed overflow; the most negative value divided by -1 is itself
//   and its remainder 0, instead of a trap.
// - A float is turned into a long only when it is in range (NaN saturates to 0).
// - Display text grows one buffer instead of re-copying the partial text per element,
//   and is written without recursion; a list or dict inside itself shows as "[...]" or
//   "{...}" instead of recursing forever, and an object's text is as long as its class
//   name needs.
// - A dict literal's keys are display texts, as for indexed writes, so {1: a, 2: b}
//   keeps both entries.
constexpr std::string_view kPrelude = R"KS(#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <math.h>
#include <stdarg.h>
#include <ctype.h>

typedef enum { T_INT, T_FLOAT, T_STR, T_BOOL, T_NIL, T_LIST, T_DICT, T_OBJ } Tag;
typedef struct Val { Tag t; long i; double d; char* s; void* p; } Val;
typedef struct { Val* items; int len; int cap; } KSList;
typedef struct { char** keys; Val* vals; int len; int cap; } KSDict;
typedef struct { int cls; KSDict* fields; } KSObj;

/* A program uses only part of its runtime, and a script may compute a value it never
   uses or set a variable it never reads. */
#if defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-value"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#endif

/* The range of long, and the first double past its top (2 to the power 63 for a
   64-bit long). */
#define KS_LONG_MAX ((long)(~0UL >> 1))
#define KS_LONG_MIN (-KS_LONG_MAX - 1)
#define KS_LONG_END ((double)(~0UL >> 1) + 1.0)

static void ks_fail(const char* msg) { fprintf(stderr, "%s\n", msg); exit(1); }
/* Every allocation of the runtime: `old` resized to n items of `size` bytes (a new
   block when `old` is NULL). When memory runs out the program ends with the
   interpreter's message instead of writing through a null pointer. */
static void* ks_alloc(void* old, size_t n, size_t size) {
    void* p = n > (size_t)-1 / size ? NULL : realloc(old, n * size);
    if (p == NULL) ks_fail("out of memory");
    return p;
}
static void* ks_zeroed(size_t size) { return memset(ks_alloc(NULL, 1, size), 0, size); }
static char* ks_strdup(const char* s) {
    size_t n = strlen(s) + 1;
    return (char*)memcpy(ks_alloc(NULL, n, 1), s, n);
}
/* The next capacity of a list or dict, whose lengths are ints. */
static int ks_grown(int cap) {
    if (cap > (int)(~0U >> 2)) ks_fail("out of memory");
    return cap == 0 ? 8 : cap * 2;
}
static long ks_wrap_neg(long x) { return (long)(0UL - (unsigned long)x); }
static Val ks_blank(Tag t) { Val v; v.t = t; v.i = 0; v.d = 0; v.s = NULL; v.p = NULL; return v; }
/* Releases a display text unless it is the string value's own text. */
static void ks_text_free(Val v, char* text) { if (v.t != T_STR) free(text); }

/* Calls of script functions, methods and constructors under way. Deeper than the
   interpreter allows, or with three quarters of the stack used, the program ends with
   the interpreter's message instead of overflowing its stack. */
#include <stdint.h>
#define KS_MAX_DEPTH 100000L
static long ks_depth = 0;
static uintptr_t ks_stack_floor = 0; /* the lowest address a call may reach */
static void ks_enter(void) {
    char here;
    if (++ks_depth > KS_MAX_DEPTH || (uintptr_t)&here < ks_stack_floor) ks_fail("Maksimum özyineleme derinliği aşıldı");
}
static Val ks_leave(Val v) { ks_depth--; return v; }

static Val ks_int(long x) { Val v = ks_blank(T_INT); v.i = x; return v; }
static Val ks_float(double x) { Val v = ks_blank(T_FLOAT); v.d = x; return v; }
static Val ks_str(const char* x) { Val v = ks_blank(T_STR); v.s = (char*)x; return v; }
static Val ks_bool(int x) { Val v = ks_blank(T_BOOL); v.i = x ? 1 : 0; return v; }
static Val ks_nil(void) { return ks_blank(T_NIL); }
static double as_num(Val v) { return v.t == T_INT ? (double)v.i : v.d; }

/* ---- liste ---- */
static Val ks_list_val(KSList* l) { Val v = ks_nil(); v.t = T_LIST; v.p = l; return v; }
static void ks_list_push_raw(KSList* l, Val x) {
    if (l->len == l->cap) {
        l->cap = ks_grown(l->cap);
        l->items = (Val*)ks_alloc(l->items, (size_t)l->cap, sizeof(Val));
    }
    l->items[l->len++] = x;
}
static Val ks_list(int n, ...) {
    KSList* l = (KSList*)ks_zeroed(sizeof(KSList));
    va_list ap;
    int k;
    va_start(ap, n);
    for (k = 0; k < n; k++) ks_list_push_raw(l, va_arg(ap, Val));
    va_end(ap);
    return ks_list_val(l);
}

/* ---- sözlük ---- */
static Val ks_dict_val(KSDict* d) { Val v = ks_nil(); v.t = T_DICT; v.p = d; return v; }
static int ks_dict_find(KSDict* d, const char* k) {
    int j;
    for (j = 0; j < d->len; j++) if (strcmp(d->keys[j], k) == 0) return j;
    return -1;
}
static void ks_dict_set_raw(KSDict* d, const char* k, Val val) {
    int j = ks_dict_find(d, k);
    if (j >= 0) { d->vals[j] = val; return; }
    if (d->len == d->cap) {
        d->cap = ks_grown(d->cap);
        d->keys = (char**)ks_alloc(d->keys, (size_t)d->cap, sizeof(char*));
        d->vals = (Val*)ks_alloc(d->vals, (size_t)d->cap, sizeof(Val));
    }
    d->keys[d->len] = ks_strdup(k);
    d->vals[d->len] = val;
    d->len++;
}
static Val ks_dict_get_raw(KSDict* d, const char* k) {
    int j = ks_dict_find(d, k);
    return j >= 0 ? d->vals[j] : ks_nil();
}
/* A dict literal files its values under the display texts of its keys. */
static char* ks_to_str(Val v);
static Val ks_dict(int n, ...) {
    KSDict* d = (KSDict*)ks_zeroed(sizeof(KSDict));
    va_list ap;
    int k;
    va_start(ap, n);
    for (k = 0; k < n; k++) {
        Val key = va_arg(ap, Val);
        Val val = va_arg(ap, Val);
        char* text = ks_to_str(key);
        ks_dict_set_raw(d, text, val);
        ks_text_free(key, text);
    }
    va_end(ap);
    return ks_dict_val(d);
}

/* ---- nesne ---- */
static Val ks_obj_new(int cls) {
    KSObj* o = (KSObj*)ks_zeroed(sizeof(KSObj));
    Val v = ks_blank(T_OBJ);
    o->cls = cls;
    o->fields = (KSDict*)ks_zeroed(sizeof(KSDict));
    v.p = o;
    return v;
}
static const char* ks_class_name(int cls);
static Val ks_field_get(Val o, const char* f) {
    if (o.t != T_OBJ) return ks_nil();
    return ks_dict_get_raw(((KSObj*)o.p)->fields, f);
}
static Val ks_field_set(Val o, const char* f, Val val) {
    if (o.t == T_OBJ) ks_dict_set_raw(((KSObj*)o.p)->fields, f, val);
    return val;
}
static char* ks_concat3(const char* a, const char* b, const char* c) {
    size_t la = strlen(a), lb = strlen(b), lc = strlen(c);
    char* r = (char*)ks_alloc(NULL, la + lb + lc + 1, 1);
    memcpy(r, a, la);
    memcpy(r + la, b, lb);
    memcpy(r + la + lb, c, lc + 1);
    return r;
}

typedef struct { char* s; size_t len; size_t cap; } KSBuf;
static void ks_buf_add(KSBuf* b, const char* x) {
    size_t n = strlen(x);
    if (b->len + n + 1 > b->cap) {
        while (b->len + n + 1 > b->cap) b->cap = b->cap ? b->cap * 2 : 64;
        b->s = (char*)ks_alloc(b->s, b->cap, 1);
    }
    memcpy(b->s + b->len, x, n + 1);
    b->len += n;
}
static void ks_show_scalar(KSBuf* b, Val v) {
    char num[64];
    switch (v.t) {
    case T_INT: snprintf(num, sizeof num, "%ld", v.i); ks_buf_add(b, num); break;
    case T_FLOAT:
        if (v.d >= -KS_LONG_END && v.d < KS_LONG_END && v.d == (double)(long)v.d)
            snprintf(num, sizeof num, "%.1f", v.d);
        else
            snprintf(num, sizeof num, "%g", v.d);
        ks_buf_add(b, num);
        break;
    case T_STR: ks_buf_add(b, v.s ? v.s : ""); break;
    case T_BOOL: ks_buf_add(b, v.i ? "true" : "false"); break;
    case T_NIL: ks_buf_add(b, "null"); break;
    case T_OBJ:
        ks_buf_add(b, "<");
        ks_buf_add(b, ks_class_name(((KSObj*)v.p)->cls));
        ks_buf_add(b, " nesnesi>");
        break;
    default: break;
    }
}
/* A list or dict whose display text is being written, and its next entry. */
typedef struct { Val v; int next; } KSOpen;
/* While a container's text is being written its cap is stored as -1 - cap, so that met
   again inside itself it shows as "[...]" or "{...}"; nothing grows during display. */
static int* ks_cap_of(Val v) { return v.t == T_LIST ? &((KSList*)v.p)->cap : &((KSDict*)v.p)->cap; }
static int ks_len_of(Val v) { return v.t == T_LIST ? ((KSList*)v.p)->len : ((KSDict*)v.p)->len; }
/* Written with a stack of open containers instead of recursion, so that no depth of
   nesting can exhaust the native stack. */
static char* ks_to_str(Val v) {
    KSBuf b;
    KSOpen* open = NULL;
    size_t depth = 0, room = 0;
    if (v.t == T_STR) return v.s ? v.s : (char*)"";
    b.s = NULL;
    b.len = 0;
    b.cap = 0;
    for (;;) {
        if (v.t == T_LIST || v.t == T_DICT) {
            int* cap = ks_cap_of(v);
            if (*cap < 0) {
                ks_buf_add(&b, v.t == T_LIST ? "[...]" : "{...}");
            } else {
                if (depth == room) {
                    room = room ? room * 2 : 16;
                    open = (KSOpen*)ks_alloc(open, room, sizeof(KSOpen));
                }
                open[depth].v = v;
                open[depth].next = 0;
                depth++;
                *cap = -1 - *cap;
                ks_buf_add(&b, v.t == T_LIST ? "[" : "{");
            }
        } else {
            ks_show_scalar(&b, v);
        }
        /* Close the containers whose entries are all written, then take the next entry. */
        while (depth > 0 && open[depth - 1].next == ks_len_of(open[depth - 1].v)) {
            Val done = open[--depth].v;
            int* cap = ks_cap_of(done);
            *cap = -1 - *cap;
            ks_buf_add(&b, done.t == T_LIST ? "]" : "}");
        }
        if (depth == 0) break;
        {
            KSOpen* top = &open[depth - 1];
            int k = top->next++;
            if (k) ks_buf_add(&b, ", ");
            if (top->v.t == T_LIST) {
                v = ((KSList*)top->v.p)->items[k];
            } else {
                KSDict* d = (KSDict*)top->v.p;
                ks_buf_add(&b, "\"");
                ks_buf_add(&b, d->keys[k]);
                ks_buf_add(&b, "\": ");
                v = d->vals[k];
            }
        }
    }
    free(open);
    return b.s;
}
static int ks_truthy(Val v) {
    switch (v.t) {
    case T_NIL: return 0;
    case T_BOOL: case T_INT: return v.i != 0;
    case T_FLOAT: return v.d != 0.0;
    case T_STR: return v.s != NULL && v.s[0] != '\0';
    case T_LIST: return ((KSList*)v.p)->len != 0;
    case T_DICT: return ((KSDict*)v.p)->len != 0;
    default: return 1;
    }
}
static Val ks_add(Val a, Val b) {
    if (a.t == T_INT && b.t == T_INT) return ks_int((long)((unsigned long)a.i + (unsigned long)b.i));
    if (a.t == T_STR || b.t == T_STR) {
        char* x = ks_to_str(a);
        char* y = ks_to_str(b);
        Val r = ks_str(ks_concat3(x, y, ""));
        ks_text_free(a, x);
        ks_text_free(b, y);
        return r;
    }
    return ks_float(as_num(a) + as_num(b));
}
static Val ks_sub(Val a, Val b) {
    if (a.t == T_INT && b.t == T_INT) return ks_int((long)((unsigned long)a.i - (unsigned long)b.i));
    return ks_float(as_num(a) - as_num(b));
}
static Val ks_mul(Val a, Val b) {
    if (a.t == T_INT && b.t == T_INT) return ks_int((long)((unsigned long)a.i * (unsigned long)b.i));
    return ks_float(as_num(a) * as_num(b));
}
static Val ks_div(Val a, Val b) {
    if (a.t == T_INT && b.t == T_INT) {
        if (b.i == 0) ks_fail("Sifira bolme hatasi");
        if (b.i == -1) return ks_int(ks_wrap_neg(a.i));
        return ks_int(a.i / b.i);
    }
    if (as_num(b) == 0.0) ks_fail("Sifira bolme hatasi");
    return ks_float(as_num(a) / as_num(b));
}
static Val ks_mod(Val a, Val b) {
    if (a.t == T_INT && b.t == T_INT) {
        if (b.i == 0) ks_fail("Sifira gore mod hatasi");
        if (b.i == -1) return ks_int(0);
        return ks_int(a.i % b.i);
    }
    return ks_float(fmod(as_num(a), as_num(b)));
}
static int ks_eq(Val a, Val b) {
    int a_num = a.t == T_INT || a.t == T_FLOAT;
    int b_num = b.t == T_INT || b.t == T_FLOAT;
    if (a_num && b_num) return as_num(a) == as_num(b);
    if (a.t == T_STR && b.t == T_STR) return strcmp(a.s ? a.s : "", b.s ? b.s : "") == 0;
    if (a.t == T_BOOL && b.t == T_BOOL) return a.i == b.i;
    if (a.t == T_NIL && b.t == T_NIL) return 1;
    return 0;
}
static Val ks_cmp(Val a, Val b, int mode) {
    double l, r;
    if (a.t == T_STR && b.t == T_STR) {
        l = strcmp(a.s ? a.s : "", b.s ? b.s : "");
        r = 0;
    } else {
        l = as_num(a);
        r = as_num(b);
    }
    switch (mode) {
    case 0: return ks_bool(l < r);
    case 1: return ks_bool(l <= r);
    case 2: return ks_bool(l > r);
    default: return ks_bool(l >= r);
    }
}
static Val ks_neg(Val a) {
    if (a.t == T_INT) return ks_int(ks_wrap_neg(a.i));
    return ks_float(-as_num(a));
}
static Val ks_not(Val a) { return ks_bool(!ks_truthy(a)); }
static Val ks_print(int n, ...) {
    va_list ap;
    int k;
    va_start(ap, n);
    for (k = 0; k < n; k++) {
        Val v = va_arg(ap, Val);
        char* text = ks_to_str(v);
        if (k) fputc(' ', stdout);
        fputs(text, stdout);
        ks_text_free(v, text);
    }
    va_end(ap);
    fputc('\n', stdout);
    return ks_nil();
}
static long ks_normidx(long i, int len) { return i < 0 ? i + len : i; }
static char* ks_byte_text(char c) {
    char* s = (char*)ks_alloc(NULL, 2, 1);
    s[0] = c;
    s[1] = '\0';
    return s;
}
static Val ks_index_get(Val c, Val idx) {
    if (c.t == T_LIST) {
        KSList* l = (KSList*)c.p;
        long at = ks_normidx(idx.i, l->len);
        if (at < 0 || at >= l->len) ks_fail("Liste indeksi sinir disi");
        return l->items[at];
    }
    if (c.t == T_DICT) {
        char* key = ks_to_str(idx);
        Val r = ks_dict_get_raw((KSDict*)c.p, key);
        ks_text_free(idx, key);
        return r;
    }
    if (c.t == T_STR) {
        const char* s = c.s ? c.s : "";
        long len = (long)strlen(s);
        long at = ks_normidx(idx.i, (int)len);
        if (at < 0 || at >= len) ks_fail("String indeksi sinir disi");
        return ks_str(ks_byte_text(s[at]));
    }
    ks_fail("Indekslenemez deger");
    return ks_nil();
}
static Val ks_index_set(Val c, Val idx, Val val) {
    if (c.t == T_LIST) {
        KSList* l = (KSList*)c.p;
        long at = ks_normidx(idx.i, l->len);
        if (at < 0 || at >= l->len) ks_fail("Liste indeksi sinir disi");
        l->items[at] = val;
        return val;
    }
    if (c.t == T_DICT) {
        char* key = ks_to_str(idx);
        ks_dict_set_raw((KSDict*)c.p, key, val);
        ks_text_free(idx, key);
        return val;
    }
    ks_fail("Indekslenerek atanamaz");
    return ks_nil();
}
static Val ks_len(Val v) {
    switch (v.t) {
    case T_STR: return ks_int((long)strlen(v.s ? v.s : ""));
    case T_LIST: return ks_int(((KSList*)v.p)->len);
    case T_DICT: return ks_int(((KSDict*)v.p)->len);
    default: return ks_int(0);
    }
}
static Val ks_iter_at(Val c, long i) {
    switch (c.t) {
    case T_LIST: return ((KSList*)c.p)->items[i];
    case T_STR: return ks_str(ks_byte_text(c.s[i]));
    case T_DICT: return ks_str(((KSDict*)c.p)->keys[i]);
    default: return ks_nil();
    }
}
static Val ks_in(Val needle, Val coll) {
    int k;
    if (coll.t == T_LIST) {
        KSList* l = (KSList*)coll.p;
        for (k = 0; k < l->len; k++) if (ks_eq(l->items[k], needle)) return ks_bool(1);
        return ks_bool(0);
    }
    if (coll.t == T_DICT)
        return ks_bool(needle.t == T_STR && ks_dict_find((KSDict*)coll.p, needle.s ? needle.s : "") >= 0);
    if (coll.t == T_STR)
        return ks_bool(needle.t == T_STR && strstr(coll.s ? coll.s : "", needle.s ? needle.s : "") != NULL);
    return ks_bool(0);
}
static Val ks_builtin_method(Val recv, const char* name, int n, Val* a) {
    int k;
    if (recv.t == T_LIST) {
        KSList* l = (KSList*)recv.p;
        if (!strcmp(name, "push") || !strcmp(name, "append")) {
            for (k = 0; k < n; k++) ks_list_push_raw(l, a[k]);
            return ks_nil();
        }
        if (!strcmp(name, "pop")) {
            if (l->len == 0) return ks_nil();
            l->len--;
            return l->items[l->len];
        }
        if (!strcmp(name, "len")) return ks_int(l->len);
    } else if (recv.t == T_DICT) {
        KSDict* d = (KSDict*)recv.p;
        if (!strcmp(name, "keys") || !strcmp(name, "values")) {
            int keys = !strcmp(name, "keys");
            Val r = ks_list(0);
            for (k = 0; k < d->len; k++) ks_list_push_raw((KSList*)r.p, keys ? ks_str(d->keys[k]) : d->vals[k]);
            return r;
        }
        if (!strcmp(name, "has") || !strcmp(name, "contains")) {
            char* key = n > 0 ? ks_to_str(a[0]) : (char*)"";
            int found = ks_dict_find(d, key) >= 0;
            if (n > 0) ks_text_free(a[0], key);
            return ks_bool(found);
        }
        if (!strcmp(name, "len")) return ks_int(d->len);
    } else if (recv.t == T_STR) {
        const char* s = recv.s ? recv.s : "";
        if (!strcmp(name, "upper") || !strcmp(name, "lower")) {
            int up = !strcmp(name, "upper");
            char* r = ks_strdup(s);
            for (k = 0; r[k]; k++) r[k] = (char)(up ? toupper((unsigned char)r[k]) : tolower((unsigned char)r[k]));
            return ks_str(r);
        }
        if (!strcmp(name, "len")) return ks_int((long)strlen(s));
    }
    fprintf(stderr, "Bilinmeyen metot: %s\n", name);
    exit(1);
    return ks_nil();
}
static Val ks_sqrt(Val a) { return ks_float(sqrt(as_num(a))); }
static Val ks_abs(Val a) {
    if (a.t == T_INT) return ks_int(a.i < 0 ? ks_wrap_neg(a.i) : a.i);
    return ks_float(fabs(as_num(a)));
}
static Val ks_pow(Val a, Val b) { return ks_float(pow(as_num(a), as_num(b))); }
/* Float to long, saturating at the ends of the range. */
static long ks_sat_long(double x) {
    if (x != x) return 0;
    if (x >= KS_LONG_END) return KS_LONG_MAX;
    if (x < -KS_LONG_END) return KS_LONG_MIN;
    return (long)x;
}
static Val ks_floor(Val a) { return ks_int(ks_sat_long(floor(as_num(a)))); }
static Val ks_ceil(Val a) { return ks_int(ks_sat_long(ceil(as_num(a)))); }
static Val ks_type(Val v) {
    static const char* const names[] = {"int", "float", "string", "bool", "null", "list", "dict", "object"};
    if ((unsigned)v.t <= (unsigned)T_OBJ) return ks_str(names[v.t]);
    return ks_str("?");
}

/* The script's top level runs on a thread whose stack is mapped whole when the thread
   is made: the main thread's stack grows on demand, and under a memory limit the heap
   may have used up its room by then. The stack has 1 GiB whatever the stack limit
   (ulimit -s) says. An address-space or data limit (ulimit -v, -d) counts the whole
   mapping, used or not: under one the stack has an eighth of the limit and at most
   32 MiB, so that such a limit needs only a fixed margin over what the program uses.
   The depth guard lets calls use three quarters of the stack. */
static int ks_main(void);
#if defined(__unix__) || defined(__APPLE__)
#include <pthread.h>
#include <sys/resource.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#define KS_LIMITED_STACK ((size_t)32 << 20)
static size_t ks_stack_bytes = (size_t)1 << 30;
static int ks_exit_code = 0;
static void* ks_run_main(void* unused) {
    char top;
    ks_stack_floor = (uintptr_t)&top - ks_stack_bytes / 4 * 3;
    ks_exit_code = ks_main();
    return unused;
}
int main(void) {
    int kinds[2] = {RLIMIT_AS, RLIMIT_DATA};
    pthread_attr_t attr;
    pthread_t thread;
    int k;
#ifdef __GLIBC__
    /* The thread allocates from the main heap: a heap of its own would first reserve
       64 MiB of address space, and under an address-space limit without that room
       every small block would take a mapping of its own. */
    mallopt(M_ARENA_MAX, 1);
#endif
    for (k = 0; k < 2; k++) {
        struct rlimit r;
        if (getrlimit(kinds[k], &r) != 0 || r.rlim_cur == RLIM_INFINITY) continue;
        if (ks_stack_bytes > KS_LIMITED_STACK) ks_stack_bytes = KS_LIMITED_STACK;
        if (r.rlim_cur / 8 < ks_stack_bytes) ks_stack_bytes = (size_t)(r.rlim_cur / 8);
    }
    if (ks_stack_bytes < ((size_t)256 << 10)) ks_stack_bytes = (size_t)256 << 10;
    if (pthread_attr_init(&attr) != 0 || pthread_attr_setstacksize(&attr, ks_stack_bytes) != 0 ||
        pthread_create(&thread, &attr, ks_run_main, NULL) != 0) {
        ks_fail("out of memory");
        return 1;
    }
    pthread_join(thread, NULL);
    return ks_exit_code;
}
#else
int main(void) {
    char top;
    ks_stack_floor = (uintptr_t)&top - ((uintptr_t)6 << 20); /* three quarters of a common 8 MB stack */
    return ks_main();
}
#endif
)KS";

}  // namespace

// The view points at a constant with static storage, so it stays valid for the whole process and
// nothing is copied.
std::string_view prelude_text() { return kPrelude; }

}  // namespace kestrin::native
