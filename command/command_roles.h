// The roles the command language declares for the layers above it: the undo
// copy the menu command dispatcher takes before a command that changes the
// system, whether a computation runs (the busy rules and the conversation
// server ask), the label text of a residue (the residue items answer
// with it) and the molecule view's window (redraws and the view's area). Each slot names its owner; DeclareCommandRoles makes them all at
// start-up so the wiring report lists them even in a run that never asks.
#pragma once

#include <cstdint>
#include <string>

#include "platform/roles/role_slot.h"
#include "platform/win/window_types.h"
#include "command/command_namespace.h"

namespace core { struct ResidueNode; }

namespace command {

class UndoCopyKeeper {
 public:
  virtual ~UndoCopyKeeper() = default;
  // Takes the copy of the whole system that Edit > Undo restores. Stand-in:
  // nothing (no undo is offered).
  virtual void TakeUndoCopy() {}
};

class ComputationActivity {
 public:
  virtual ~ComputationActivity() = default;
  // A computation runs on the computation server. Stand-in: no.
  virtual bool IsRunning() { return false; }
  // The running computation is a single point of a quantum method that
  // computes a plotted grid (it pumps messages between the grid's points,
  // and only Cancel may pass). Stand-in: no.
  virtual bool IsGridSinglePointRunning() { return false; }
};

class ResidueLabels {
 public:
  virtual ~ResidueLabels() = default;
  // The label text of a residue in its label mode. Stand-in: empty.
  virtual std::string LabelText(const ResidueNode* residue) {
    (void)residue;
    return {};
  }
};

// The molecule view and the windows around it, as the user-interface helpers
// need them (a redraw, the view's area, a custom item's caption).
class ViewWindow {
 public:
  virtual ~ViewWindow() = default;
  // Redisplay is inhibited by a script context (frozen display). Stand-in: no.
  virtual bool IsRedisplayInhibited() { return false; }
  // The view draws its scene anew at the next paint. Stand-in: nothing.
  virtual void MarkPaintPending() {}
  // The view draws with OpenGL. Stand-in: no.
  virtual bool IsOpenGlView() { return false; }
  // Sets the OpenGL viewport to the view rectangle. Stand-in: nothing.
  virtual void SetGlViewport(int width, int height) { (void)width, (void)height; }
  // Releases the view's drawing objects (software drawing). Stand-in: nothing.
  virtual void ReleaseViewDrawingObjects() {}
  // Width of the docked side panel at the right of the view. Stand-in: 0.
  virtual int SidePanelWidth() { return 0; }
  // Height taken by the toolbar at the top of the client area. Stand-in: 0.
  virtual int ToolbarHeight() { return 0; }
  // Height taken by the status bar at the bottom of the client area. Stand-in: 0.
  virtual int StatusBarHeight() { return 0; }
  // The cursor of the current mouse tool. Stand-in: the arrow.
  virtual int ToolCursor() { return platform::win::IDC_ARROW; }
  // The caption of a custom menu item (id & 0x7FFF). Stand-in: empty.
  virtual std::string CustomMenuCaption(int32_t id) {
    (void)id;
    return {};
  }
};

// The basis-set library as the atom items name it.
class BasisSetNames {
 public:
  virtual ~BasisSetNames() = default;
  // The name of set `index`, null when there is none. Stand-in: none.
  virtual const char* Name(int32_t index) {
    (void)index;
    return nullptr;
  }
  // The index of a set's name, -1 when the library does not hold it. Stand-in: -1.
  virtual int32_t Find(const char* name) {
    (void)name;
    return -1;
  }
};

RoleSlot<UndoCopyKeeper>& UndoCopyRole();
RoleSlot<BasisSetNames>& BasisSetNamesRole();
RoleSlot<ComputationActivity>& ComputationActivityRole();
RoleSlot<ResidueLabels>& ResidueLabelsRole();
RoleSlot<ViewWindow>& ViewWindowRole();

// Makes every slot of the command language (start-up, before the owners
// install theirs).
void DeclareCommandRoles();

}  // namespace command
