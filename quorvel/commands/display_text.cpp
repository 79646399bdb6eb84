#include <quorvel/commands/detail/display_text.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>

namespace quorvel::commands::detail {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

struct Range {
    char32_t first;
    char32_t last;
};

// The characters outside the C0 range that change how the text around them is laid out, or
// are not drawn at all, rather than showing themselves: the C1 controls (NEL among them), the
// line and paragraph separators, every format character (general category Cf: bidirectional
// marks, embeddings, overrides and isolates, zero-width spaces and joiners, the soft hyphen, the
// byte order mark, tags) and every default-ignorable code point (fillers, variation selectors,
// the combining grapheme joiner, the code points kept for more of them), as Unicode 15 has them.
// Two names that differ only by one of these would otherwise look the same. Sorted, apart.
constexpr Range kUnseen[] = {
    {0x0080, 0x009F},   {0x00AD, 0x00AD},   {0x034F, 0x034F},   {0x0600, 0x0605},
    {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},   {0x0890, 0x0891},
    {0x08E2, 0x08E2},   {0x115F, 0x1160},   {0x17B4, 0x17B5},   {0x180B, 0x180F},
    {0x200B, 0x200F},   {0x2028, 0x202E},   {0x2060, 0x206F},   {0x3164, 0x3164},
    {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0},   {0xFFF0, 0xFFFB},
    {0x110BD, 0x110BD}, {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3},
    {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
};

bool Unseen(char32_t c) {
    const auto* after = std::upper_bound(std::begin(kUnseen), std::end(kUnseen), c,
                                         [](char32_t v, const Range& r) { return v < r.first; });
    return after != std::begin(kUnseen) && c <= (after - 1)->last;
}

void AppendHex(std::string& out, const char* format, unsigned value) {
    char buffer[12];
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
                } else if (Unseen(c)) {
                    AppendHex(out, c > 0xFFFF ? "\\U%08x" : "\\u%04x", static_cast<unsigned>(c));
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
