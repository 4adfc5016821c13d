#include "core/object_heap.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <unordered_map>
#include <vector>

#include "core/error_frames.h"
#include "core/tree_walker.h"
#include "lexory/ids.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
#define QL_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define QL_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#define QL_IS_POISONED(p, n) (__asan_region_is_poisoned(const_cast<void*>(static_cast<const void*>(p)), (n)) != nullptr)
// Mapped chunks hold the only pointers to some malloc'ed blocks: the leak
// checker must look through them as it looks through the malloc heap.
#define QL_WATCH_REGION(p, n) __lsan_register_root_region((p), (n))
#define QL_UNWATCH_REGION(p, n) __lsan_unregister_root_region((p), (n))
#else
#define QL_POISON(p, n) ((void)(p), (void)(n))
#define QL_UNPOISON(p, n) ((void)(p), (void)(n))
#define QL_IS_POISONED(p, n) false
#define QL_WATCH_REGION(p, n) ((void)(p), (void)(n))
#define QL_UNWATCH_REGION(p, n) ((void)(p), (void)(n))
#endif

namespace core {

namespace {

// Every block starts with one header word: while the block is live it holds
// the address handed out (the low 48 bits; user addresses never need more)
// and, above them, the payload in granules, 0 for a block with a chunk of its
// own; 0 while the block is free. One word, not two: a heap of atoms has one
// header per atom.
struct BlockHeader {
  uintptr_t word;
};
constexpr size_t kGranule = 8;
static_assert(sizeof(BlockHeader) == kGranule);
constexpr unsigned kSizeShift = 48;
constexpr uintptr_t kAddressMask = (uintptr_t{1} << kSizeShift) - 1;

// Payloads up to this size are cut from shared chunks and reused through free
// lists by size; larger ones get a chunk of their own that is released when
// the block is freed.
constexpr size_t kLargeBlock = 256 * 1024;
static_assert(kLargeBlock / kGranule < (uintptr_t{1} << (64 - kSizeShift)));

// Shared chunks grow to this size; from kHugePageChunk on they ask for huge
// pages of kHugePage bytes (MapZeroed).
constexpr size_t kMaxSharedChunk = 64 * 1024 * 1024;
constexpr size_t kHugePageChunk = 2 * 1024 * 1024;
constexpr size_t kHugePage = 2 * 1024 * 1024;

// Chunk memory is mapped from the kernel, not taken from malloc: it reads as
// zero without being written, and a page is supplied at the first touch of a
// block cut from it, so a chunk costs only the pages its blocks use. (calloc
// gives that only for a fresh mapping; memory the process freed before, which
// it takes first, is cleared whole in calloc, every page of the chunk at once.)
struct UnmapChunk {
  size_t size = 0;
  void operator()(std::byte* memory) const {
    QL_UNWATCH_REGION(memory, size);
    munmap(memory, size);
  }
};

// `size` bytes of fresh zero memory, or null. From kHugePageChunk on the
// chunk starts on a huge page and asks for huge pages (the kernel may refuse;
// nothing changes): a chunk is filled by atoms one after another, and one
// fault for each huge page spares a fault for every ten atoms.
void* MapZeroed(size_t size) {
  constexpr int kProtection = PROT_READ | PROT_WRITE;
  constexpr int kFlags = MAP_PRIVATE | MAP_ANONYMOUS;
  if (size < kHugePageChunk) {
    void* mapped = mmap(nullptr, size, kProtection, kFlags, -1, 0);
    return mapped == MAP_FAILED ? nullptr : mapped;
  }
  // Map a huge page more and give back what lies before and after the
  // aligned chunk.
  const size_t padded = size + kHugePage;
  void* mapped = mmap(nullptr, padded, kProtection, kFlags, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  const auto base = reinterpret_cast<uintptr_t>(mapped);
  const uintptr_t start = (base + kHugePage - 1) / kHugePage * kHugePage;
  const size_t pageSize = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t end = (start + size + pageSize - 1) / pageSize * pageSize;
  if (start > base) munmap(mapped, start - base);
  if (base + padded > end) munmap(reinterpret_cast<void*>(end), base + padded - end);
  madvise(reinterpret_cast<void*>(start), size, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(start);
}

struct Chunk {
  std::unique_ptr<std::byte[], UnmapChunk> memory;
  size_t size;
  bool large;
  size_t used = 0;  // bytes handed out from the start (shared chunks)
};

// The shared chunks of heaps that were dropped, cleared and kept for the
// heaps that follow, up to kMaxSpareBytes: a workspace emptied and filled
// again takes pages it already has instead of new ones from the kernel,
// which supplies every first-touched page with a fault of its own (as malloc
// keeps what was freed for the next request). Only the part a heap handed out
// is cleared; the rest was never touched and still reads as zero.
constexpr size_t kMaxSpareBytes = 256 * 1024 * 1024;
struct SpareChunk {
  std::byte* start;
  size_t size;
};
// The list is never destroyed: a heap held by a static (the module's state)
// is dropped during the program's exit, after statics constructed later than
// it are gone, and keeping its chunks then must not write into a destroyed
// list (freed memory, which glibc found corrupted at its next free).
std::vector<SpareChunk>& Spares() {
  static auto* spares = new std::vector<SpareChunk>();
  return *spares;
}
size_t& SpareBytes() {
  static size_t bytes = 0;
  return bytes;
}

// A spare chunk of exactly `size` bytes, or null.
std::byte* TakeSpare(size_t size) {
  auto& spares = Spares();
  for (size_t i = spares.size(); i-- > 0;) {
    if (spares[i].size != size) continue;
    std::byte* start = spares[i].start;
    spares.erase(spares.begin() + static_cast<std::ptrdiff_t>(i));
    SpareBytes() -= size;
    return start;
  }
  return nullptr;
}

// Keeps the chunk for a later heap when there is room, else unmaps it.
void KeepOrUnmap(Chunk& chunk) {
  if (chunk.large || SpareBytes() + chunk.size > kMaxSpareBytes) return;  // unmapped with the chunk
  std::byte* start = chunk.memory.release();
  std::memset(start, 0, std::min(chunk.used, chunk.size));
  Spares().push_back({start, chunk.size});
  SpareBytes() += chunk.size;
}

// The heap itself. Chunks are kept by start address so that any pointer can
// be placed (or found outside) without reading memory the heap does not own.
class Arena {
 public:
  explicit Arena(size_t initial) {
    bumpNext_ = AddChunk(initial, false);
    if (bumpNext_ == nullptr) throw std::bad_alloc();
    bumpChunk_ = bumpNext_;
    bumpEnd_ = bumpNext_ + initial;
  }
  ~Arena() {
    NoteBumpUse();
    // Give the memory back to the sanitizer unpoisoned before it is freed or
    // kept.
    for (auto& [start, chunk] : chunks_) {
      QL_UNPOISON(chunk.memory.get(), chunk.size);
      KeepOrUnmap(chunk);
    }
  }

  void* Allocate(size_t bytes) {
    size_t payload = bytes == 0 ? kGranule : (bytes + kGranule - 1) / kGranule * kGranule;
    std::byte* block = nullptr;
    bool reused = false;
    if (payload > kLargeBlock) {
      block = AddChunk(payload + sizeof(BlockHeader), true);
      if (block == nullptr) return nullptr;
    } else {
      auto found = freeLists_.find(payload);
      if (found != freeLists_.end() && !found->second.empty()) {
        block = found->second.back();
        found->second.pop_back();
        QL_UNPOISON(block + sizeof(BlockHeader), payload);
        reused = true;
      } else {
        size_t need = payload + sizeof(BlockHeader);
        if (bumpNext_ == nullptr || static_cast<size_t>(bumpEnd_ - bumpNext_) < need) {
          // Each shared chunk twice the last, up to kMaxSharedChunk: a large
          // system is held in a few chunks whose pages can be huge ones.
          const size_t size = std::min(nextShared_, kMaxSharedChunk);
          NoteBumpUse();
          std::byte* fresh = AddChunk(size, false);
          if (fresh == nullptr) return nullptr;
          nextShared_ = std::min(2 * size, kMaxSharedChunk);
          bumpNext_ = fresh;
          bumpChunk_ = fresh;
          bumpEnd_ = fresh + size;
        }
        block = bumpNext_;
        bumpNext_ += need;
      }
    }
    auto* header = reinterpret_cast<BlockHeader*>(block);
    std::byte* user = block + sizeof(BlockHeader);
    const uintptr_t granules = payload > kLargeBlock ? 0 : payload / kGranule;
    header->word = reinterpret_cast<uintptr_t>(user) | (granules << kSizeShift);
    // A block cut fresh from a chunk is still zero; a block used before is not.
    if (reused) std::memset(user, 0, payload);
    return user;
  }

  // The header of a live block at `pointer`, or null.
  BlockHeader* LiveHeader(const void* pointer) const {
    auto address = reinterpret_cast<uintptr_t>(pointer);
    if (address < sizeof(BlockHeader) || address % kGranule != 0) return nullptr;
    uintptr_t headerAddress = address - sizeof(BlockHeader);
    // Most pointers asked after each other lie in one chunk: the chunk found
    // last is tried before the search.
    if (lastChunk_ == nullptr || headerAddress < lastStart_ || headerAddress - lastStart_ >= lastChunk_->size) {
      auto after = chunks_.upper_bound(headerAddress);
      if (after == chunks_.begin()) return nullptr;
      lastStart_ = std::prev(after)->first;
      lastChunk_ = &std::prev(after)->second;
    }
    const uintptr_t start = lastStart_;
    const Chunk& chunk = *lastChunk_;
    if (headerAddress + sizeof(BlockHeader) > start + chunk.size) return nullptr;
    if ((headerAddress - start) % kGranule != 0) return nullptr;
    auto* header = reinterpret_cast<BlockHeader*>(headerAddress);
    if (QL_IS_POISONED(header, sizeof(BlockHeader))) return nullptr;
    if (header->word == 0 || (header->word & kAddressMask) != address) return nullptr;
    // The payload lies within the chunk: a block of its own starts the chunk.
    const size_t payload = (header->word >> kSizeShift) * kGranule;
    if (payload == 0) return chunk.large && headerAddress == start ? header : nullptr;
    return address + payload <= start + chunk.size ? header : nullptr;
  }

  void Free(void* pointer) {
    BlockHeader* header = LiveHeader(pointer);
    if (header == nullptr) return;
    const size_t payload = (header->word >> kSizeShift) * kGranule;
    header->word = 0;
    auto* block = reinterpret_cast<std::byte*>(header);
    if (payload == 0) {
      chunks_.erase(reinterpret_cast<uintptr_t>(block));
      lastChunk_ = nullptr;
      return;
    }
    // Poison the caller's part, so that a use after free shows up in checked
    // builds; the header stays readable for IsObjectPointer.
    QL_POISON(block + sizeof(BlockHeader), payload);
    freeLists_[payload].push_back(block);
  }

  size_t ReservedBytes() const {
    size_t total = 0;
    for (const auto& [start, chunk] : chunks_) total += chunk.size;
    return total;
  }

 private:
  // Notes how far the chunk that blocks are cut from was used.
  void NoteBumpUse() {
    auto found = chunks_.find(reinterpret_cast<uintptr_t>(bumpChunk_));
    if (found == chunks_.end()) return;
    Chunk& chunk = found->second;
    chunk.used = std::max(chunk.used, static_cast<size_t>(bumpNext_ - bumpChunk_));
  }

  std::byte* AddChunk(size_t size, bool large) {
    // Fresh chunk memory must read as zero headers (a pointer into it that was
    // never handed out must not look live) and zero payloads.
    void* mapped = large ? nullptr : TakeSpare(size);
    if (mapped == nullptr) {
      mapped = MapZeroed(size);
      if (mapped == nullptr) return nullptr;
      QL_WATCH_REGION(mapped, size);
    }
    std::unique_ptr<std::byte[], UnmapChunk> memory(static_cast<std::byte*>(mapped), UnmapChunk{size});
    std::byte* start = memory.get();
    // Header words keep 48 bits of address.
    if (((reinterpret_cast<uintptr_t>(start) + size) >> kSizeShift) != 0) return nullptr;
    chunks_.emplace(reinterpret_cast<uintptr_t>(start), Chunk{std::move(memory), size, large});
    return start;
  }

  std::map<uintptr_t, Chunk> chunks_;
  // The chunk LiveHeader found last (null when none is, or it was erased).
  mutable uintptr_t lastStart_ = 0;
  mutable const Chunk* lastChunk_ = nullptr;
  std::unordered_map<size_t, std::vector<std::byte*>> freeLists_;
  std::byte* bumpNext_ = nullptr;
  std::byte* bumpChunk_ = nullptr;  // the chunk bumpNext_ lies in
  size_t nextShared_ = 2 * kObjectHeapInitialSize;
  std::byte* bumpEnd_ = nullptr;
};

struct HeapPointer {
  void* address;
  HeapPointerClear clear;
};

struct ObjectHeapData {
  std::unique_ptr<Arena> heap;
  std::vector<HeapPointer> registry;            // HeapPointerRegistry
  int32_t counts[kNodeTypeCount] = {};          // NodeCounters
  int32_t undoCounts[kNodeTypeCount] = {};
  int32_t redoCounts[kNodeTypeCount] = {};
  TreeNode* appendCache = nullptr;
  int32_t undoSelectionCount = 0;
  int32_t redoSelectionCount = 0;
  uint64_t nextSerial = 1;
  // Links made or broken and heaps reset since start-up; it only grows.
  uint64_t linkChanges = 0;
  // Nodes of each kind allocated and not freed in the present heap, copies
  // kept for undo included (the counts above leave those out and can be set).
  int64_t live[kNodeTypeCount] = {};
};

ObjectHeapData& ObjectHeapState() {
  static ObjectHeapData state;
  return state;
}

bool CreateHeap() {
  try {
    ObjectHeapState().heap = std::make_unique<Arena>(kObjectHeapInitialSize);
  } catch (const std::bad_alloc&) {
    ObjectHeapState().heap.reset();
    return false;
  }
  return true;
}

// Removes `node` from its parent's child list and clears its links. A child
// of a node freed on its own still points at the freed block: that block is
// not touched (it may be free, or hold another node by now).
void Unlink(TreeNode* node) {
  TreeNode* parent = node->parent;
  if (parent != nullptr && IsObjectPointer(parent)) {
    TreeNode** link = &parent->firstChild;
    while (*link != nullptr && *link != node) link = &(*link)->nextSibling;
    if (*link == node) {
      *link = node->nextSibling;
      parent->childCount -= 1;
    }
  }
  node->parent = nullptr;
  node->nextSibling = nullptr;
}

}  // namespace

void* AllocateObjectMemory(size_t bytes) {
  if (bytes > static_cast<size_t>(GetMaxInt())) return nullptr;
  if (!ObjectHeapState().heap && !CreateHeap()) return nullptr;
  try {
    return ObjectHeapState().heap->Allocate(bytes);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void FreeObjectMemory(void* block) {
  if (block == nullptr || !ObjectHeapState().heap) return;
  ObjectHeapState().heap->Free(block);
}

bool IsObjectPointer(const void* pointer) {
  if (pointer == nullptr || !ObjectHeapState().heap) return false;
  return ObjectHeapState().heap->LiveHeader(pointer) != nullptr;
}

void RegisterHeapPointerAddress(void* address, HeapPointerClear clear) {
  if (address == nullptr || clear == nullptr) return;
  ObjectHeapState().registry.push_back(HeapPointer{address, clear});
}

void ResetObjectHeap() {
  ObjectHeapData& s = ObjectHeapState();
  ++s.linkChanges;
  for (const HeapPointer& entry : s.registry) entry.clear(entry.address);
  // The cache must never outlive the heap, registered or not: a new chunk may
  // come back at the same address.
  s.appendCache = nullptr;
  s.heap.reset();
  std::memset(s.live, 0, sizeof s.live);
  if (!CreateHeap()) RaiseError(kErrResources);
}

void DestroyObjectHeap() {
  ObjectHeapState().appendCache = nullptr;
  ObjectHeapState().heap.reset();
  std::memset(ObjectHeapState().live, 0, sizeof ObjectHeapState().live);
}

void ReleaseSpareObjectMemory() {
  for (const SpareChunk& spare : Spares()) UnmapChunk{spare.size}(spare.start);
  Spares().clear();
  SpareBytes() = 0;
}

size_t GetObjectHeapReservedBytes() { return ObjectHeapState().heap ? ObjectHeapState().heap->ReservedBytes() : 0; }

TreeNode* AllocateNode(NodeType kind, size_t bytes) {
  size_t least = kind <= kAtomNodeType ? sizeof(PointNode) : sizeof(TreeNode);
  if (bytes < least) bytes = least;
  auto* node = static_cast<TreeNode*>(AllocateObjectMemory(bytes));
  if (node == nullptr) RaiseError(kErrNodeAllocation);
  node->kind = kind;
  node->serial = ObjectHeapState().nextSerial++;
  if (kind <= kAtomNodeType) static_cast<PointNode*>(node)->point.colourWord |= kProjectAgain;
  if (kind < kNodeTypeCount) {
    ObjectHeapState().counts[kind] += 1;
    ObjectHeapState().live[kind] += 1;
  }
  return node;
}

void LinkNode(TreeNode* node, TreeNode* other, int32_t mode) {
  if (node == nullptr) return;
  ++ObjectHeapState().linkChanges;
  Unlink(node);
  if (mode == kLinkDetach || other == nullptr || other == node) return;
  ObjectHeapData& s = ObjectHeapState();
  switch (mode) {
    case kLinkAfter: {
      node->parent = other->parent;
      if (node->parent != nullptr) node->parent->childCount += 1;
      node->nextSibling = other->nextSibling;
      other->nextSibling = node;
      break;
    }
    case kLinkBefore: {
      TreeNode* parent = other->parent;
      node->parent = parent;
      node->nextSibling = other;
      if (parent == nullptr) break;  // a root has no list to enter
      parent->childCount += 1;
      TreeNode** link = &parent->firstChild;
      while (*link != nullptr && *link != other) link = &(*link)->nextSibling;
      *link = node;
      break;
    }
    case kLinkAppend: {
      TreeNode* cache = s.appendCache;
      TreeNode* last = nullptr;
      if (cache != nullptr && IsObjectPointer(cache)) {
        // Appending in order: the cache is the last child of `other`, or lies
        // below it (atoms were just appended to its last residue). Climb while
        // each node ends its list; no walk along the list is needed then.
        TreeNode* n = cache;
        while (n != nullptr && n->nextSibling == nullptr && n->parent != other) n = n->parent;
        if (n != nullptr && n->nextSibling == nullptr && n->parent == other) last = n;
      }
      if (last != nullptr) {
        // found through the cache
      } else if (other->firstChild == nullptr) {
        other->firstChild = node;
        node->parent = other;
        other->childCount += 1;
        break;  // the cache keeps its old value
      } else {
        last = other->firstChild;
        while (last->nextSibling != nullptr) last = last->nextSibling;
      }
      last->nextSibling = node;
      node->nextSibling = nullptr;
      node->parent = other;
      other->childCount += 1;
      s.appendCache = node;
      break;
    }
    case kLinkFirstChild: {
      node->parent = other;
      node->nextSibling = other->firstChild;
      other->firstChild = node;
      other->childCount += 1;
      break;
    }
    case kLinkNewParent: {
      // `other` must be a root; a node that still hangs somewhere is taken out
      // first so that no list keeps a node with a foreign parent.
      Unlink(other);
      node->firstChild = other;
      node->childCount = 1;
      other->parent = node;
      break;
    }
    default:
      break;
  }
}

TreeNode* FindAncestorOfType(TreeNode* node, NodeType kind) {
  while (node != nullptr && node->kind != kind) node = node->parent;
  return node;
}

void FreeNode(TreeNode* node) {
  if (node == nullptr) return;
  LinkNode(node, nullptr, kLinkDetach);
  ObjectHeapData& s = ObjectHeapState();
  if (node->kind < kNodeTypeCount) {
    s.counts[node->kind] -= 1;
    s.live[node->kind] -= 1;
  }
  if (s.appendCache == node) s.appendCache = nullptr;
  FreeObjectMemory(node);
}

void FreeSubtree(TreeNode* node) {
  if (node == nullptr) return;
  // The walker holds the following node before it returns the current one, so
  // freeing the node just returned leaves the walk intact.
  TreeWalker walker;
  BeginWalk(&walker, node, kWalkPostOrder, kMaskEverything);
  while (TreeNode* current = NextWalkNode(&walker)) FreeNode(current);
}

void FreeLeafChildrenWhere(TreeNode* parent, const std::function<bool(TreeNode*)>& test) {
  if (parent == nullptr) return;
  TreeNode** link = &parent->firstChild;
  while (TreeNode* child = *link) {
    if (child->firstChild == nullptr && test(child)) {
      *link = child->nextSibling;
      parent->childCount -= 1;
      child->parent = nullptr;
      child->nextSibling = nullptr;
      FreeNode(child);
    } else {
      link = &child->nextSibling;
    }
  }
}

void MoveChildrenToFront(TreeNode* parent, const std::vector<TreeNode*>& children) {
  if (parent == nullptr || children.empty()) return;
  ++ObjectHeapState().linkChanges;
  const uint32_t stamp = NewWalkStamp();
  for (TreeNode* child : children) {
    if (child != nullptr && child->parent == parent) child->walkStamp = stamp;
  }
  // The others, in their order.
  TreeNode* othersFirst = nullptr;
  TreeNode** othersEnd = &othersFirst;
  for (TreeNode* child = parent->firstChild; child != nullptr; child = child->nextSibling) {
    if (child->walkStamp == stamp) continue;
    *othersEnd = child;
    othersEnd = &child->nextSibling;
  }
  TreeNode** link = &parent->firstChild;
  for (TreeNode* child : children) {
    if (child == nullptr || child->parent != parent || child->walkStamp != stamp) continue;
    child->walkStamp = 0;  // each once
    *link = child;
    link = &child->nextSibling;
  }
  *link = othersFirst;
  *othersEnd = nullptr;
}

int32_t GetNodeCount(NodeType kind) { return kind < kNodeTypeCount ? ObjectHeapState().counts[kind] : 0; }

void ResetNodeCounts() { std::memset(ObjectHeapState().counts, 0, sizeof(ObjectHeapState().counts)); }
void SaveNodeCountsForUndo() { std::memcpy(ObjectHeapState().undoCounts, ObjectHeapState().counts, sizeof(ObjectHeapState().counts)); }
void SaveNodeCountsForRedo() { std::memcpy(ObjectHeapState().redoCounts, ObjectHeapState().counts, sizeof(ObjectHeapState().counts)); }
void RestoreNodeCountsFromUndo() { std::memcpy(ObjectHeapState().counts, ObjectHeapState().undoCounts, sizeof(ObjectHeapState().counts)); }
void RestoreNodeCountsFromRedo() { std::memcpy(ObjectHeapState().counts, ObjectHeapState().redoCounts, sizeof(ObjectHeapState().counts)); }

void RegisterAppendCache() { RegisterHeapPointer(&ObjectHeapState().appendCache); }
TreeNode* GetAppendCache() { return ObjectHeapState().appendCache; }

int32_t GetUndoSelectionCount() { return ObjectHeapState().undoSelectionCount; }
int32_t GetRedoSelectionCount() { return ObjectHeapState().redoSelectionCount; }
void SetUndoSelectionCount(int32_t count) { ObjectHeapState().undoSelectionCount = count; }
void SetRedoSelectionCount(int32_t count) { ObjectHeapState().redoSelectionCount = count; }

int32_t GetMaxInt() { return 2147483647; }

uint64_t CountLinkChanges() { return ObjectHeapState().linkChanges; }

int64_t CountLiveNodes(NodeType kind) { return kind < kNodeTypeCount ? ObjectHeapState().live[kind] : 0; }

void ResetObjectHeapState() {
  ObjectHeapData& s = ObjectHeapState();
  // The registered pointers point into the heap that goes: they are nulled
  // as a heap reset nulls them, or a module that kept one (an undo copy)
  // would free a block of the old heap later.
  for (const HeapPointer& entry : s.registry) entry.clear(entry.address);
  s.heap.reset();
  s.registry.clear();
  ResetNodeCounts();
  std::memset(s.undoCounts, 0, sizeof(s.undoCounts));
  std::memset(s.redoCounts, 0, sizeof(s.redoCounts));
  s.appendCache = nullptr;
  s.undoSelectionCount = 0;
  s.redoSelectionCount = 0;
  s.nextSerial = 1;
  ++s.linkChanges;
  std::memset(s.live, 0, sizeof s.live);
}

}  // namespace core
