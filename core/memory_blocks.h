// Zero-filled working memory blocks outside the object heap. A block keeps its
// size and its handle in a hidden header in front of the pointer the caller
// gets; on failure the wrappers raise the out-of-memory id of FileErrorIds
// (no arguments), or return null when that id is 0.
#pragma once

#include <cstddef>
#include "core/core_namespace.h"

namespace core {

// The owner of a block, as GetMemoryHandle returns it.
struct MemoryBlockHeader;
using MemoryHandle = MemoryBlockHeader*;

// A zero-filled block of `bytes` bytes (0 is allowed).
void* AllocateMemory(size_t bytes);

// Resizes a block from AllocateMemory; growth is zero-filled. On failure the
// old block stays valid and unchanged. A null pointer allocates a new block.
void* ReallocateMemory(void* block, size_t bytes);

// Frees a block; null is ignored.
void FreeMemory(void* block);

// The usable size of the block (at least what was asked).
size_t GetMemorySize(const void* block);

// The handle that owns the block.
MemoryHandle GetMemoryHandle(void* block);

// Requests larger than this fail as the allocator failing would (a bound on
// absurd counts; tests lower it to provoke a failure).
void SetMemoryBlockLimit(size_t bytes);
size_t GetMemoryBlockLimit();

// Puts the limit back to its default (tests).
void ResetMemoryBlocks();

}  // namespace core
