/*
 * Makes the records of the molecular tree and keeps the pointers to the current, undo and redo
 * workspaces. All three pointers sit in one state object that every accessor goes through, and
 * workspace-wide values such as the temperature and the charge flag are stored in the current
 * workspace record itself, so they change with it when another workspace is set. A molecule is
 * linked as it is made, whereas mode sets, rings and workspaces come back unlinked and are
 * attached by a separate call.
 */
#include "core/node_records.h"

#include "core/change_mask.h"
#include "core/error_frames.h"
#include "core/memory_blocks.h"
#include "core/object_heap.h"
#include "core/string_pool.h"
#include "core/tree_walker.h"
#include "lexory/ids.h"

namespace core {

namespace {

// A change of the molecule list (a molecule added or removed).
inline constexpr uint32_t kMoleculesChanged = 0x400;

// The largest mode count whose record stays below 2^31 bytes.
inline constexpr int32_t kMaxModeCount = (2147483647 - 96) / static_cast<int32_t>(kModeEntrySize);

struct NodeRecordState {
  WorkspaceNode* workspaceRoot = nullptr;  // WorkspaceRoot
  WorkspaceNode* undoWorkspace = nullptr;
  WorkspaceNode* redoWorkspace = nullptr;
};

// The state is a function-local static, so it exists from the first call on and its address never
// changes; RegisterWorkspaceRoot hands out the address of a field in it.
NodeRecordState& NodeRecordsState() {
  static NodeRecordState state;
  return state;
}

}  // namespace


void AddTreeChangeFlags(uint32_t bits, int32_t markChanged) {
  AddChangeFlags(bits, markChanged);
}

void RegisterWorkspaceRoot() { RegisterHeapPointer(&NodeRecordsState().workspaceRoot); }

WorkspaceNode* NewWorkspace() { return AllocateNodeOf<WorkspaceNode>(kWorkspaceNodeType); }

MoleculeNode* NewMolecule(WorkspaceNode* workspace, const char* name) {
  auto* molecule = AllocateNodeOf<MoleculeNode>(kMoleculeNodeType);
  // Allocation comes before the frame: if it fails there is no node to free yet.
  ErrorFrame frame;
  try {
    LinkNode(molecule, workspace, kLinkAppend);
    molecule->residueCount = 0;
    if (name != nullptr && name[0] != '\0') molecule->nameOffset = InternString(name);
    // The null test matters: without a current workspace, a null `workspace` would equal the null
    // root and report a change.
    if (workspace != nullptr && workspace == NodeRecordsState().workspaceRoot) AddTreeChangeFlags(kMoleculesChanged, 0);
  } catch (const NumberedError&) {
    FreeNode(molecule);
    molecule = nullptr;
  }
  PopErrorFrame(0);
  return molecule;
}

ModeSetNode* NewModeSet(int32_t count) {
  // The limit works out at 38347920 entries: times 56 that is 2147483520 bytes, and with the 96
  // set aside 2147483616, just below 2^31.
  if (count < 0 || count > kMaxModeCount) RaiseError(kErrNodeAllocation);
  auto* modes = static_cast<ModeSetNode*>(AllocateNode(
      kModeSetNodeType, sizeof(ModeSetNode) + static_cast<size_t>(count) * kModeEntrySize));
  modes->modeCount = count;
  return modes;
}

AromaticRingNode* NewAromaticRing() { return AllocateNodeOf<AromaticRingNode>(kAromaticRingNodeType); }

void AppendToWorkspace(TreeNode* node) {
  // Without a current workspace the node stays unlinked and remains the caller's to link or free.
  if (node == nullptr || NodeRecordsState().workspaceRoot == nullptr) return;
  LinkNode(node, NodeRecordsState().workspaceRoot, kLinkAppend);
}

void DeleteNodeRecord(TreeNode* node) { FreeNode(node); }

NodeType GetNodeType(const TreeNode* node) { return static_cast<NodeType>(node->kind); }

void FreeWorkspace(WorkspaceNode* workspace) {
  if (workspace == nullptr) return;
  // The spectrum block is not a tree node, so it is freed while the record that holds its pointer
  // still exists.
  FreeMemory(workspace->spectrumBlock);
  workspace->spectrumBlock = nullptr;
  NodeRecordState& s = NodeRecordsState();
  FreeSubtree(workspace);
  // A freed workspace must not stay reachable as the current or a kept copy.
  if (s.workspaceRoot == workspace) s.workspaceRoot = nullptr;
  // After the subtree is freed, `workspace` is only compared, never read through.
  if (s.undoWorkspace == workspace) s.undoWorkspace = nullptr;
  if (s.redoWorkspace == workspace) s.redoWorkspace = nullptr;
}

ModeSetNode* FindModeSet() {
  TreeWalker walker;
  BeginWalk(&walker, NodeRecordsState().workspaceRoot, kWalkChildren, kMaskModeSets);
  return static_cast<ModeSetNode*>(NextWalkNode(&walker));
}

int32_t GetMaxModeCount() { return kMaxModeCount; }

WorkspaceNode* GetWorkspace() { return NodeRecordsState().workspaceRoot; }
// Only the pointer is replaced; the workspace that was current before is not freed here.
void SetWorkspace(WorkspaceNode* workspace) { NodeRecordsState().workspaceRoot = workspace; }
WorkspaceNode* GetUndoWorkspace() { return NodeRecordsState().undoWorkspace; }
void SetUndoWorkspace(WorkspaceNode* workspace) { NodeRecordsState().undoWorkspace = workspace; }
WorkspaceNode* GetRedoWorkspace() { return NodeRecordsState().redoWorkspace; }
void SetRedoWorkspace(WorkspaceNode* workspace) { NodeRecordsState().redoWorkspace = workspace; }

void GetWorkspaceCentre(double centre[3]) {
  const WorkspaceNode* w = NodeRecordsState().workspaceRoot;
  centre[0] = w != nullptr ? w->point.x : 0.0;
  centre[1] = w != nullptr ? w->point.y : 0.0;
  centre[2] = w != nullptr ? w->point.z : 0.0;
}

// A result of 0.0 can also mean that there is no workspace; the setters below do nothing in that
// case.
double GetSysValue() { return NodeRecordsState().workspaceRoot != nullptr ? NodeRecordsState().workspaceRoot->sysValue : 0.0; }
void SetSysValue(double kelvin) {
  if (NodeRecordsState().workspaceRoot != nullptr) NodeRecordsState().workspaceRoot->sysValue = kelvin;
}
void SetChargesPresent(int32_t present) {
  if (NodeRecordsState().workspaceRoot != nullptr) NodeRecordsState().workspaceRoot->chargesPresent = present;
}
bool HasCharges() { return NodeRecordsState().workspaceRoot != nullptr && NodeRecordsState().workspaceRoot->chargesPresent != 0; }
void SetAtomResultsPresent(int32_t present) {
  if (NodeRecordsState().workspaceRoot != nullptr) NodeRecordsState().workspaceRoot->atomResultsPresent = present;
}
void SetParameterBPresent(int32_t present) {
  if (NodeRecordsState().workspaceRoot != nullptr) NodeRecordsState().workspaceRoot->parameterBPresent = present;
}
void SetParameterAPresent(int32_t present) {
  if (NodeRecordsState().workspaceRoot != nullptr) NodeRecordsState().workspaceRoot->parameterAPresent = present;
}

int32_t GetMoleculeCount() { return GetNodeCount(kMoleculeNodeType); }

// Assigns over the state in place and frees no workspace, so the registered root address stays
// valid.
void ResetNodeRecords() { NodeRecordsState() = NodeRecordState{}; }

}  // namespace core
