// The root certificates that HTTPS servers must chain to, carried in the executable.
#pragma once

#include <string_view>

namespace kestrin {

// The PEM text of every root certificate the program trusts (generated at build time).
std::string_view bundled_root_certificates();

}  // namespace kestrin
