// Sequence functions: data sources that turn an aligned set into one number
// per alignment column (a conservation or variability score, or a property
// read from the alignment's own attributes). A function listens to its set
// and recomputes when the set changes, then tells its own listener.
#pragma once

#include <string>
#include <vector>

#include "sequence/data_sources.h"

namespace sequence {

class DataSource_SeqFunction : public DataSourceBase {
 public:
  // Lets go of its set.
  ~DataSource_SeqFunction() override;
  // Code 12 from the set: the values are computed again.
  void OnSourceNotify(int32_t code, intptr_t arg) override;
  // Computes the values, then tells the listener code 12.
  void NotifyChanged() override { Recompute(); }
  void Recompute();
  // Lets go of the set as well, on every call.
  void Release() override;

  DataSource_AlignedSet* Source() const { return source_; }
  // Lets go of the previous set, listens to the new one and computes.
  void SetSource(DataSource_AlignedSet* set);
  int ColumnCount() const;
  // The values (empty when the set has no columns); `categorical`, when
  // given, receives whether they are class numbers.
  const std::vector<float>& Values(bool* categorical = nullptr) const;
  bool IsCategorical() const { return categorical_; }
  // Value i as "%.3g"; the empty text outside the columns.
  virtual TextValue ValueText(int i) const;

 protected:
  // Fills one value per column and says whether they are class numbers.
  virtual void Compute(std::vector<float>* values, bool* categorical) = 0;
  // The members' rows, for the computations.
  std::vector<const std::string*> Rows() const;

 private:
  DataSource_AlignedSet* source_ = nullptr;
  std::vector<float> values_;
  bool categorical_ = false;
};

// 2 where every row holds one residue (or every row a gap), 1 where gaps and
// residues mix, 4 where different residues meet without a gap.
class DataSource_SeqFunction_Simple : public DataSource_SeqFunction {
 protected:
  void Compute(std::vector<float>* values, bool* categorical) override;
};

// The variability index k / m / n of a column: k different residues, the
// most common seen m times, n residues in all (gaps not counted).
class DataSource_SeqFunction_KWIndex : public DataSource_SeqFunction {
 protected:
  void Compute(std::vector<float>* values, bool* categorical) override;
  // Per column, the count of each symbol of the symbol table.
  static std::vector<std::vector<int>> ColumnCounts(const std::vector<const std::string*>& rows, int columns);
};

// The share of residues that repeat: the sum of (count - 1) over the symbols
// seen more than once, over (n - 1); 1 below two residues.
class DataSource_SeqFunction_Consistency : public DataSource_SeqFunction_KWIndex {
 protected:
  void Compute(std::vector<float>* values, bool* categorical) override;
};

// A per-column attribute of the set: numbers as they are, or texts turned
// into classes 0 to 11.
class DataSource_SeqFunction_Property : public DataSource_SeqFunction {
 public:
  DataSource_SeqFunction_Property(DataSource_AlignedSet* set, int attributeIndex);
  TextValue ValueText(int i) const override;
  std::string attribute;

 protected:
  void Compute(std::vector<float>* values, bool* categorical) override;
};

// The symbols counted by the variability and consistency functions: the
// twenty amino acids first, then every other character as it is met (at
// most 100 symbols; characters beyond share the last).
int SymbolIndex(char c);
const std::string& SymbolTable();
// Back to the twenty amino acids.
void ResetSymbolTable();
inline constexpr int kMaxSymbols = 100;

}  // namespace sequence
