// How the compiler fills the compiled type-rule store, in the order it calls
// these: reset, a section per force field, a block per element, rules and
// their entries, and the end that writes or discards the store.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "forcefield/type_rules.h"
#include "forcefield/forcefield_namespace.h"

namespace forcefield {

// Empties the store: seven offsets of -1 and no words.
void ResetTypeRuleStoreForCompile();
// Raises 14100 when the force field already has a section.
void BeginForceFieldRules(int32_t forceField);
// Raises 14101 when the element already has rules in this section.
void BeginElementRules(int32_t element);
void OpenTypeRule();
// Appends one entry (its words, kind first) to the rule being built.
void AppendTypeRuleEntry(const std::vector<int32_t>& entry);
void CloseTypeRuleChain();
// Closes the chain; with success writes the compiled file, else frees the store.
void EndTypeRuleCompile(bool success, const std::string& compiledPath);

// The words of an entry of kind 7 for a pattern tree.
std::vector<int32_t> MakePatternEntry(const TypeRulePatternTree& tree);

}  // namespace forcefield
