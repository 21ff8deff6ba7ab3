#include "platform/http_request_bounds.h"

#include <algorithm>

namespace kestrin {
namespace {

// What the parser keeps for one field beside its bytes (a record with its links, and
// the allocator's own overhead); measured at about 70 bytes.
constexpr size_t kFieldRecord = 96;

size_t line_ends(std::string_view text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

}  // namespace

// The field lines among `count` line ends of a head: all but the request line and, once
// the head is done, the empty line that ends it.
size_t RequestBounds::fields_in(size_t count, bool section_done) const {
    size_t others = 1 + (section_done ? 1 : 0);
    return count > others ? count - others : 0;
}

uint16_t RequestBounds::head_taken(std::string_view taken, size_t waiting, bool head_done) {
    head_bytes_ += taken.size();
    head_line_ends_ += line_ends(taken);
    if (head_bytes_ + waiting > limits_->max_header_bytes) return 431;
    if (fields_in(head_line_ends_, head_done) > limits_->max_header_fields) return 431;
    return 0;
}

uint16_t RequestBounds::chunk_part(std::string_view part, bool whole) const {
    if (part.starts_with("\r\n")) part.remove_prefix(2);  // the end of the chunk before
    size_t line_end = part.find("\r\n");
    size_t line = line_end == std::string_view::npos ? part.size() : line_end + 2;
    if (line > kMaxChunkLine) return 400;
    if (line_end == std::string_view::npos) return 0;
    // Only the last chunk line is followed by anything: its trailer section.
    std::string_view trailers = part.substr(line);
    if (head_bytes_ + trailers.size() > limits_->max_header_bytes) return 431;
    size_t ends = line_ends(trailers);
    size_t trailer_fields = whole && ends > 0 ? ends - 1 : ends;
    if (fields_in(head_line_ends_, true) + trailer_fields > limits_->max_header_fields) return 431;
    return 0;
}

size_t RequestBounds::chunk_part_room(size_t buffered, size_t read_size) const {
    size_t head_left = limits_->max_header_bytes - std::min(head_bytes_, limits_->max_header_bytes);
    size_t bound = 2 + kMaxChunkLine + head_left + 1;
    return bound > buffered ? std::min(read_size, bound - buffered) : 1;
}

size_t RequestBounds::head_cost() const { return head_bytes_ + head_line_ends_ * kFieldRecord; }

}  // namespace kestrin
