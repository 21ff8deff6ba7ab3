// docs/builtins.md has a row for every registered builtin and module function, and no
// row for a name that is not registered.

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "builtins/builtins.h"
#include "stdlib/stdlib.h"

namespace kestrin {
namespace {

const std::string kReference = std::string(KESTRIN_SOURCE_DIR) + "/docs/builtins.md";

// `serve` is answered by the interpreter before the builtin table is asked, and has
// its row all the same.
const char* const kInterpreterBuiltins[] = {"serve"};

bool is_name_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.'; }

// The calls that start table rows: a row whose first cell begins with `name(` or
// `module.name(`; the cell may list several calls, as in "`str(x)`, `repr(x)`".
std::set<std::string> documented_calls(const std::string& path) {
    std::ifstream in(path);
    EXPECT_TRUE(in) << "cannot read " << path;
    std::set<std::string> names;
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("| `", 0) != 0) continue;
        const std::string first_cell = line.substr(1, line.find('|', 1) - 1);
        for (size_t tick = first_cell.find('`'); tick != std::string::npos; tick = first_cell.find('`', tick + 1)) {
            size_t end = tick + 1;
            while (end < first_cell.size() && is_name_char(first_cell[end])) ++end;
            if (end > tick + 1 && end < first_cell.size() && first_cell[end] == '(')
                names.insert(first_cell.substr(tick + 1, end - tick - 1));
        }
    }
    return names;
}

std::set<std::string> registered_calls() {
    std::set<std::string> names(builtin_table().names().begin(), builtin_table().names().end());
    for (const std::string& name : stdlib_function_names()) names.insert(name);
    names.insert(std::begin(kInterpreterBuiltins), std::end(kInterpreterBuiltins));
    return names;
}

std::string listed(const std::set<std::string>& names) {
    std::ostringstream out;
    for (const std::string& n : names) out << ' ' << n;
    return out.str();
}

TEST(BuiltinReference, NamesExactlyTheRegisteredBuiltinsAndModuleFunctions) {
    std::set<std::string> documented = documented_calls(kReference), registered = registered_calls();
    std::set<std::string> undocumented, unknown;
    std::set_difference(registered.begin(), registered.end(), documented.begin(), documented.end(),
                        std::inserter(undocumented, undocumented.end()));
    std::set_difference(documented.begin(), documented.end(), registered.begin(), registered.end(),
                        std::inserter(unknown, unknown.end()));
    EXPECT_TRUE(undocumented.empty()) << "registered but without a row in docs/builtins.md:" << listed(undocumented);
    EXPECT_TRUE(unknown.empty()) << "rows in docs/builtins.md for names that are not registered:" << listed(unknown);
}

}  // namespace
}  // namespace kestrin
