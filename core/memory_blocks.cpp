#include "core/memory_blocks.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "core/checked_files.h"
#include "core/error_frames.h"

namespace core {

// The header sits in front of the caller's pointer; its size keeps the
// caller's data aligned for any type.
struct alignas(std::max_align_t) MemoryBlockHeader {
  size_t size;
  MemoryBlockHeader* self;  // the block's own address while it is live
};

namespace {

// Far beyond any block the workbench needs, and below what the allocator
// (with or without sanitizers) accepts.
constexpr size_t kDefaultLimit = size_t{1} << 36;

struct MemoryBlockState {
  size_t limit = kDefaultLimit;
};

MemoryBlockState& MemoryBlocksState() {
  static MemoryBlockState state;
  return state;
}

MemoryBlockHeader* HeaderOf(const void* block) {
  return const_cast<MemoryBlockHeader*>(static_cast<const MemoryBlockHeader*>(block) - 1);
}

void* Fail() {
  int32_t id = GetFileErrorIds().outOfMemory;
  if (id != 0) RaiseError(id);
  return nullptr;
}

bool TooLarge(size_t bytes) { return bytes > MemoryBlocksState().limit; }

}  // namespace

void* AllocateMemory(size_t bytes) {
  if (TooLarge(bytes)) return Fail();
  auto* header = static_cast<MemoryBlockHeader*>(std::calloc(1, sizeof(MemoryBlockHeader) + bytes));
  if (header == nullptr) return Fail();
  header->size = bytes;
  header->self = header;
  return header + 1;
}

void* ReallocateMemory(void* block, size_t bytes) {
  if (block == nullptr) return AllocateMemory(bytes);
  MemoryBlockHeader* old = HeaderOf(block);
  if (TooLarge(bytes)) return Fail();
  size_t oldSize = old->size;
  auto* header = static_cast<MemoryBlockHeader*>(std::realloc(old, sizeof(MemoryBlockHeader) + bytes));
  if (header == nullptr) return Fail();  // realloc left the old block as it was
  if (bytes > oldSize) std::memset(reinterpret_cast<char*>(header + 1) + oldSize, 0, bytes - oldSize);
  header->size = bytes;
  header->self = header;
  return header + 1;
}

void FreeMemory(void* block) {
  if (block == nullptr) return;
  MemoryBlockHeader* header = HeaderOf(block);
  header->self = nullptr;
  std::free(header);
}

size_t GetMemorySize(const void* block) { return block == nullptr ? 0 : HeaderOf(block)->size; }

MemoryHandle GetMemoryHandle(void* block) { return block == nullptr ? nullptr : HeaderOf(block); }

void SetMemoryBlockLimit(size_t bytes) { MemoryBlocksState().limit = bytes < kDefaultLimit ? bytes : kDefaultLimit; }

size_t GetMemoryBlockLimit() { return MemoryBlocksState().limit; }

void ResetMemoryBlocks() { MemoryBlocksState() = MemoryBlockState{}; }

}  // namespace core
