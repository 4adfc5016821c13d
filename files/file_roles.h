// What the molecule files need of the layers above them, one small role per
// concern (platform/roles/role_slot.h). Each slot names the subsystem that
// installs it at start-up; until then its stand-in does the harmless thing
// written beside each method, which for the values the native file carries
// (charge, run record, basis sets...) means keeping them here, so that a
// system can be written and read back before their owners exist.
//
// Calls down (the command language, atom typing, the object tree, the view
// matrix) and calls within this folder are plain function calls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/node_records.h"
#include "platform/roles/role_slot.h"
#include "files/files_namespace.h"

namespace files {

// ---- Computations ------------------------------------------------------------------------------

// The system's total charge (quantum-total-charge) and spin multiplicity
// (multiplicity). Stand-in: kept here, charge 0 and multiplicity 1 at first.
class ChargeAndMultiplicity {
 public:
  virtual ~ChargeAndMultiplicity() = default;
  virtual int32_t TotalCharge();
  virtual int32_t Multiplicity();
  // With `announce` the owner announces the change of its item.
  virtual void SetTotalCharge(int32_t charge, bool announce);
  virtual void SetMultiplicity(int32_t multiplicity, bool announce);

 private:
  int32_t charge_ = 0;
  int32_t multiplicity_ = 1;
};
RoleSlot<ChargeAndMultiplicity>& SystemCharge();

// The run options that the native file reads and writes, in the record's
// order.
struct MechanicsRunRecord {
  int32_t runKind = 0;
  int32_t periodic = 0;       // 1: periodic boundary conditions
  int32_t seed = -1111;       // random seed of dynamics
  double box[3] = {0, 0, 0};  // periodic box size, Angstrom
};

// The molecular-mechanics run settings a file carries: the run record with
// its periodic box, the non-bonded cut-offs, and the restraints switch.
// Stand-in: kept here; the box exists while periodic conditions are on;
// switching restraints on does nothing.
class MechanicsRunSettings {
 public:
  virtual ~MechanicsRunSettings() = default;
  virtual MechanicsRunRecord RunRecord();
  virtual void SetRunRecord(const MechanicsRunRecord& record);
  virtual void SetCutoffs(int32_t type, double outer, double inner);
  // The non-bonded cut-off distances, Angstrom (the water box reports them).
  virtual double OuterCutoff() { return outerCutoff; }
  virtual double InnerCutoff() { return innerCutoff; }
  virtual bool HasPeriodicBox();
  virtual void SwitchRestraintsOn() {}

  // What the stand-in keeps (tests read it).
  int32_t cutoffType = 0;
  double outerCutoff = 0;
  double innerCutoff = 0;

 private:
  MechanicsRunRecord record_;
};
RoleSlot<MechanicsRunSettings>& MechanicsRun();

// Dynamics snapshot files.
class SnapshotPlayback {
 public:
  virtual ~SnapshotPlayback() = default;
  // Opens the current snapshot file for playback and installs its run record
  // (with its warning and the switch to molecular mechanics); false when it
  // fails. Stand-in: false.
  virtual bool OpenForPlayback() { return false; }
  // Whether the file at `path` can be played back (checked before a save).
  // Stand-in: the file can be read.
  virtual bool CanPlayBack(const char* path);
};
RoleSlot<SnapshotPlayback>& Snapshots();

// The basis-set library: atoms name their basis set in the native file.
// Stand-in: a list kept here that takes every new name.
class BasisSetLibrary {
 public:
  virtual ~BasisSetLibrary() = default;
  // The index of a name (compared without case); -1 when absent.
  virtual int32_t Find(const char* name);
  // "" for an index the library lacks.
  virtual std::string Name(int32_t index);

