// Data sources: the reference-counted views through which every window of
// the sequence workspace looks at its data (sequences, alignment rows, tree
// nodes, per-column function values). Each source tells exactly one listener
// (a window or another source) when its data changes. The registry lists the
// live sources; the workspace's broadcast reaches the docked windows first
// and then every live source.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/win/window_types.h"
#include "sequence/object_model.h"

namespace sequence {

class MSA;
class MSAString;
class PhyloNode;
class PhyloTree;
class Sequence;

// The workspace's notification message: wParam's low 16 bits hold the code,
// lParam the argument. Always sent, never posted.
inline constexpr uint32_t kWorkspaceNotifyMessage = platform::win::WM_APP + 1;

// Notification codes. Codes 6 and 13 are answered by the project window,
// the tree viewer and the sequence viewer but were never given a sender or
// a meaning elsewhere; they are defined here, once, with the meaning those
// windows give them.
enum NotifyCode : int32_t {
  kCodeSequencesChanged = 1,     // the sequence list or residues changed
  kCodeLabelChanged = 2,         // an object's label changed (argument: the object)
  kCodeActivityChanged = 3,      // sequences changed in activity or membership
  kCodeTreeListChanged = 4,      // the tree list changed
  kCodeCurrentTreeChanged = 5,   // the current tree changed
  kCodeStructureLinksChanged = 6,  // sequences' links to the molecule changed: lists and tree views refresh
  kCodeTreeDrawingChanged = 7,   // a tree viewer's drawing changed (argument: its view record)
  kCodeMsaListChanged = 8,       // the alignment list changed
  kCodeCurrentMsaChanged = 9,    // the current alignment changed
  kCodeColumnPickChanged = 11,   // a function graph's column pick changed
  kCodeDataChanged = 12,         // this source's data changed (to its listener)
  kCodeViewersRefill = 13,       // sequence viewers rebuild their text from their sources
  kCodeChoicesFilling = 14,      // a chooser list is being filled (argument: the list)
  kCodeNodeSelectionChanged = 16,  // a tree viewer's node selection changed (argument: its view record)
  kCodeFinished = 17,            // this source is finished (to its listener)
  kCodeOutputText = 18,          // text for the output window (argument: the text)
};

class DataSourceBase : public QLObject {
 public:
  DataSourceBase();
  // Tells a listener that the source is finished and takes it out of the
  // registry when it is still there.
  ~DataSourceBase() override;

  // Data sources are never written to a project file.
  void WriteXml(XmlWriter&) const override {}
  void ReadXml(XmlReader&, int) override {}
  void MergeXml(XmlReader&, int) override {}

  // A broadcast or a source this one listens to tells it something.
  virtual void OnSourceNotify(int32_t /*code*/, intptr_t /*arg*/) {}
  // Tells the listener code 12.
  virtual void NotifyChanged();
  // One holder less; at zero the listener hears code 17, the source loses
  // its listener and leaves the registry.
  virtual void Release();

  // Adds delta holders; when the count drops below 1, Release runs.
  void AddRef(int delta);
  // The window (or source) becomes the one listener and holds a reference.
  void ListenWindow(platform::win::WindowHandle window);
  void ListenSource(DataSourceBase* source);
  // The listener is gone: it is forgotten without being told anything.
  void ForgetListener(const void* listener);

  void SetName(const std::string& text) { name_ = text; }
  const std::string& GetName() const { return name_; }
  int32_t refCount() const { return refCount_; }
  bool HasListener() const { return hasListener_; }
  bool ListenerIsSource() const { return listenerIsSource_; }
  platform::win::WindowHandle ListenerWindow() const { return hasListener_ && !listenerIsSource_ ? listenerWindow_ : 0; }
  DataSourceBase* ListenerSource() const { return hasListener_ && listenerIsSource_ ? listenerSource_ : nullptr; }

  // The zoom step of a sequence viewer that shows the source.
  int32_t zoomStep = 0;

 protected:
  void TellListener(int32_t code, intptr_t arg);

