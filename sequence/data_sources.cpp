/*
 * Keeps the registry of live data sources, their lifetime and the notifications between them, and
 * implements the sources over sequences and alignments. A source registers itself when
 * constructed, gains a count with each listener, and on its last release moves from the registry
 * to a finished list, to be deleted later at a point where no broadcast is running. Broadcasts go
 * to the windows first and then to every live source, whose handler may pass the change on to its
 * own single listener. The set classes read the workspace's lists on each call and keep no copies,
 * so a notification only has to say that something changed.
 */
#include "sequence/data_sources.h"

#include <algorithm>

#include "platform/win/message_queue.h"
#include "platform/win/window_system.h"
#include "sequence/sequences.h"
#include "sequence/workspace_services.h"

namespace sequence {

namespace {

// A source is in the registry or in the finished list, not in both: Release moves it, and the
// destructor takes it out of either.
struct DataSourceState {
  std::vector<DataSourceBase*> registry;
  // Sources whose count reached zero, waiting to be freed.
  std::vector<DataSourceBase*> finished;
  std::vector<platform::win::WindowHandle> windows;
  int broadcastDepth = 0;
};

// A function-local static is built on first use, so sources made during start-up find it ready.
DataSourceState& DataSourcesState() {
  static DataSourceState state;
  return state;
}

// Sending is synchronous, so an argument that points at a caller's local object stays valid while
// the window handles it. Only the low 16 bits of the code are sent.
void SendToWindow(platform::win::WindowHandle window, int32_t code, intptr_t arg) {
  if (platform::win::IsWindow(window))
    platform::win::SendMessage(window, kWorkspaceNotifyMessage, static_cast<platform::win::WParam>(code & 0xFFFF),
                               static_cast<platform::win::LParam>(arg));
}

// A destroyed window is no longer a listener or a broadcast target.
void OnWindowDestroyed(platform::win::WindowHandle window) {
  std::erase(DataSourcesState().windows, window);
  for (DataSourceBase* source : DataSourcesState().registry)
    source->ForgetListener(reinterpret_cast<const void*>(static_cast<uintptr_t>(window)));
}

// Adding is idempotent, and a reset of the window layer may forget it.
void WatchWindows() { platform::win::AddWindowDestroyListener(OnWindowDestroyed); }

// The result tells Release whether the source was still registered, which keeps a source from
// being queued for deletion twice.
bool RemoveFromRegistry(DataSourceBase* source) {
  std::vector<DataSourceBase*>& r = DataSourcesState().registry;
  auto it = std::find(r.begin(), r.end(), source);
  if (it == r.end()) return false;
  r.erase(it);
  return true;
}

}  // namespace

// ---- DataSourceBase ------------------------------------------------------------------------------

DataSourceBase::DataSourceBase() { DataSourcesState().registry.push_back(this); }

// By now the derived part is gone, so a listener told here must not count on the source's
// overridden methods.
DataSourceBase::~DataSourceBase() {
  if (hasListener_) {
    // Cleared before the listener is told, so that a Release made in its handler does not tell it
    // a second time.
    hasListener_ = false;
    if (listenerIsSource_) {
      // The listening source may itself have left the registry, so it is looked up before it is
      // called.
      if (IsLiveDataSource(listenerSource_)) listenerSource_->OnSourceNotify(kCodeFinished, 0);
    } else {
      SendToWindow(listenerWindow_, kCodeFinished, 0);
    }
  }
  RemoveFromRegistry(this);
  // Done after the notification, because a Release made in the listener's handler may have queued
  // this source as finished.
  std::erase(DataSourcesState().finished, this);
  // Sources that listened to this one forget it.
  for (DataSourceBase* other : DataSourcesState().registry) other->ForgetListener(this);
}

void DataSourceBase::TellListener(int32_t code, intptr_t arg) {
  if (!hasListener_) return;
  if (listenerIsSource_) listenerSource_->OnSourceNotify(code, arg);
  else SendToWindow(listenerWindow_, code, arg);
}

void DataSourceBase::NotifyChanged() { TellListener(kCodeDataChanged, 0); }

// Lowers the count and, at zero or below, retires the source. The object stays allocated until the
// next collection, so a source can be released from inside its own notification handler.
void DataSourceBase::Release() {
  refCount_ -= 1;
  if (refCount_ > 0) return;
  if (hasListener_) {
    TellListener(kCodeFinished, 0);
    hasListener_ = false;
  }
  // A further Release finds the source no longer registered and does not queue it again.
  if (RemoveFromRegistry(this)) DataSourcesState().finished.push_back(this);
}

// With a count of 1, AddRef(-1) gives 0 and calls Release, which lowers it to -1 and retires the
// source. With a count of 2 it gives 1 and the source lives on.
void DataSourceBase::AddRef(int delta) {
  refCount_ += delta;
  if (refCount_ < 1) Release();
}

// There is room for one listener: a later call to this or to ListenSource takes its place, while
// every call adds to the count.
void DataSourceBase::ListenWindow(platform::win::WindowHandle window) {
  WatchWindows();
  refCount_ += 1;
  hasListener_ = true;
  listenerIsSource_ = false;
  listenerWindow_ = window;
  listenerSource_ = nullptr;
}

// No window watch is needed here, since a source's destructor makes the others forget it.
void DataSourceBase::ListenSource(DataSourceBase* source) {
  refCount_ += 1;
  hasListener_ = true;
  listenerIsSource_ = true;
  listenerSource_ = source;
  listenerWindow_ = 0;
}

// Takes a source pointer or a window handle cast to a pointer, and compares it only with the kind
// of listener held. The count stays as it was, so forgetting a listener does not retire the
// source.
void DataSourceBase::ForgetListener(const void* listener) {
  if (!hasListener_) return;
  bool same = listenerIsSource_ ? listener == listenerSource_
                                : listener == reinterpret_cast<const void*>(static_cast<uintptr_t>(listenerWindow_));
  if (same) hasListener_ = false;
}

// ---- Registry and broadcast ----------------------------------------------------------------------

const std::vector<DataSourceBase*>& DataSourceRegistry() { return DataSourcesState().registry; }

// Compares addresses without reading through the pointer, so it can be asked about a source that
// may already be deleted.
bool IsLiveDataSource(const DataSourceBase* source) {
  const std::vector<DataSourceBase*>& r = DataSourcesState().registry;
  return source != nullptr && std::find(r.begin(), r.end(), source) != r.end();
}

// Tells all windows but the excepted one, then all live sources, and returns the registry's size
// at the end, not the number told.
int NotifyDataSources(int32_t code, intptr_t arg, platform::win::WindowHandle excepted) {
  DataSourceState& s = DataSourcesState();
  // Only the outermost broadcast frees finished sources; in a nested one, a handler of such a
  // source may still be running further up the stack.
  if (s.broadcastDepth == 0) CollectFinishedDataSources();
  s.broadcastDepth += 1;
  // The destructor lowers the depth on every way out, exceptions included.
  struct Depth {
    ~Depth() { DataSourcesState().broadcastDepth -= 1; }
  } depth;
  // A copy, because a handler may add or remove broadcast windows during the walk.
  std::vector<platform::win::WindowHandle> windows = s.windows;
  for (platform::win::WindowHandle window : windows)
    if (window != excepted) SendToWindow(window, code, arg);
  // Every source live at the start that is still live when its turn comes,
  // then those made meanwhile: a source that leaves the registry during the
  // walk never makes the walk pass over another.
  std::vector<DataSourceBase*> told;
  std::vector<DataSourceBase*> pending = s.registry;
  while (!pending.empty()) {
    for (DataSourceBase* source : pending) {
      if (!IsLiveDataSource(source) || std::find(told.begin(), told.end(), source) != told.end()) continue;
      told.push_back(source);
      source->OnSourceNotify(code, arg);
    }
    pending.clear();
    // Gathers the sources made by handlers in the last round. The loop ends once a round adds
    // none, so a handler must not make a new source on every notification.
    for (DataSourceBase* source : s.registry)
      if (std::find(told.begin(), told.end(), source) == told.end()) pending.push_back(source);
  }
  return static_cast<int>(s.registry.size());
}

int NotifyDataSourcesNow(int32_t code, intptr_t arg) { return NotifyDataSources(code, arg, 0); }

void AddBroadcastWindow(platform::win::WindowHandle window) {
  WatchWindows();
  std::vector<platform::win::WindowHandle>& w = DataSourcesState().windows;
  if (std::find(w.begin(), w.end(), window) == w.end()) w.push_back(window);
}

void RemoveBroadcastWindow(platform::win::WindowHandle window) {
  std::erase(DataSourcesState().windows, window);
  for (DataSourceBase* source : DataSourcesState().registry)
    source->ForgetListener(reinterpret_cast<const void*>(static_cast<uintptr_t>(window)));
}

const std::vector<platform::win::WindowHandle>& BroadcastWindows() { return DataSourcesState().windows; }

void CollectFinishedDataSources() {
  // The list is taken out first, because a destructor may release other sources; those land in the
  // emptied list and wait for the next collection.
  std::vector<DataSourceBase*> finished = std::move(DataSourcesState().finished);
  DataSourcesState().finished.clear();
  for (DataSourceBase* source : finished) delete source;
}

void FreeAllDataSources() {
  CollectFinishedDataSources();
  // Sources may free others (a subtree source frees its node views): take
  // them from the front one at a time.
  while (!DataSourcesState().registry.empty()) {
    // The front is read afresh each time, and the destructor unregisters the source, so the loop
    // moves forward.
    DataSourceBase* source = DataSourcesState().registry.front();
    delete source;
    CollectFinishedDataSources();
  }
  DataSourcesState().windows.clear();
}

// ---- Sequence sets -------------------------------------------------------------------------------

DataSource_SequenceSet::DataSource_SequenceSet() { QLObject::Set("seqs", 0, ""); }

// Prefers the handle of the sequence object, then the bare residues cut to the stated length, then
// empty text. Residues "ACDE" with length 3 give "ACD"; with length 10 they give all four letters,
// and a negative length gives none.
TextValue DataSource_SequenceSet::Get(const char* name, int index) const {
  if (!EqualsNoCase(name, "seqs")) return QLObject::Get(name, index);
  if (Sequence* s = SequenceAt(index)) return FormatObjectHandle(s);
  const std::string* residues = Residues(index);
  if (residues == nullptr) return TextValue::Of("");
  size_t length = static_cast<size_t>(std::max(Length(index), 0));
  return TextValue::Of(std::string_view(*residues).substr(0, std::min(length, residues->size())));
}

std::vector<SetMember> DataSource_SequenceSet::Members() const {
  std::vector<SetMember> members;
  const int n = SequenceCount();
  members.reserve(static_cast<size_t>(std::max(n, 0)));
  for (int i = 0; i < n; ++i) members.push_back({SequenceAt(i), Residues(i), Length(i)});
  return members;
}

int DataSource_SequenceSet::Count(const char* name) const {
  if (EqualsNoCase(name, "seqs")) return SequenceCount();
  return QLObject::Count(name);
}

// Here "seqs" yields the alignment row's handle instead of the sequence's.
TextValue DataSource_AlignedSet::Get(const char* name, int index) const {
  if (!EqualsNoCase(name, "seqs")) return DataSource_SequenceSet::Get(name, index);
  MSAString* row = RowAt(index);
  return row ? FormatObjectHandle(row) : TextValue::Of("");
}

DataSource_SequenceSet_All::DataSource_SequenceSet_All(uint32_t flags) : activeOnly((flags & 1) != 0) {
  SetName("All Sequences");
}

void DataSource_SequenceSet_All::OnSourceNotify(int32_t code, intptr_t) {
  if (code == kCodeSequencesChanged || code == kCodeActivityChanged) NotifyChanged();
}

int DataSource_SequenceSet_All::SequenceCount() const {
  if (!activeOnly) return SequenceList().Count();
  int count = 0;
  for (Sequence* s : SequenceList()) count += s->active ? 1 : 0;
  return count;
}

// With activeOnly, i counts down over active sequences alone. For active, inactive, active and i =
// 1, the first lowers i to 0, the second is skipped without counting, and the third is returned.
Sequence* DataSource_SequenceSet_All::SequenceAt(int i) const {
  if (i < 0) return nullptr;
  if (!activeOnly) return i < SequenceList().Count() ? SequenceList().At(i) : nullptr;
  for (Sequence* s : SequenceList())
    if (s->active && i-- == 0) return s;
  return nullptr;
}

// One walk over the list replaces the inherited version, whose lookups by index would each scan
// from the start.
std::vector<SetMember> DataSource_SequenceSet_All::Members() const {
  std::vector<SetMember> members;
  members.reserve(static_cast<size_t>(SequenceList().Count()));
  for (Sequence* s : SequenceList())
    if (!activeOnly || s->active) members.push_back({s, &s->residues(), s->length()});
  return members;
}

const std::string* DataSource_SequenceSet_All::Residues(int i) const {
  Sequence* s = SequenceAt(i);
  return s ? &s->residues() : nullptr;
}

int DataSource_SequenceSet_All::Length(int i) const {
  Sequence* s = SequenceAt(i);
  return s ? s->length() : 0;
}

// ---- Aligned sets over an alignment --------------------------------------------------------------

DataSource_AlignedSet_MSA::DataSource_AlignedSet_MSA(MSA* alignment, uint32_t flags)
    : msa(alignment), activeOnly((flags & 1) != 0) {}

// "seqs" is indexed over all rows, active or not, in line with Count; other names go to the
// alignment. A source whose alignment is gone answers with empty values.
TextValue DataSource_AlignedSet_MSA::Get(const char* name, int index) const {
  if (EqualsNoCase(name, "seqs")) {
    if (msa && index >= 0 && index < msa->RowCount()) return FormatObjectHandle(msa->rows[static_cast<size_t>(index)]);
    return TextValue::Of("");
  }
  return msa ? msa->Get(name, index) : TextValue();
}

int DataSource_AlignedSet_MSA::Count(const char* name) const {
  if (EqualsNoCase(name, "seqs")) return msa ? msa->RowCount() : 0;
  return msa ? msa->Count(name) : 0;
}

// Index 0 is "seqs" and the alignment's own attributes follow, shifted by one: its attribute 2 is
// number 3 here. FindAttr and AttrCount must keep the same shift.
const char* DataSource_AlignedSet_MSA::AttrName(int i) const {
  if (i == 0) return "seqs";
  return msa ? msa->AttrName(i - 1) : nullptr;
}

void DataSource_AlignedSet_MSA::Set(const char* name, int index, const char* value) {
  if (EqualsNoCase(name, "seqs"))
    ShowWorkspaceMessage("TODO: In data_sources.cpp on line " + std::to_string(__LINE__), "TODO!");
  if (msa) msa->Set(name, index, value);
}

int DataSource_AlignedSet_MSA::FindAttr(const char* name) const {
  if (EqualsNoCase(name, "seqs")) return 0;
  int i = msa ? msa->FindAttr(name) : -1;
  return i < 0 ? -1 : i + 1;
}

int DataSource_AlignedSet_MSA::AttrCount() const { return (msa ? msa->AttrCount() : 0) + 1; }

void DataSource_AlignedSet_MSA::OnSourceNotify(int32_t code, intptr_t) {
  if (code == kCodeActivityChanged) NotifyChanged();
}

namespace {

// A row with no base sequence has no active state to test, so it counts as a member even when only
// active ones are wanted.
bool IsMember(const MSAString* row, bool activeOnly) {
  return !activeOnly || row->baseSequence == nullptr || row->baseSequence->active;
}

}  // namespace

int DataSource_AlignedSet_MSA::SequenceCount() const {
  if (msa == nullptr) return 0;
  if (!activeOnly) return msa->RowCount();
  return static_cast<int>(std::count_if(msa->rows.begin(), msa->rows.end(), [](const MSAString* r) { return IsMember(r, true); }));
}

// Counts i down over the members, so positions match SequenceCount and Members, not the row
// numbers of the alignment.
MSAString* DataSource_AlignedSet_MSA::RowAt(int i) const {
  if (msa == nullptr || i < 0) return nullptr;
  if (!activeOnly) return i < msa->RowCount() ? msa->rows[static_cast<size_t>(i)] : nullptr;
  for (MSAString* row : msa->rows)
    if (IsMember(row, activeOnly) && i-- == 0) return row;
  return nullptr;
}

const std::string* DataSource_AlignedSet_MSA::Residues(int i) const {
  MSAString* row = RowAt(i);
  return row ? &row->residues() : nullptr;
}

Sequence* DataSource_AlignedSet_MSA::SequenceAt(int i) const {
  MSAString* row = RowAt(i);
  return row ? row->baseSequence : nullptr;
}

int DataSource_AlignedSet_MSA::ColumnCount() const { return msa ? msa->width : 0; }

std::vector<SetMember> DataSource_AlignedSet_MSA::Members() const {
  std::vector<SetMember> members;
  if (msa == nullptr) return members;
  // Each member reports the alignment's width as its length, whatever the size of its residue
  // text.
  const int width = ColumnCount();
  members.reserve(msa->rows.size());
  for (MSAString* row : msa->rows)
    if (IsMember(row, activeOnly)) members.push_back({row->baseSequence, &row->residues(), width});
  return members;
}

DataSource_AlignedSet_PrimaryMSA::DataSource_AlignedSet_PrimaryMSA(uint32_t flags)
    : DataSource_AlignedSet_MSA(Workspace().currentMsa, flags) {
  SetName("Current MSA");
}

void DataSource_AlignedSet_PrimaryMSA::OnSourceNotify(int32_t code, intptr_t arg) {
  if (code == kCodeCurrentMsaChanged) {
    // Replaced before the listener is told, since it may read the set at once. The new alignment
    // may be null.
    msa = Workspace().currentMsa;
    NotifyChanged();
    return;
  }
  DataSource_AlignedSet_MSA::OnSourceNotify(code, arg);
}

// Clears the pointer in every registered source over this alignment, including those that follow
// the current one. Listeners are not told.
void ForgetMsaInDataSources(const MSA* gone) {
  for (DataSourceBase* source : DataSourcesState().registry)
    if (auto* set = dynamic_cast<DataSource_AlignedSet_MSA*>(source); set && set->msa == gone) set->msa = nullptr;
}

// Looks first among the set's own members, then through every row of the alignments those members
// belong to. The second pass can return a row the set leaves out, such as one whose sequence is
// inactive. Null means neither pass found a structure.
MSAString* FirstRowWithStructure(const DataSource_AlignedSet* set) {
  if (set == nullptr) return nullptr;
  int count = set->SequenceCount();
  for (int i = 0; i < count; ++i) {
    MSAString* row = set->RowAt(i);
    if (row && row->baseSequence && row->baseSequence->structureLink) return row;
  }
  for (int i = 0; i < count; ++i) {
    MSAString* row = set->RowAt(i);
    if (row == nullptr || row->baseMsa == nullptr) continue;
    for (MSAString* other : row->baseMsa->rows)
      if (other->baseSequence && other->baseSequence->structureLink) return other;
  }
  return nullptr;
}

}  // namespace sequence
