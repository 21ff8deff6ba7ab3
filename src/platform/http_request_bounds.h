// What a client may send the server and how long it may take, and the count that
// holds a request's head and the framing parts of a chunked body to those bounds.
// The count runs over the whole of each part, across every piece the parser is given,
// so that a bound holds however the input is cut.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kestrin {

struct HttpLimits {
    size_t max_body_bytes = size_t{64} << 20;  // larger bodies are answered 413
    // The request line and headers, and with them a chunked body's trailer fields;
    // else 431.
    size_t max_header_bytes = size_t{64} << 10;
    // Header field lines, and with them trailer field lines; else 431. Clients send a
    // few dozen; each line costs the parser a record of its own, so their number is
    // what bounds a head's memory beside its bytes.
    size_t max_header_fields = 256;
    // The server's budget of buffered request bytes; 0: default_request_budget().
    size_t buffered_bytes = 0;
    std::chrono::milliseconds head_time{10000};  // to send a whole request head
    std::chrono::milliseconds body_silence{30000};  // without a byte inside a body
    std::chrono::milliseconds body_time{600000};  // to send a whole body, however steadily
    std::chrono::milliseconds keep_alive_idle{5000};  // between requests
};

// The longest chunk line read: a size and extensions no client needs more room for.
inline constexpr size_t kMaxChunkLine = 4096;

// One request's head as the parser takes it in, with a chunked body's chunk lines and
// trailer section.
class RequestBounds {
public:
    explicit RequestBounds(const HttpLimits& limits) : limits_(&limits) {}

    // The parser took `taken` bytes of the head and holds back `waiting` more that it
    // waits to see whole (0 once the head is done). 431 when the head so far passes
    // its bytes or its fields; else 0.
    uint16_t head_taken(std::string_view taken, size_t waiting, bool head_done);

    // A chunk line, or the last one with the trailer section after it, as far as it has
    // come (`whole`: the parser took all of it). 400 when the line (with its
    // extensions) is longer than any client needs; 431 when the trailer fields and the
    // head together pass the head's bounds; else 0.
    uint16_t chunk_part(std::string_view part, bool whole) const;

    // How much the next read may add while the parser holds `buffered` bytes of a
    // chunk line or trailer section it waits to see whole: no more than passes their
    // bounds by a byte, so it never parses a trailer field too long to hold.
    size_t chunk_part_room(size_t buffered, size_t read_size) const;

    // What the parser holds for the head: its bytes and a record per field.
    size_t head_cost() const;

private:
    size_t fields_in(size_t line_ends, bool section_done) const;

    const HttpLimits* limits_;
    size_t head_bytes_ = 0;
    size_t head_line_ends_ = 0;  // the request line's included
};

}  // namespace kestrin
