// The integer filter bank of the transform: one sequence of 16-bit samples
// (a row or a column of a block) is split into a lowpass and a highpass band,
// and rebuilt from them.
//
// Arithmetic, exactly: filter coefficients are the real coefficients times
// 65536, truncated toward zero. An output sample is the sum of its products
// in a 32-bit accumulator that wraps in two's complement, plus 0x8000, shifted
// right by 16 (arithmetically) and cut to its low 16 bits. That is the exact
// sum over 65536 rounded half up, reduced modulo 2^16: results outside the
// 16-bit range wrap, nothing saturates. Stored files depend on every bit.
//
// Both ends of a sequence are extended symmetrically, so the two bands of N
// samples hold exactly N samples between them: lowpass (N + 2) >> 1 and
// highpass (N - 1) >> 1 (see DividedBy2). Synthesis after analysis gives back
// samples in -8192..8191 to within +-2.
//
// The routines keep no state and allocate nothing: every buffer is the
// caller's, and output buffers must not overlap the inputs or `sym_expand`.
#pragma once

#include <array>
#include <cstdint>

namespace corvane {

// Analysis lowpass, 20 symmetric taps.
inline constexpr std::array<std::int32_t, 20> h_array = {
    -44,    133,    331,  -1351, -924, 6496, 806,  -20984, 134, 61743,
    61743,  134, -20984,    806, 6496, -924, -1351,   331, 133,   -44};
// Analysis highpass, (1, -3, 3, -1) x sqrt(2)/8.
inline constexpr std::array<std::int32_t, 4> g_array = {11585, -34755, 34755, -11585};
// Synthesis highpass (the analysis lowpass with alternating signs), split into
// the taps that make the even and the odd output samples.
inline constexpr std::array<std::int32_t, 10> gt_even = {
    133, -1351, 6496, -20984, 61743, 134, 806, -924, 331, -44};
inline constexpr std::array<std::int32_t, 10> gt_odd = {
    44, -331, 924, -806, -134, -61743, 20984, -6496, 1351, -133};
// Synthesis lowpass, (1, 3, 3, 1) x sqrt(2)/8, split the same way.
inline constexpr std::array<std::int32_t, 2> ht_even = {34755, 11585};
inline constexpr std::array<std::int32_t, 2> ht_odd = {11585, 34755};

// The shortest sequence the bank filters: analysis mirrors 10 samples at each
// end, synthesis the first 4 and last 5 of a highpass band of at least 4.
inline constexpr std::int32_t kMinFilterLength = 10;
// The longest: a full row or column of the largest image.
inline constexpr std::int32_t kMaxFilterLength = 65535;

// Kinds of extension made by expand_array.
inline constexpr std::int32_t kExtendSymmetric = 0;      // mirror, edge repeated
inline constexpr std::int32_t kExtendAntisymmetric = 2;  // negated mirror about a zero

// One output sample: the Len products pt_involved[i] x spline[i], rounded as
// described above.
std::int16_t inner_prod(const std::int16_t* pt_involved, const std::int32_t* spline,
                        std::int32_t Len);

// Writes the array_len samples x at original_array into `expanded`, extended
// at both ends. With U = upper_limit and L = lower_limit:
//   kExtendSymmetric:     x[U-1] .. x[0], x[0] .. x[N-1], x[N-1] .. x[N-L+1]
//   kExtendAntisymmetric: -x[U-1] .. -x[0], 0, x[0] .. x[N-1], 0 if `even`,
//                         -x[N-1] .. -x[N-L]
// Negation wraps in 16 bits. A mirrored sample that would lie outside x is
// written as 0 (it happens for a highpass band of 4 samples, whose last
// extension sample synthesis never uses). Any other type writes nothing.
void expand_array(std::int16_t* expanded, const std::int16_t* original_array,
                  std::int32_t array_len, std::int32_t upper_limit,
                  std::int32_t lower_limit, std::int32_t type, std::int32_t even);

// Analysis of the LoopLen samples in `buffer` (only read) into lowpass_len
// samples at `buftemp` and highpass_len samples at `buftemp1`; `sym_expand`
// is scratch for LoopLen + 20 samples. The band lengths must be those of
// LoopLen. Returns false, having written nothing, when LoopLen lies outside
// kMinFilterLength..kMaxFilterLength or the band lengths do not match it.
bool VrekFilter(const std::int16_t* buffer, std::int16_t* buftemp,
                std::int16_t* buftemp1, std::int16_t* sym_expand,
                std::int32_t LoopLen, std::int32_t lowpass_len,
                std::int32_t highpass_len);

// Synthesis of N = 2 x HalfLen + 1 - even samples into `buffer` from the
// lowpass band at `buftemp` (HalfLen + 1 samples, lowpass_len) and the
// highpass band at `buftemp1` (highpass_len samples), both only read;
// `even` is 1 for even N and 0 for odd N. `sym_expand` is scratch for
// highpass_len + 11 samples. Every output sample is the 16-bit wrapping sum
// of a separately rounded highpass part and lowpass part. Returns false,
// having written nothing, when N lies outside kMinFilterLength..
// kMaxFilterLength or the lengths do not fit together.
bool InvVrekFilter(const std::int16_t* buftemp, const std::int16_t* buftemp1,
                   std::int16_t* buffer, std::int16_t* sym_expand,
                   std::int32_t lowpass_len, std::int32_t highpass_len,
                   std::int32_t HalfLen, std::int32_t even);

}  // namespace corvane