 private:
  std::vector<std::string> names_;
};
RoleSlot<BasisSetLibrary>& BasisSets();

// The computation results that depend on the system. Stand-in: nothing.
class ComputationResults {
 public:
  virtual ~ComputationResults() = default;
  // The engine must start again (the calculation method is ab initio or
  // density functional and the document changed).
  virtual void RequestEngineRestart() {}
  // After a structure edit: inertial axes recomputed, plotted values, grids
  // and the contour plot dropped, the dipole hidden and unavailable.
  virtual void StructureEdited() {}
  // After an open or a save: the inertial axes are to be computed again.
  virtual void AxesStale() {}
  // New and a replacing read: the results, the plotted grids, the contour
  // plot and the quantum-mechanics results dropped, the dipole hidden.
  virtual void ResetResults() {}
};
RoleSlot<ComputationResults>& Results();

// The computation options that the file dialogs show and set. Stand-in: kept
// here.
class FileDialogOptions {
 public:
  virtual ~FileDialogOptions() = default;
  // mechanics-print-level and quantum-print-level, 0 to 9.
  virtual int32_t MechanicsPrintLevel() { return mechanicsPrintLevel_; }
  virtual void SetMechanicsPrintLevel(int32_t level) { mechanicsPrintLevel_ = level; }
  virtual int32_t QuantumPrintLevel() { return quantumPrintLevel_; }
  virtual void SetQuantumPrintLevel(int32_t level) { quantumPrintLevel_ = level; }
  // The snapshot period (index 0) and the dynamics run kind (7 Langevin, 8
  // Monte Carlo).
  virtual int32_t SnapshotPeriod() { return snapshotPeriod_; }
  virtual void SetSnapshotPeriod(int32_t period) { snapshotPeriod_ = period; }
  virtual int32_t DynamicsRunKind() { return 0; }
  // The data files of the rate (slots 1-10) and equilibrium (1-8) plots.
  virtual void SetRateDataFile(int32_t slot, const char* path) {
    (void)slot;
    (void)path;
  }
  virtual void SetEquilibriumDataFile(int32_t slot, const char* path) {
    (void)slot;
    (void)path;
  }

 private:
  int32_t mechanicsPrintLevel_ = 0;
  int32_t quantumPrintLevel_ = 0;
  int32_t snapshotPeriod_ = 1;
};
RoleSlot<FileDialogOptions>& DialogOptions();

// ---- The view ---------------------------------------------------------------------------------------

// What the view does when the document changes. Stand-in: nothing (new
// atoms are sticks without dots).
class DocumentView {
 public:
  virtual ~DocumentView() = default;
  // New: atom colours by element, a rendering method of "no change" made
  // sticks, the software renderer's drawing scale 1, zoom 0.625, the dipole
  // hidden.
  virtual void ResetForNew() {}
  // Open: atom colours are by element again.
  virtual void ResetAtomColours() {}
  // Open and Merge: a rendering method of "no change" becomes sticks.
  virtual void LeaveNoChangeMethod() {}
  // A replacing read and Clear: the scene's display lists are made again.
  virtual void InvalidateScene() {}
  // After a read: the view fits the system.
  virtual void ScaleToFit() {}
  // After a read with a periodic box: the box's drawing follows it.
  virtual void RebuildPeriodicBox() {}
  // After an open or a save: the backbone drawing is made again.
  virtual void BackboneStale() {}
  // After undo or redo: the backbone is made again, ribbons are off and the
  // view is drawn anew.
  virtual void SystemSwapped() {}
  // The rendering method and dot flag of the display settings, which atoms
  // read from a file take (4101, "no change", is kept as sticks, 4096).
  virtual int32_t NewAtomRenderMethod() { return kRenderSticks; }
  virtual int32_t NewAtomDots() { return 0; }
};
RoleSlot<DocumentView>& ViewOfDocument();

// Whether the mouse tools allow an undo copy now (undo-disabled). Stand-in:
// always.
class UndoPermission {
 public:
  virtual ~UndoPermission() = default;
  virtual bool UndoDisabled() { return false; }
};
RoleSlot<UndoPermission>& UndoAllowed();

// ---- The shell --------------------------------------------------------------------------------------

// The workspace reset of the program, in its partial mode (New and a
// replacing read): a fresh object heap, workspace and selection, the open
// modeless dialogs kept. Stand-in: every node of the current workspace
// deleted and the selection cleared.
class WorkspaceReset {
 public:
  virtual ~WorkspaceReset() = default;
  virtual void ResetPartially();
};
RoleSlot<WorkspaceReset>& Workspace();

// Script > Open Script runs a file chosen with the Tcl filter through the
// Tcl/Tk bridge. Stand-in: refuses, as a command not installed.
class TclScriptRunner {
 public:
  virtual ~TclScriptRunner() = default;
  virtual void Run(const char* path);
};
RoleSlot<TclScriptRunner>& TclScripts();

// Makes every slot of this folder exist, so that the wiring report lists them
// from the start (registration).
void DeclareFileRoles();
// Puts every slot back to its stand-in and the stand-ins' values to their
// start (tests).
void ResetFileRoles();

}  // namespace files
