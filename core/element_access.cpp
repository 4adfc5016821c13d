/*
 * Looks the element's row up anew on each call, keeping no pointer that a table reload would leave
 * dangling.
 */
#include "core/element_access.h"

#include "core/element_table.h"

namespace core {

namespace element_access {

double Mass(int32_t element) {
  const ElementRecord* row = GetElementRecord(element);
  return row ? row->mass : 0.0;
}

int32_t MaxValence(int32_t element) {
  const ElementRecord* row = GetElementRecord(element);
  return row ? row->maxValence : 0;
}

double Radius(int32_t element) {
  const ElementRecord* row = GetElementRecord(element);
  return row ? row->radius : 0.0;
}

// Failure is -1 here because 0 is itself a valid colour index.
int32_t Colour(int32_t element) {
  const ElementRecord* row = GetElementRecord(element);
  return row ? row->colour : -1;
}

}  // namespace element_access

}  // namespace core
