// The string pool: the names of atoms, residues and molecules are offsets into
// one growable block of interned zero-terminated texts. Offset 0 is a single
// zero byte and stands for the empty name. Nodes keep offsets, never pointers,
// because the block moves when it grows; an offset stays valid for the life
// of the pool. Nothing removes a text from the pool.
#pragma once

#include <cstdint>
#include "core/core_namespace.h"

namespace core {

// A pool of one zero byte (drops an earlier pool).
void InitStringPool();
// Frees the pool; afterwards every offset reads as the empty text.
void FreeStringPool();
// The text at `offset`; the empty text for 0 and for an offset outside the
// pool. The pointer stays valid until the next text is added.
const char* GetPooledString(uint32_t offset);
// Offset of an equal text (exact, case-sensitive) already in the pool; 0 when
// absent or when the text is empty or null.
uint32_t FindPooledString(const char* text);
// Stores the text and returns its offset; 0 for an empty or null text. Raises
// 12496 when the pool cannot grow.
uint32_t AddPooledString(const char* text);
// FindPooledString, else AddPooledString.
uint32_t InternString(const char* text);
// Byte size of the pool (0 when there is none).
uint32_t GetStringPoolSize();

}  // namespace core
