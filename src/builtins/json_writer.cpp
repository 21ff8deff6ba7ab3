/*
 * Turns a value into JSON text without recursion. write_value writes scalars at once, and for a
 * non-empty list or dict it pushes a Frame on stack_; write then calls step until the stack is
 * empty, and each step writes one element or closes the innermost container. A dict's entry
 * pointers are pushed onto the shared sorted_entries_ in key order and trimmed off when the dict
 * closes, which works because frames close in the reverse order of opening. open_containers_ holds
 * exactly the containers on the stack, so a container reached again inside itself becomes null,
 * while a repeat of it elsewhere is written in full. For the indented layout, indentation_bytes
 * first walks the value the same way to size its whitespace.
 */
#include "builtins/json_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <unordered_set>
#include <vector>

#include "platform/memory_limit.h"
#include "support/float_text.h"

namespace kestrin {
namespace {

// Example: 1e16 has one digit and exponent 16, past 15, so it takes the exponent form and comes
// out as "1e+16" with no point; exponents -5..15 go to the positional form instead.
void append_json_float(std::string& out, double v) {
    DecimalDigits d = shortest_digits(v);
    if (d.exponent >= -5 && d.exponent <= 15) {
        append_positional(out, d);
        return;
    }
    if (d.negative) out += '-';
    out += d.digits[0];
    if (d.count > 1) {
        out += '.';
        out.append(d.digits + 1, static_cast<size_t>(d.count - 1));
    }
    out += 'e';
    out += d.exponent < 0 ? '-' : '+';
    append_int(out, std::abs(d.exponent));
}

// The escape of `c`, or null when it is copied as it is.
const char* short_escape(unsigned char c) {
    switch (c) {
        case '"': return "\\\"";
        case '\\': return "\\\\";
        case '\b': return "\\b";
        case '\t': return "\\t";
        case '\n': return "\\n";
        case '\f': return "\\f";
        case '\r': return "\\r";
        default: return nullptr;
    }
}

// Only bytes that JSON forbids raw are escaped; bytes from 0x80 up, which includes UTF-8
// sequences, and DEL pass through unchanged.
bool needs_escape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

void append_json_string(std::string& out, std::string_view s) {
    static const char kHex[] = "0123456789abcdef";
    out += '"';
    size_t run_start = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (!needs_escape(c)) continue;
        out.append(s.data() + run_start, i - run_start);
        run_start = i + 1;
        if (const char* esc = short_escape(c)) {
            out += esc;
        } else {
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    out.append(s.data() + run_start, s.size() - run_start);
    out += '"';
}

// One list or dict being written. A dict's entries are written in key order; their
// addresses wait in the writer's shared `sorted_entries`, from `first_entry` on.
struct Frame {
    const Value* container;
    size_t count;
    // Index of the element the next step writes; equal to count once all are written.
    size_t next = 0;
    // Index of this dict's first pointer in sorted_entries_; unused for a list.
    size_t first_entry = 0;
};

// Clamps at SIZE_MAX instead of wrapping, so a huge total stays huge rather than turning small.
size_t saturating_add(size_t a, size_t b) { return a > SIZE_MAX - b ? SIZE_MAX : a + b; }

// The bytes of line feeds and indentation that the indented text of `value` holds.
// They grow with the square of the nesting, so the writer checks their total against
// the memory limit before it writes anything.
size_t indentation_bytes(const Value& value) {
    struct Open {
        const Value* container;
        size_t next;
    };
    std::vector<Open> stack;
    std::unordered_set<const void*> open;
    size_t total = 0;
    auto enter = [&](const Value& v) {
        size_t count = v.is_list() ? v.list_items().size() : v.dict_map().size();
        // An empty container adds no lines, and one already on the stack is skipped, matching the
        // null the writer prints there.
        if (count == 0 || !open.insert(v.heap_identity()).second) return;
        size_t level = stack.size();
        // Each element starts a line one level in; the closing bracket one at `level`.
        size_t element_lines;
        // Example: three elements at level 1 take 3 × (2×1 + 3) = 15 bytes of line feeds and
        // spaces, and the closing line adds 2×1 + 1 = 3 more.
        if (__builtin_mul_overflow(count, 2 * level + 3, &element_lines)) element_lines = SIZE_MAX;
        total = saturating_add(total, saturating_add(element_lines, 2 * level + 1));
        stack.push_back({&v, 0});
    };
    enter(value);
    while (!stack.empty()) {
        Open& top = stack.back();
        const Value& c = *top.container;
        size_t count = c.is_list() ? c.list_items().size() : c.dict_map().size();
        if (top.next == count) {
            // Leaving a container removes it from `open`, so the same container met again beside
            // itself, not inside, is counted again, just as it is written again.
            open.erase(c.heap_identity());
            stack.pop_back();
            continue;
        }
        size_t i = top.next++;
        const Value& element = c.is_list() ? c.list_items()[i] : c.dict_map().entries()[i].value;
        if (element.is_list() || element.is_dict()) enter(element);  // may grow `stack`
    }
    return total;
}

class JsonWriter {
public:
    explicit JsonWriter(JsonLayout layout) : indented_(layout == JsonLayout::Indented) {}

    std::string write(const Value& value) {
        if (indented_ && (value.is_list() || value.is_dict())) require_memory(indentation_bytes(value), 1);
        out_.reserve(128);
        write_value(value);
        while (!stack_.empty()) step();
        return std::move(out_);
    }

private:
    // Writes the next element of the innermost container, or closes it.
    void step() {
        Frame& top = stack_.back();
        if (top.next == top.count) {
            close(top);
            return;
        }
        size_t i = top.next++;
        // A comma comes before every element but the first; in the indented layout the line feed
        // follows it, so the comma ends the previous line.
        if (i > 0) out_ += ',';
        // stack_.size() is the container's depth plus one, so its elements sit one level deeper
        // than its brackets.
        new_line(stack_.size());
        if (top.container->is_list()) {
            write_value(top.container->list_items()[i]);  // may grow stack_: `top` is not used after
            return;
        }
        // Entries come from the sorted pointers, not the dict's own order, so keys come out in
        // ascending byte order.
        const Dict::Entry& entry = *sorted_entries_[top.first_entry + i];
        append_json_string(out_, entry.key.view());
        out_ += indented_ ? ": " : ":";
        write_value(entry.value);
    }

    void write_value(const Value& v) {
        switch (v.kind()) {
            case ValueKind::Int: append_int(out_, v.as_int()); return;
            case ValueKind::Float:
                // JSON has no NaN or infinity, so those are written as null.
                if (std::isfinite(v.as_float())) append_json_float(out_, v.as_float());
                else out_ += "null";
                return;
            case ValueKind::String: append_json_string(out_, v.as_string()); return;
            case ValueKind::Bool: out_ += v.as_bool() ? "true" : "false"; return;
            case ValueKind::List:
            case ValueKind::Dict: open(v); return;
            case ValueKind::Null:
            case ValueKind::Function:
            case ValueKind::Object: out_ += "null"; return;
        }
    }

    void open(const Value& v) {
        bool is_list = v.is_list();
        size_t count = is_list ? v.list_items().size() : v.dict_map().size();
        // Empty containers are written whole here and never pushed, so they need no cycle check
        // and no line feed.
        if (count == 0) {
            out_ += is_list ? "[]" : "{}";
            return;
        }
        if (!open_containers_.insert(v.heap_identity()).second) {
            out_ += "null";  // the container holds itself: no finite text exists
            return;
        }
        out_ += is_list ? '[' : '{';
        Frame frame{&v, count};
        // The dict's entries are sorted once, here, and stay in sorted_entries_ until close trims
        // them.
        if (!is_list) frame.first_entry = push_sorted_entries(v.dict_map());
        stack_.push_back(frame);
    }

    void close(const Frame& frame) {
        bool is_list = frame.container->is_list();
        // Trimming to first_entry drops exactly this dict's pointers, since every dict opened
        // inside it has already closed and trimmed its own.
        if (!is_list) sorted_entries_.resize(frame.first_entry);
        // Removing the container here lets a later sibling that is the same container be written
        // in full.
        open_containers_.erase(frame.container->heap_identity());
        stack_.pop_back();
        // Popping first puts the closing bracket one level shallower than the elements.
        new_line(stack_.size());
        out_ += is_list ? ']' : '}';
    }

    size_t push_sorted_entries(const Dict& map) {
        size_t first = sorted_entries_.size();
        for (const Dict::Entry& e : map.entries()) sorted_entries_.push_back(&e);
        std::sort(sorted_entries_.begin() + static_cast<std::ptrdiff_t>(first), sorted_entries_.end(),
                  [](const Dict::Entry* a, const Dict::Entry* b) { return a->key.view() < b->key.view(); });
        return first;
    }

    // The compact layout adds nothing; the indented one adds a line feed and two spaces per level.
    void new_line(size_t level) {
        if (!indented_) return;
        out_ += '\n';
        out_.append(2 * level, ' ');
    }

    bool indented_;
    std::string out_;
    std::vector<Frame> stack_;
    std::vector<const Dict::Entry*> sorted_entries_;
    std::unordered_set<const void*> open_containers_;
};

}  // namespace

std::string write_json(const Value& value, JsonLayout layout) { return JsonWriter(layout).write(value); }

}  // namespace kestrin
