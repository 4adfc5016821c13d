#include "sequence/sequence_functions.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace sequence {

namespace {

constexpr char kPresetSymbols[] = "PIVDTGSAHQLEKWNRFYMC";

std::string& Symbols() {
  static std::string symbols = kPresetSymbols;
  return symbols;
}

}  // namespace

const std::string& SymbolTable() { return Symbols(); }

void ResetSymbolTable() { Symbols() = kPresetSymbols; }

int SymbolIndex(char c) {
  if (c == '-') return -1;
  std::string& symbols = Symbols();
  size_t at = symbols.find(c);
  if (at != std::string::npos) return static_cast<int>(at);
  if (symbols.size() < static_cast<size_t>(kMaxSymbols)) {
    symbols += c;
    return static_cast<int>(symbols.size()) - 1;
  }
  // The table is full: further characters count as one symbol.
  return kMaxSymbols - 1;
}

// ---- DataSource_SeqFunction ----------------------------------------------------------------------

DataSource_SeqFunction::~DataSource_SeqFunction() {
  if (source_ && IsLiveDataSource(source_)) {
    source_->ForgetListener(this);
    source_->Release();
  }
}

void DataSource_SeqFunction::OnSourceNotify(int32_t code, intptr_t) {
  if (code == kCodeDataChanged) Recompute();
  // The set is finished: it is no longer read.
  if (code == kCodeFinished) source_ = nullptr;
}

void DataSource_SeqFunction::Recompute() {
  values_.assign(static_cast<size_t>(std::max(ColumnCount(), 0)), 0.0f);
  categorical_ = false;
  if (!values_.empty()) Compute(&values_, &categorical_);
  DataSourceBase::NotifyChanged();
}

void DataSource_SeqFunction::Release() {
  // The set loses this function's reference only when the function is
  // finished: with two holders, the first Release must not finish the set.
  int32_t before = refCount();
  DataSourceBase::Release();
  if (before <= 1 && source_ && IsLiveDataSource(source_)) {
    DataSource_AlignedSet* set = source_;
    source_ = nullptr;
    set->ForgetListener(this);
    set->Release();
  }
}

void DataSource_SeqFunction::SetSource(DataSource_AlignedSet* set) {
  if (source_ && IsLiveDataSource(source_)) {
    source_->ForgetListener(this);
    source_->Release();
  }
  source_ = set;
  if (set) set->ListenSource(this);
  Recompute();
}

int DataSource_SeqFunction::ColumnCount() const { return source_ ? source_->ColumnCount() : 0; }

const std::vector<float>& DataSource_SeqFunction::Values(bool* categorical) const {
  if (categorical) *categorical = categorical_;
  return values_;
}

TextValue DataSource_SeqFunction::ValueText(int i) const {
  if (i < 0 || static_cast<size_t>(i) >= values_.size()) return TextValue::Of("");
  char text[32];
  std::snprintf(text, sizeof text, "%.3g", static_cast<double>(values_[static_cast<size_t>(i)]));
  return TextValue::Of(text);
}

std::vector<const std::string*> DataSource_SeqFunction::Rows() const {
  std::vector<const std::string*> rows;
  if (source_ == nullptr) return rows;
  int count = source_->SequenceCount();
  for (int j = 0; j < count; ++j) {
    const std::string* row = source_->Residues(j);
    if (row) rows.push_back(row);
  }
  return rows;
}

namespace {

// The character of a row at a column; a row shorter than the set counts as
// gaps there.
char At(const std::string& row, size_t column) { return column < row.size() ? row[column] : '-'; }

}  // namespace

// ---- Simple matching -----------------------------------------------------------------------------

