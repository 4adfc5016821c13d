// The vector row of the affine-gap passes against the column-by-column
// recurrence it stands for, on rows of every length around the vector width.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <vector>

#include "align/gap_rows.h"

namespace {

using align::gap_rows::kPadding;

struct RowState {
  std::vector<int> H, E;
};

// The recurrence one column at a time.
RowState ColumnByColumn(RowState s, const std::vector<int>& scores, int N, int diag0, int h0, int f0, int g,
                        int h, bool local) {
  int p = diag0;
  int hh = h0;
  int f = f0;
  for (int j = 1; j <= N; ++j) {
    f = std::max(f - h, hh - g - h);
    int e = std::max(s.E[j] - h, s.H[j] - g - h);
    hh = std::max({p + scores[j], f, e});
    if (local) hh = std::max(hh, 0);
    p = s.H[j];
    s.H[j] = hh;
    s.E[j] = e;
  }
  return s;
}

TEST(AlignGapRows, VectorRowsEqualTheRecurrence) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> score(-80, 120);
  struct Case {
    int g, h;
  };
  // Dear and cheap openings, a free one, and extensions of nucleic size.
  const Case cases[] = {{200, 1}, {0, 1}, {37, 0}, {3000, 666}};
  for (const Case& c : cases) {
    for (int N : {0, 1, 7, 8, 9, 15, 16, 17, 23, 32, 33, 61}) {
      for (bool local : {false, true}) {
        SCOPED_TRACE(::testing::Message() << "g " << c.g << " h " << c.h << " N " << N << " local " << local);
        std::vector<int> scores(N + kPadding + 1, 0);
        RowState expected{std::vector<int>(N + kPadding + 1, 0), std::vector<int>(N + kPadding + 1, 0)};
        for (int j = 1; j <= N; ++j) {
          scores[j] = score(random);
          expected.H[j] = local ? std::max(0, score(random)) : score(random) - 3 * c.h * j;
          expected.E[j] = expected.H[j] - score(random) - c.g;
        }
        RowState vector = expected;
        const int diag0 = local ? 0 : -c.g;
        const int h0 = local ? 0 : -c.g - c.h;
        const int f0 = h0 - c.g;
        for (int row = 0; row < 3; ++row) {
          expected = ColumnByColumn(expected, scores, N, diag0, h0, f0, c.g, c.h, local);
          // The row reads the previous one (its column 0 the diagonal) and
          // writes the new one into another array, whose padding holds junk.
          std::vector<int> next(vector.H.size(), 12345);
          vector.H[0] = diag0;
          const int largest =
              local ? align::gap_rows::Row<true, true>(vector.H.data(), next.data(), vector.E.data(), N,
                                                        scores.data(), h0, f0, c.g, c.h)
                    : align::gap_rows::Row<false, true>(vector.H.data(), next.data(), vector.E.data(), N,
                                                         scores.data(), h0, f0, c.g, c.h);
          vector.H.swap(next);
          int expectedLargest = INT_MIN;
          for (int j = 1; j <= N; ++j) {
            ASSERT_EQ(vector.H[j], expected.H[j]) << "row " << row << " column " << j;
            ASSERT_EQ(vector.E[j], expected.E[j]) << "row " << row << " column " << j;
            expectedLargest = std::max(expectedLargest, expected.H[j]);
          }
          EXPECT_EQ(largest, expectedLargest);
        }
      }
    }
  }
}

TEST(AlignGapRows, NegativeOpeningsAndHugeExtensionsKeepTheRecurrence) {
  EXPECT_TRUE(align::gap_rows::Applies(0, 0, 10000));
  EXPECT_FALSE(align::gap_rows::Applies(-1, 1, 100));
  EXPECT_FALSE(align::gap_rows::Applies(10, -1, 100));
  EXPECT_FALSE(align::gap_rows::Applies(3000, 666, 1000000));
}

}  // namespace
