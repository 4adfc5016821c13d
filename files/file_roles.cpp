/*
 * Keeps a fallback object for every role that the molecule files need from higher layers, and
 * hands each out through a slot created on first use. Callers reach a role through its slot
 * function, so a value written by one reader or writer is seen by the next through the same shared
 * object. Reset first detaches whatever was installed and then renews the fallback values in
 * place.
 */
#include "files/file_roles.h"

#include <strings.h>
#include <unistd.h>

#include "core/error_frames.h"
#include "files/document_state.h"
#include "lexory/ids.h"

namespace files {

namespace {

// The stand-ins and the slots. The slots live as long as the program; a reset
// puts them back to their stand-ins, whose values start again.
struct FileRoles {
  ChargeAndMultiplicity charge;
  MechanicsRunSettings run;
  SnapshotPlayback snapshots;
  BasisSetLibrary basisSets;
  ComputationResults results;
  FileDialogOptions dialogOptions;
  DocumentView view;
  UndoPermission undo;
  WorkspaceReset workspace;
  TclScriptRunner tclScripts;
};

FileRoles& StandIns() {
  static FileRoles roles;
  return roles;
}

}  // namespace

// ---- Stand-ins ------------------------------------------------------------------------------------

int32_t ChargeAndMultiplicity::TotalCharge() { return charge_; }
int32_t ChargeAndMultiplicity::Multiplicity() { return multiplicity_; }
void ChargeAndMultiplicity::SetTotalCharge(int32_t charge, bool) { charge_ = charge; }
void ChargeAndMultiplicity::SetMultiplicity(int32_t multiplicity, bool) { multiplicity_ = multiplicity; }

// Returns a copy, so a changed record takes effect only through SetRunRecord.
MechanicsRunRecord MechanicsRunSettings::RunRecord() { return record_; }
void MechanicsRunSettings::SetRunRecord(const MechanicsRunRecord& record) { record_ = record; }
void MechanicsRunSettings::SetCutoffs(int32_t type, double outer, double inner) {
  cutoffType = type;
  outerCutoff = outer;
  innerCutoff = inner;
}
// Any non-zero value counts as periodic, not just 1.
bool MechanicsRunSettings::HasPeriodicBox() { return record_.periodic != 0; }

// Only read permission is tested; the contents are not looked at. A null path answers false.
bool SnapshotPlayback::CanPlayBack(const char* path) { return path != nullptr && ::access(path, R_OK) == 0; }

// An unknown name is appended, so this version never answers -1. On an empty list "A" gives 0, "a"
// gives 0 again and "B" gives 1; the first spelling is kept. The name must not be null.
int32_t BasisSetLibrary::Find(const char* name) {
  for (size_t i = 0; i < names_.size(); ++i)
    if (strcasecmp(names_[i].c_str(), name) == 0) return static_cast<int32_t>(i);
  names_.push_back(name);
  return static_cast<int32_t>(names_.size() - 1);
}

// An index obtained before a reset gives "" afterwards, until the list has grown past it again.
std::string BasisSetLibrary::Name(int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= names_.size()) return "";
  return names_[static_cast<size_t>(index)];
}

void WorkspaceReset::ResetPartially() { EmptyCurrentSystem(); }

// The error leaves through RaiseError, and the path is not looked at.
void TclScriptRunner::Run(const char*) { RaiseError(kMsgCommandNotInstalled, "Running a Tcl script"); }

// ---- Slots ----------------------------------------------------------------------------------------------

RoleSlot<ChargeAndMultiplicity>& SystemCharge() {
  static RoleSlot<ChargeAndMultiplicity> slot("charge and multiplicity", "compute", &StandIns().charge);
  return slot;
}

RoleSlot<MechanicsRunSettings>& MechanicsRun() {
  static RoleSlot<MechanicsRunSettings> slot("mechanics run settings", "compute", &StandIns().run);
  return slot;
}

RoleSlot<SnapshotPlayback>& Snapshots() {
  static RoleSlot<SnapshotPlayback> slot("snapshot playback", "compute", &StandIns().snapshots);
  return slot;
}

RoleSlot<BasisSetLibrary>& BasisSets() {
  static RoleSlot<BasisSetLibrary> slot("basis sets", "compute", &StandIns().basisSets);
  return slot;
}

RoleSlot<ComputationResults>& Results() {
  static RoleSlot<ComputationResults> slot("computation results of the document", "compute", &StandIns().results);
  return slot;
}

RoleSlot<FileDialogOptions>& DialogOptions() {
  static RoleSlot<FileDialogOptions> slot("file dialog options", "compute", &StandIns().dialogOptions);
  return slot;
}

RoleSlot<DocumentView>& ViewOfDocument() {
  static RoleSlot<DocumentView> slot("view of the document", "view", &StandIns().view);
  return slot;
}

RoleSlot<UndoPermission>& UndoAllowed() {
  static RoleSlot<UndoPermission> slot("undo permission", "view", &StandIns().undo);
  return slot;
}

RoleSlot<WorkspaceReset>& Workspace() {
  static RoleSlot<WorkspaceReset> slot("workspace reset", "shell", &StandIns().workspace);
  return slot;
}

RoleSlot<TclScriptRunner>& TclScripts() {
  static RoleSlot<TclScriptRunner> slot("Tcl scripts", "shell", &StandIns().tclScripts);
  return slot;
}

// The calls matter for their side effect: the first one constructs the slot. A new slot needs a
// line here and in ResetFileRoles.
void DeclareFileRoles() {
  SystemCharge();
  MechanicsRun();
  Snapshots();
  BasisSets();
  Results();
  DialogOptions();
  ViewOfDocument();
  UndoAllowed();
  Workspace();
  TclScripts();
}

void ResetFileRoles() {
  SystemCharge().Install(nullptr);
  MechanicsRun().Install(nullptr);
  Snapshots().Install(nullptr);
  BasisSets().Install(nullptr);
  Results().Install(nullptr);
  DialogOptions().Install(nullptr);
  ViewOfDocument().Install(nullptr);
  UndoAllowed().Install(nullptr);
  Workspace().Install(nullptr);
  TclScripts().Install(nullptr);
  // Assigning into the existing object keeps its address, so the pointers given to the slots stay
  // valid.
  StandIns() = FileRoles{};
}

}  // namespace files