void DataSource_SeqFunction_Simple::Compute(std::vector<float>* values, bool* categorical) {
  *categorical = true;
  std::vector<const std::string*> rows = Rows();
  for (size_t i = 0; i < values->size(); ++i) {
    float value = 2;
    bool residueSeen = false, gapSeen = false;
    char first = 0;
    for (const std::string* row : rows) {
      char c = At(*row, i);
      if (c == '-') {
        if (residueSeen) value = 1;
        gapSeen = true;
        continue;
      }
      if (first == 0) first = c;
      if (gapSeen) value = 1;
      else if (c != first) value = 4;
      residueSeen = true;
    }
    (*values)[i] = value;
  }
}

// ---- Variability and consistency -----------------------------------------------------------------

std::vector<std::vector<int>> DataSource_SeqFunction_KWIndex::ColumnCounts(const std::vector<const std::string*>& rows,
                                                                           int columns) {
  std::vector<std::vector<int>> counts(static_cast<size_t>(columns), std::vector<int>(kMaxSymbols, 0));
  for (const std::string* row : rows)
    for (int i = 0; i < columns; ++i) {
      int s = SymbolIndex(At(*row, static_cast<size_t>(i)));
      if (s >= 0) counts[static_cast<size_t>(i)][static_cast<size_t>(s)] += 1;
    }
  return counts;
}

void DataSource_SeqFunction_KWIndex::Compute(std::vector<float>* values, bool* categorical) {
  *categorical = false;
  auto counts = ColumnCounts(Rows(), static_cast<int>(values->size()));
  for (size_t i = 0; i < values->size(); ++i) {
    int k = 0, m = 0, n = 0;
    for (int c : counts[i]) {
      k += c > 0 ? 1 : 0;
      m = std::max(m, c);
      n += c;
    }
    // A column of gaps alone varies not at all.
    (*values)[i] = n == 0 ? 0.0f : static_cast<float>(static_cast<double>(k) / m / n);
  }
}

void DataSource_SeqFunction_Consistency::Compute(std::vector<float>* values, bool* categorical) {
  *categorical = false;
  auto counts = ColumnCounts(Rows(), static_cast<int>(values->size()));
  for (size_t i = 0; i < values->size(); ++i) {
    double repeats = 0;
    int n = 0;
    for (int c : counts[i]) {
      if (c > 1) repeats += c - 1;
      n += c;
    }
    (*values)[i] = n >= 2 ? static_cast<float>(repeats / (n - 1)) : 1.0f;
  }
}

// ---- Property ------------------------------------------------------------------------------------

DataSource_SeqFunction_Property::DataSource_SeqFunction_Property(DataSource_AlignedSet* set, int attributeIndex) {
  const char* name = set ? set->AttrName(attributeIndex) : nullptr;
  attribute = name ? name : "";
}

void DataSource_SeqFunction_Property::Compute(std::vector<float>* values, bool* categorical) {
  *categorical = false;
  DataSource_AlignedSet* set = Source();
  std::vector<std::string> texts(values->size());
  for (size_t i = 0; i < values->size(); ++i) texts[i] = set->Get(attribute.c_str(), static_cast<int>(i)).Text();
  for (size_t i = 0; i < values->size() && !*categorical; ++i) {
    const char* text = texts[i].c_str();
    char* end = nullptr;
    double number = std::strtod(text, &end);
    if (end == text) *categorical = true;
    else (*values)[i] = static_cast<float>(number);
  }
  if (!*categorical) return;
  int counter = 0;
  for (size_t i = 0; i < values->size(); ++i) {
    size_t j = 0;
    while (j < i && texts[j] != texts[i]) ++j;
    if (j < i) {
      (*values)[i] = (*values)[j];
    } else {
      (*values)[i] = static_cast<float>(counter % 12);
      counter += 1;
    }
  }
}

TextValue DataSource_SeqFunction_Property::ValueText(int i) const {
  if (Source() == nullptr || i < 0 || i >= ColumnCount()) return TextValue::Of("");
  return TextValue::Of(Source()->Get(attribute.c_str(), i).Text());
}

}  // namespace sequence
