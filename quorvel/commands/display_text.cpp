#include <quorvel/commands/detail/display_text.h>

#include <cstdint>
#include <cstdio>

namespace quorvel::commands::detail {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// The characters outside the C0 range that change how the text around them is laid out
// rather than showing themselves.
bool ActsOnLayout(char32_t c) {
    return (c >= 0x80 && c <= 0x9F) ||      // C1 controls, NEL among them
           c == 0x061C ||                   // Arabic letter mark
           c == 0x200E || c == 0x200F ||    // left-to-right and right-to-left marks
           c == 0x2028 || c == 0x2029 ||    // line and paragraph separators
           (c >= 0x202A && c <= 0x202E) ||  // embeddings and overrides
           (c >= 0x2066 && c <= 0x2069);    // isolates
}

void AppendHex(std::string& out, const char* format, unsigned value) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, format, value);
    out += buffer;
}

// The length of the valid UTF-8 sequence at the start of `text` and the character it encodes,
// or 0 when the first byte starts none.
std::size_t DecodeOne(std::string_view text, char32_t& c) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(0);
    std::size_t length = 0;
    char32_t min = 0;
    if (lead < 0x80) {
        c = lead;
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, c = lead & 0x1F, min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, c = lead & 0x0F, min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, c = lead & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (text.size() < length) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) {
            return 0;
        }
        c = (c << 6) | (byte(i) & 0x3F);
    }
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        return 0;
    }
    return length;
}

}  // namespace

std::string DisplayText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        char32_t c = 0;
        const std::size_t length = DecodeOne(text, c);
        if (length == 0) {
            out += kReplacement;
            text.remove_prefix(1);
            continue;
        }
        switch (c) {
            case U'\n':
                out += "\\n";
                break;
            case U'\r':
                out += "\\r";
                break;
            case U'\t':
                out += "\\t";
                break;
            case U'\\':
                out += "\\\\";
                break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    AppendHex(out, "\\x%02x", static_cast<unsigned>(c));
                } else if (ActsOnLayout(c)) {
                    AppendHex(out, "\\u%04x", static_cast<unsigned>(c));
                } else {
                    out.append(text.substr(0, length));
                }
        }
        text.remove_prefix(length);
    }
    return out;
}

std::string DisplayPath(const std::filesystem::path& path) {
    return DisplayText(path.native());
}

}  // namespace quorvel::commands::detail
