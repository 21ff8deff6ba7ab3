#include "package/init.h"

#include <cstdio>
#include <string>

#include "package/files.h"
#include "package/manifest.h"
#include "platform/console_io.h"
#include "platform/file_system.h"
#include "platform/text_file.h"
#include "support/utf8.h"

namespace kestrin {
namespace {

constexpr std::string_view kFallbackName = "uygulamam";

// The folder's own name: its last component, unless that is no ordinary name (the
// folder is ".", a root, or ends in "..") or is not valid UTF-8.
std::string project_name(const std::filesystem::path& dir) {
    std::filesystem::path last;
    for (const auto& part : dir.relative_path()) {
        if (!part.empty() && part != ".") last = part;
    }
    const std::string& name = last.native();
    if (name.empty() || name == ".." || !utf8::is_valid(name)) return std::string(kFallbackName);
    return name;
}

// Folder names on this platform may hold quotes, backslashes and control characters;
// escaping them keeps the manifest valid JSON. Other names are written unchanged.
std::string json_string_body(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
                    out += buf;
                } else {
                    out += c;
                }
        }
    }
    return out;
}

std::string manifest_text(std::string_view name) {
    return "{\n"
           "  \"name\": \"" + json_string_body(name) + "\",\n"
           "  \"version\": \"0.1.0\",\n"
           "  \"dependencies\": {}\n"
           "}\n";
}

}  // namespace

std::filesystem::path project_dir() {
    std::error_code ec;
    auto dir = std::filesystem::current_path(ec);
    if (ec) return ".";
    return dir;
}

Result<void> init_project(const std::filesystem::path& dir) {
    auto path = dir / kManifestFileName;
    if (exists_here(path)) return fail("kestrin.json zaten var");
    auto written = write_file(path, manifest_text(project_name(dir)));
    if (!written) return fail("yazılamadı: " + written.error());
    write_stdout("Oluşturuldu: " + display_path(path) + "\n");
    return {};
}

}  // namespace kestrin
