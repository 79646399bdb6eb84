/*
 * Reads the load limit from the environment and hands it to the PNG library in bytes, leaving the
 * library's own limit alone when the variable is unset or unusable.
 */
#include <quorvel/app/load_limit_setting.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <quorvel/png/modPNG.h>

namespace quorvel::app {

bool ApplyLoadLimitSetting() {
    const char* text = std::getenv("QUORVEL_LOAD_LIMIT_MB");
    if (text == nullptr || *text == '\0') {
        return true;
    }
    const std::string_view value(text);
    std::uint64_t mebibytes = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), mebibytes);
    // "512MB" fails because parsing stops before the end; the upper bound keeps the shift by 20
    // from losing high bits.
    if (error != std::errc{} || end != value.data() + value.size() || mebibytes == 0 ||
        mebibytes > (UINT64_MAX >> 20)) {
        std::fprintf(stderr, "quorvel: QUORVEL_LOAD_LIMIT_MB=%s is not a size in MiB; ignored\n",
                     text);
        return false;
    }
    modPNG::SetLoadMemoryLimit(mebibytes << 20);
    return true;
}

}  // namespace quorvel::app
