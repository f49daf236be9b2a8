// The rules every coder shares: the bin of a coefficient by division and by
// the divider, the units of bins and runs, and what they map back to.
#include <gtest/gtest.h>

#include <cstdint>

#include "coding/bins.h"
#include "coding/symbol_counts.h"
#include "coding/symbols.h"

namespace corvane {
namespace {

// The divider's quotient is exact for every magnitude it is given, at steps
// small, odd, at powers of two and the largest; and so the bin it gives is
// the division's for every coefficient outside the zero zone.
TEST(Bins, TheDividerGivesTheDivisionsBinEverywhere) {
  const std::int16_t steps[] = {1, 2, 3, 7, 25, 255, 256, 1000, 4097, 32767};
  const std::int16_t zones[] = {0, 1, 30, 32767};
  for (const std::int16_t Q : steps) {
    const StepDivider divider(Q);
    for (std::uint32_t n = 0; n < 65536; ++n) ASSERT_EQ(divider.quotient(n), n / static_cast<std::uint32_t>(Q)) << Q;
    for (const std::int16_t Z : zones)
      for (std::int32_t c = -32768; c <= 32767; ++c) {
        if (InZeroZone(c, Z)) continue;
        ASSERT_EQ(BinIndex(c, Z, divider), BinIndex(c, Q, Z)) << "c " << c << " Q " << Q << " Z " << Z;
      }
  }
}

TEST(Bins, LevelsLieAtTheEndOfTheirBinNearestZero) {
  struct Case {
    std::int16_t c, Q, Z;
    std::int32_t bin;
    std::int16_t level;
  };
  const Case cases[] = {{12, 10, 12, 1, 12},    {22, 10, 12, 2, 22},     {-13, 10, 12, 0, -12},
                        {-22, 10, 12, -1, -22}, {800, 10, 12, 79, 792},  {3000, 10, 12, 299, 2992},
                        {0, 1, 0, 0, 0},        {32767, 1, 0, 32768, 32767}};
  for (const Case& t : cases) {
    SCOPED_TRACE(t.c);
    EXPECT_FALSE(InZeroZone(t.c, t.Z));
    EXPECT_EQ(BinIndex(t.c, t.Q, t.Z), t.bin);
    EXPECT_EQ(ReconstructedLevel(t.bin, t.Q, t.Z), t.level);
  }
  // A damaged file's quantizer wraps the level to 16 bits: 3 x 32767.
  EXPECT_EQ(ReconstructedLevel(3, 32767, 32767), 32765);
  EXPECT_TRUE(InZeroZone(-12, 12));
  EXPECT_FALSE(InZeroZone(12, 12));
}

// Every bin a 16-bit coefficient can have comes back from its unit, which
// carries as many extra bytes as its symbol says.
TEST(Symbols, EveryBinSurvivesItsUnit) {
  for (std::int32_t k = -32768; k <= 32768; ++k) {
    const SymbolUnit unit = BinUnit(k);
    ASSERT_FALSE(is_run(unit.symbol)) << k;
    ASSERT_EQ(unit.extraBytes, extra_bytes(unit.symbol)) << k;
    ASSERT_EQ(BinOfUnit(unit.symbol, unit.value), k);
  }
  EXPECT_EQ(BinUnit(74), (SymbolUnit{254, 0, 0}));
  EXPECT_EQ(BinUnit(75), (SymbolUnit{kIndexByteUp, 1, 75}));
  EXPECT_EQ(BinUnit(-74), (SymbolUnit{kIndexByteDown, 1, 74}));
  EXPECT_EQ(BinUnit(-256), (SymbolUnit{kIndexWordDown, 2, 256}));
}

TEST(Symbols, RunsOfAnyLengthSplitIntoUnitsThatAddUp) {
  for (const std::uint32_t run : {1u, 100u, 101u, 255u, 256u, 65535u, 65536u, 200000u}) {
    SCOPED_TRACE(run);
    std::uint32_t covered = 0;
    int units = 0;
    SplitRun(run, [&](const SymbolUnit& unit) {
      ASSERT_TRUE(is_run(unit.symbol));
      ASSERT_EQ(unit.extraBytes, extra_bytes(unit.symbol));
      covered += unit.extraBytes == 0 ? unit.symbol : unit.value;
      ++units;
    });
    EXPECT_EQ(covered, run);
    EXPECT_EQ(units, static_cast<int>((run + kLongestRunUnit - 1) / kLongestRunUnit));
  }
  SymbolTotals totals{};
  CountRun(totals, 0);
  CountRun(totals, 2 * kLongestRunUnit + 7);
  EXPECT_EQ(totals[kRunWord], 2u);
  EXPECT_EQ(totals[7], 1u);
}

}  // namespace
}  // namespace corvane
