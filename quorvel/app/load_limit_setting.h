#pragma once
// The one setting the program takes from its environment: QUORVEL_LOAD_LIMIT_MB, the most memory
// (in MiB) a load may take for one image, for machines where the default is too much or too
// little.

namespace quorvel::app {

// Applies QUORVEL_LOAD_LIMIT_MB when it holds a whole number above 0; anything else keeps the
// library's default. Returns false (and says so on standard error) for a value it cannot use.
bool ApplyLoadLimitSetting();

}  // namespace quorvel::app
