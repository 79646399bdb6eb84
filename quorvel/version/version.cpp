#include <quorvel/version.h>

namespace quorvel {

// Compiled into the library, so it reports what the library was built as, whichever version's
// header the caller saw.
VersionNumber Version() noexcept {
    return {QUORVEL_VERSION_MAJOR, QUORVEL_VERSION_MINOR, QUORVEL_VERSION_PATCH,
            QUORVEL_VERSION_STRING};
}

}  // namespace quorvel
