// The objects that hold the user's protein sequences and alignments, the
// project object, and the process-wide lists in which all of them live.
//
// Texts (labels, headers, names) have no length limit: nothing the user
// typed or a file held is cut.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sequence/object_model.h"
#include "sequence/owning_array.h"

namespace sequence {

class MSA;
class MSAString;
class PhyloTree;
class Sequence;

// The molecule a sequence was taken from.
struct StructureLink {
  Sequence* sequence = nullptr;
  // The molecule file's path when the sequence was taken; empty when the
  // molecule had no file.
  std::string fileName;
};

class Sequence : public QLObject {
 public:
  Sequence();
  ~Sequence() override;

  TextValue Get(const char* name, int index) const override;
  int Count(const char* name) const override;
  void Set(const char* name, int index, const char* value) override;
  void WriteXml(XmlWriter& writer) const override;
  void ReadXml(XmlReader& reader, int pass) override;
  void MergeXml(XmlReader& reader, int pass) override { ReadXml(reader, pass); }

  const std::string& residues() const { return residues_; }
  int32_t length() const { return static_cast<int32_t>(residues_.size()); }
  // Residues become n characters (blanks) for the caller to fill; the
  // secondary-structure prediction no longer fits and is dropped.
  void SetLength(int32_t n);
  char* MutableResidues() { return residues_.data(); }
  void SetResidues(std::string residues);
  void AppendResidues(const char* text, int32_t n);
  // The FASTA form: ">" and the header, the residues in lines of 70, an
  // empty line.
  void WriteFasta(std::string* out) const;

  std::string label;   // shown in lists, matched against tree leaves
  std::string header;  // the description line of FASTA
  std::optional<std::string> secondaryStructure;
  std::unique_ptr<StructureLink> structureLink;
  bool active = true;

 private:
  std::string residues_;
};

// One row of an alignment: residue letters and '-' for gaps.
class MSAString : public QLObject {
 public:
  MSAString();
  ~MSAString() override;

  TextValue Get(const char* name, int index) const override;
  int Count(const char* name) const override;
  void WriteXml(XmlWriter& writer) const override;
  void ReadXml(XmlReader& reader, int pass) override;
  void MergeXml(XmlReader& reader, int pass) override { ReadXml(reader, pass); }

  const std::string& residues() const { return residues_; }
  int32_t length() const { return static_cast<int32_t>(residues_.size()); }
  void SetResidues(std::string residues) { residues_ = std::move(residues); }
  void AppendResidues(const char* text, int32_t n);
  // -1 with *isResidue 0 for a gap; else the number of residues before the
  // column (the 0-based residue index in the base sequence).
  int32_t ResidueNumberAt(int32_t column, bool* isResidue) const;

  // Not owned. A sequence that is destroyed clears the references of the
  // rows that point to it.
  Sequence* baseSequence = nullptr;
  MSA* baseMsa = nullptr;
  bool isVirtual = false;

 private:
  std::string residues_;
};

class MSA : public QLObject {
 public:
  MSA();
  ~MSA() override;

  void WriteXml(XmlWriter& writer) const override;
  void ReadXml(XmlReader& reader, int pass) override { ReadOrMerge(reader, pass, false); }
  void MergeXml(XmlReader& reader, int pass) override { ReadOrMerge(reader, pass, true); }

  // The first row of `sequence`, or null.
  MSAString* RowOfSequence(const Sequence* sequence) const;
  int RowCount() const { return static_cast<int>(rows.size()); }

  std::string label;
  // The alignment owns its rows and destroys them with itself.
  bool isBaseMsa = true;
  std::vector<MSAString*> rows;
  int32_t width = 0;

 private:
  void ReadOrMerge(XmlReader& reader, int pass, bool merge);
  // Rows that the project reader made for an alignment that does not own
  // its rows: the alignment frees them.
  std::vector<std::unique_ptr<MSAString>> readRows_;
};

class ProjectObject : public QLObject {
 public:
  explicit ProjectObject(std::string name);
  // Destroys the whole workspace content: every sequence, alignment and tree.
  ~ProjectObject() override;

  TextValue Get(const char* name, int index) const override;
  int Count(const char* name) const override;
  void WriteXml(XmlWriter& writer) const override;
  void ReadXml(XmlReader& reader, int pass) override { ReadOrMerge(reader, pass, false); }
  void MergeXml(XmlReader& reader, int pass) override { ReadOrMerge(reader, pass, true); }

  std::string name;

 private:
  void ReadOrMerge(XmlReader& reader, int pass, bool merge);
  // Where each list stood before a merge appended to it (set by pass 0).
  int mergeStart_[3] = {0, 0, 0};
};

// ---- The workspace's global lists -----------------------------------------------------------------

struct SequenceWorkspace {
  OwningArray<Sequence> sequenceList;
  OwningArray<MSA> msaList;
  OwningArray<PhyloTree> treeList;
  MSA* currentMsa = nullptr;
  PhyloTree* currentTree = nullptr;
  std::unique_ptr<ProjectObject> currentProject;
};
SequenceWorkspace& Workspace();

inline OwningArray<Sequence>& SequenceList() { return Workspace().sequenceList; }
inline OwningArray<MSA>& MsaList() { return Workspace().msaList; }
OwningArray<PhyloTree>& TreeList();

Sequence* AppendNewSequence(OwningArray<Sequence>& list);
MSA* AppendNewMSA(OwningArray<MSA>& list);
PhyloTree* AppendNewPhyloTree(OwningArray<PhyloTree>& list);
// Removes entry i of a sequence list and destroys that sequence.
void RemoveSequenceAt(OwningArray<Sequence>& list, int i);
void ClearSequenceList();
void ClearMsaList();
void ClearTreeList();
// The first sequence whose label equals the text exactly, or null.
Sequence* FindSequenceByLabel(const char* text);

// Makes a project of that name current when there is none; answers it.
ProjectObject* EnsureCurrentProject(const char* name = "New Project");
// Destroys the current project and with it the workspace content; the lists
// are emptied even when there was no project.
void DestroyProject();

}  // namespace sequence
