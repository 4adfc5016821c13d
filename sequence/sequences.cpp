#include "sequence/sequences.h"

#include <algorithm>
#include <cstring>

#include "sequence/data_sources.h"
#include "sequence/phylo_tree.h"

namespace sequence {

namespace {

// While the whole workspace is torn down, the objects do not scrub the
// references that other objects hold to them: those go too.
bool g_tearingDown = false;

struct TearDownScope {
  bool previous;
  TearDownScope() : previous(g_tearingDown) { g_tearingDown = true; }
  ~TearDownScope() { g_tearingDown = previous; }
};

// Residue `index` as a one-character text, null outside the text.
TextValue CharacterAt(const std::string& text, int index) {
  if (index < 0 || static_cast<size_t>(index) >= text.size()) return {};
  return TextValue::Of(std::string_view(text).substr(static_cast<size_t>(index), 1));
}

}  // namespace

SequenceWorkspace& Workspace() {
  static SequenceWorkspace workspace;
  return workspace;
}

OwningArray<PhyloTree>& TreeList() { return Workspace().treeList; }

// ---- Sequence ------------------------------------------------------------------------------------

Sequence::Sequence() {
  DeclareAttribute("res");
  DeclareAttribute("residues");
  DeclareAttribute("label");
}

Sequence::~Sequence() {
  if (g_tearingDown) return;
  for (MSA* msa : MsaList())
    for (MSAString* row : msa->rows)
      if (row->baseSequence == this) row->baseSequence = nullptr;
}

TextValue Sequence::Get(const char* name, int index) const {
  if (EqualsNoCase(name, "res")) return CharacterAt(residues_, index);
  if (EqualsNoCase(name, "residues")) return TextValue::Of(residues_);
  if (EqualsNoCase(name, "label")) return TextValue::Of(label);
  return QLObject::Get(name, index);
}

int Sequence::Count(const char* name) const {
  if (EqualsNoCase(name, "res")) return length();
  return QLObject::Count(name);
}

void Sequence::Set(const char* name, int index, const char* value) {
  if (EqualsNoCase(name, "label")) {
    if (value != nullptr) label = value;
    return;
  }
  QLObject::Set(name, index, value);
}

void Sequence::SetLength(int32_t n) {
  residues_.assign(static_cast<size_t>(std::max(n, 0)), ' ');
  secondaryStructure.reset();
}

void Sequence::SetResidues(std::string residues) {
  residues_ = std::move(residues);
  secondaryStructure.reset();
}

void Sequence::AppendResidues(const char* text, int32_t n) {
  if (text != nullptr && n > 0) residues_.append(text, static_cast<size_t>(n));
}

void Sequence::WriteFasta(std::string* out) const {
  *out += '>';
  *out += header;
  *out += '\n';
  for (size_t i = 0; i < residues_.size(); i += 70) {
    out->append(residues_, i, 70);
    *out += '\n';
  }
  *out += '\n';
}

// ---- MSAString -----------------------------------------------------------------------------------

MSAString::MSAString() {
  DeclareAttribute("res");
  DeclareAttribute("residues");
  DeclareAttribute("label");
}

MSAString::~MSAString() {
  baseSequence = nullptr;
  if (g_tearingDown) return;
  // Alignments that list the row without owning it, and tree nodes that show
  // it, forget it.
  for (MSA* msa : MsaList())
    if (msa != baseMsa || !msa->isBaseMsa) std::erase(msa->rows, this);
  for (PhyloTree* tree : TreeList())
    for (NodeIterator it(tree); it.Valid(); it.Advance())
      if (it.Node()->row == this) it.Node()->row = nullptr;
}

TextValue MSAString::Get(const char* name, int index) const {
  if (EqualsNoCase(name, "residues")) return TextValue::Of(residues_);
  if (EqualsNoCase(name, "res")) return CharacterAt(residues_, index);
  if (EqualsNoCase(name, "label") && baseSequence != nullptr) return TextValue::Of(baseSequence->label);
  return QLObject::Get(name, index);
}

int MSAString::Count(const char* name) const {
  if (EqualsNoCase(name, "res")) return length();
  return QLObject::Count(name);
}

void MSAString::AppendResidues(const char* text, int32_t n) {
  if (text != nullptr && n > 0) residues_.append(text, static_cast<size_t>(n));
}

int32_t MSAString::ResidueNumberAt(int32_t column, bool* isResidue) const {
  bool residue = column >= 0 && column < length() && residues_[static_cast<size_t>(column)] != '-';
  if (isResidue) *isResidue = residue;
  if (!residue) return -1;
  return static_cast<int32_t>(std::count_if(residues_.begin(), residues_.begin() + column, [](char c) { return c != '-'; }));
}

// ---- MSA -----------------------------------------------------------------------------------------

MSA::MSA() = default;

MSA::~MSA() {
  std::vector<MSAString*> owned = std::move(rows);
  rows.clear();
  ForgetMsaInDataSources(this);
  if (isBaseMsa)
    for (MSAString* row : owned)
      if (std::none_of(readRows_.begin(), readRows_.end(), [row](const auto& r) { return r.get() == row; })) delete row;
  if (g_tearingDown) return;
  SequenceWorkspace& w = Workspace();
  if (w.currentMsa == this) w.currentMsa = nullptr;
  for (PhyloTree* tree : w.treeList)
    if (tree->baseMsa == this) tree->baseMsa = nullptr;
  for (MSA* msa : w.msaList)
    for (MSAString* row : msa->rows)
      if (row->baseMsa == this) row->baseMsa = nullptr;
}

MSAString* MSA::RowOfSequence(const Sequence* sequence) const {
  if (sequence == nullptr) return nullptr;
  for (MSAString* row : rows)
    if (row->baseSequence == sequence) return row;
  return nullptr;
}

// ---- ProjectObject -------------------------------------------------------------------------------

ProjectObject::ProjectObject(std::string projectName) : name(std::move(projectName)) {
  kind = 1;
  DeclareAttribute("seqs");
  DeclareAttribute("msas");
  DeclareAttribute("trees");
}

ProjectObject::~ProjectObject() {
  TearDownScope scope;
  ClearSequenceList();
  ClearMsaList();
  ClearTreeList();
  Workspace().currentMsa = nullptr;
  Workspace().currentTree = nullptr;
}

namespace {

template <typename T>
TextValue HandleAt(const OwningArray<T>& list, int index) {
  if (index < 0 || index >= list.Count()) return {};
  return FormatObjectHandle(list.At(index));
}

}  // namespace

TextValue ProjectObject::Get(const char* attribute, int index) const {
  if (EqualsNoCase(attribute, "seqs")) return HandleAt(SequenceList(), index);
  if (EqualsNoCase(attribute, "msas")) return HandleAt(MsaList(), index);
  if (EqualsNoCase(attribute, "trees")) return HandleAt(TreeList(), index);
  return QLObject::Get(attribute, index);
}

int ProjectObject::Count(const char* attribute) const {
  if (EqualsNoCase(attribute, "seqs")) return SequenceList().Count();
  if (EqualsNoCase(attribute, "msas")) return MsaList().Count();
  if (EqualsNoCase(attribute, "trees")) return TreeList().Count();
  return QLObject::Count(attribute);
}

// ---- List operations -----------------------------------------------------------------------------

Sequence* AppendNewSequence(OwningArray<Sequence>& list) { return list.AddNew(); }

MSA* AppendNewMSA(OwningArray<MSA>& list) { return list.AddNew(); }

PhyloTree* AppendNewPhyloTree(OwningArray<PhyloTree>& list) { return list.AddNew(); }

void RemoveSequenceAt(OwningArray<Sequence>& list, int i) { list.RemoveAt(i); }

void ClearSequenceList() { SequenceList().Clear(); }

void ClearMsaList() {
  MsaList().Clear();
  Workspace().currentMsa = nullptr;
}

void ClearTreeList() {
  TreeList().Clear();
  Workspace().currentTree = nullptr;
}

Sequence* FindSequenceByLabel(const char* text) {
  if (text == nullptr) return nullptr;
  for (Sequence* s : SequenceList())
    if (s->label == text) return s;
  return nullptr;
}

ProjectObject* EnsureCurrentProject(const char* name) {
  SequenceWorkspace& w = Workspace();
  if (!w.currentProject) w.currentProject = std::make_unique<ProjectObject>(name);
  return w.currentProject.get();
}

void DestroyProject() {
  SequenceWorkspace& w = Workspace();
  TearDownScope scope;
  w.currentProject.reset();
  ClearSequenceList();
  ClearMsaList();
  ClearTreeList();
}

}  // namespace sequence
