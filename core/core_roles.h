// Every role through which core calls up, listed in one place:
//   item changes         (core/item_changes.h)        owner: command
//   status line          (core/status_line.h)         owner: command
//   structure document   (core/structure_document.h)  owner: files
//   view requests        (core/view_requests.h)       owner: view
//   display settings     (core/view_requests.h)       owner: view
//   atom type names      (core/atom_type_names.h)     owner: forcefield
//   word lists           (core/built_word_lists.h)    owner: compute
//   structure building   (core/structure_building.h)  owner: build
//   element dialog       (core/element_table.h)       owner: build
//   computation notices  (core/computation_notices.h) owner: compute
#pragma once

#include "core/core_namespace.h"

namespace core {

// Makes every slot exist, so that the wiring report lists them whether or
// not anything has asked them yet (start-up calls it).
void DeclareCoreRoles();

}  // namespace core