 private:
  std::string name_ = "DataSource";
  bool hasListener_ = false;
  bool listenerIsSource_ = false;
  platform::win::WindowHandle listenerWindow_ = 0;
  DataSourceBase* listenerSource_ = nullptr;
  int32_t refCount_ = 0;
};

// The live sources, in construction order.
const std::vector<DataSourceBase*>& DataSourceRegistry();
bool IsLiveDataSource(const DataSourceBase* source);

// Sends the code to every docked window but `excepted`, then to every live
// source in registry order; sources that reactions make are told too, and a
// source that a reaction finishes before its turn is not. Answers the
// registry's final length.
int NotifyDataSources(int32_t code, intptr_t arg, platform::win::WindowHandle excepted);
int NotifyDataSourcesNow(int32_t code, intptr_t arg);

// The docked windows that broadcasts reach (the docking framework adds and
// removes them).
void AddBroadcastWindow(platform::win::WindowHandle window);
void RemoveBroadcastWindow(platform::win::WindowHandle window);
const std::vector<platform::win::WindowHandle>& BroadcastWindows();

// Sources are made with new and, once finished (count at zero), freed when
// the next outermost broadcast starts: no holder uses a source after code 17.
// A source that its maker destroys itself must not be left in this state.
void CollectFinishedDataSources();
// Frees every source, live or finished (program exit and tests).
void FreeAllDataSources();

// ---- Sequence sets and aligned sets ---------------------------------------------------------------

// One member of a sequence set as Members lists it.
struct SetMember {
  Sequence* sequence = nullptr;            // null for a row of no sequence (an ancestor)
  const std::string* residues = nullptr;  // null when there is none
  int length = 0;
};

// A numbered list of sequences, each with its residue text.
class DataSource_SequenceSet : public DataSourceBase {
 public:
  DataSource_SequenceSet();
  TextValue Get(const char* name, int index) const override;
  int Count(const char* name) const override;

  virtual int SequenceCount() const = 0;
  virtual void SetAuxPointer(void* pointer) { auxPointer_ = pointer; }
  // Residue text of member i (an aligned set: the row with '-' for gaps);
  // null when there is none.
  virtual const std::string* Residues(int i) const = 0;
  virtual int Length(int i) const = 0;
  virtual Sequence* SequenceAt(int i) const = 0;
  // Every member in order, in one pass over the source: what SequenceAt,
  // Residues and Length answer for 0 .. SequenceCount() - 1. Code that visits
  // all members takes them from here, since looking one up may cost a walk
  // over those before it.
  virtual std::vector<SetMember> Members() const;

 private:
  void* auxPointer_ = nullptr;
};

// A sequence set whose members are rows of one alignment, all of one width.
class DataSource_AlignedSet : public DataSource_SequenceSet {
 public:
  TextValue Get(const char* name, int index) const override;
  int Length(int) const override { return ColumnCount(); }
  virtual int ColumnCount() const = 0;
  virtual MSAString* RowAt(int i) const = 0;
};

// Every sequence of the workspace (only the active ones with "Active Only").
class DataSource_SequenceSet_All : public DataSource_SequenceSet {
 public:
  explicit DataSource_SequenceSet_All(uint32_t flags);
  void OnSourceNotify(int32_t code, intptr_t arg) override;
  int SequenceCount() const override;
  const std::string* Residues(int i) const override;
  int Length(int i) const override;
  Sequence* SequenceAt(int i) const override;
  std::vector<SetMember> Members() const override;

  bool activeOnly = false;
};

// The rows of one alignment; the alignment's attributes with "seqs" in front.
class DataSource_AlignedSet_MSA : public DataSource_AlignedSet {
 public:
  DataSource_AlignedSet_MSA(MSA* msa, uint32_t flags);
  TextValue Get(const char* name, int index) const override;
  int Count(const char* name) const override;
  const char* AttrName(int i) const override;
  void Set(const char* name, int index, const char* value) override;
  int FindAttr(const char* name) const override;
  int AttrCount() const override;
  void OnSourceNotify(int32_t code, intptr_t arg) override;

  int SequenceCount() const override;
  const std::string* Residues(int i) const override;
  Sequence* SequenceAt(int i) const override;
  int ColumnCount() const override;
  MSAString* RowAt(int i) const override;
  std::vector<SetMember> Members() const override;

  MSA* msa = nullptr;
  bool activeOnly = false;
};

// Whichever alignment is current; follows it on code 9.
class DataSource_AlignedSet_PrimaryMSA : public DataSource_AlignedSet_MSA {
 public:
  explicit DataSource_AlignedSet_PrimaryMSA(uint32_t flags);
  void OnSourceNotify(int32_t code, intptr_t arg) override;
};

// An alignment is being destroyed: sources that show it show nothing.
void ForgetMsaInDataSources(const MSA* msa);

// The row through which the workspace reaches the molecule: the first member
// whose sequence has a structure link, else the first such row of an
// alignment behind the members' rows; null when none.
MSAString* FirstRowWithStructure(const DataSource_AlignedSet* set);

}  // namespace sequence
