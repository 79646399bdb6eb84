#pragma once
// Which row code the noise fill runs (internal to the layer): the AVX2 rows where the processor
// has AVX2, the portable rows otherwise. Both give the same bytes; tests forbid the vector rows
// to check the portable ones on any machine.

namespace quorvel::dib::detail {

// Allows (the default) or forbids the vector rows; returns whether they were allowed. Not to be
// changed while a fill runs.
bool AllowVectorNoise(bool allowed);

}  // namespace quorvel::dib::detail
