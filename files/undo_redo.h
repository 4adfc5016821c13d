// One step of undo: before a command changes the structure a copy of the
// whole system is taken; Undo swaps the system with that copy and Redo
// returns once to the state that Undo left.
//
// A copy holds the whole workspace tree: molecules with their names,
// residues, atoms with every field (types, charges, velocities, selected
// flags), bonds, aromatic rings, annotations and per-atom vectors. Beside it
// the named lists and the user's constraints (chirality constraints among
// them) are kept by atom position, so that they follow the restored atoms.
// Copies are kept outside the object heap: they are not live nodes, and a
// heap reset (opening a file starts the heap over) leaves them whole, so Undo
// after Open gives back the system of before, named after its own file again.
// A copy that is replaced is freed at once.
#pragma once

#include <cstdint>
#include "files/files_namespace.h"

namespace core { struct WorkspaceNode; }

namespace files {

// Takes the undo copy (nothing while undo-disabled is on); undo offered.
void SaveUndoSnapshot();
// Swaps the system and the undo copy; redo offered, undo not.
void UndoEdit();
// Makes the redo copy the system; neither offered afterwards.
void RedoEdit();

int32_t IsUndoAvailable();
int32_t IsRedoAvailable();

// A deep copy of a workspace tree, not linked anywhere, with the bonds and
// ring atoms pointing into the copy. The atoms of the copy belong to no list
// (their membership counts are 0; the selected flag is kept).
WorkspaceNode* CopyWorkspaceTree(const WorkspaceNode* source);

// A copy of the whole system, taken before an edit that must happen whole or
// not at all (whatever undo-disabled says). Restore puts the system back as
// it was, its named lists and constraints with it, and frees the lists made
// since; the copy is freed with the checkpoint.
class SystemCheckpoint {
 public:
  SystemCheckpoint();
  ~SystemCheckpoint();
  SystemCheckpoint(const SystemCheckpoint&) = delete;
  SystemCheckpoint& operator=(const SystemCheckpoint&) = delete;
  void Restore();

 private:
  struct Saved;
  Saved* saved_;
};

// The document as it stands before a read replaces it: the system (its
// named lists and constraints), its file name, its changed flag, its comment
// text and its snapshot file. Restore gives all of it back after a read that
// failed part way, whatever the read had emptied or added; the copy is freed
// with the checkpoint.
class DocumentCheckpoint {
 public:
  DocumentCheckpoint();
  ~DocumentCheckpoint();
  DocumentCheckpoint(const DocumentCheckpoint&) = delete;
  DocumentCheckpoint& operator=(const DocumentCheckpoint&) = delete;
  void Restore();

 private:
  struct Saved;
  Saved* saved_;
};

// Frees both copies; neither Undo nor Redo is offered.
void FreeUndoSlots();
// The undo store as at start: nothing to undo or redo (start-up, tests).
void ResetUndoRedo();

}  // namespace files
