/*
 * Builds the set one element at a time; a null array leaves the count at 0, so it gives an empty
 * set, not null.
 */
#include "rest/IdSetFromLongArray.h"

#include "frame/TypedCreators.h"

namespace ovra {

ComPtr<IIdSet> CreateIdSetFromLongArray(ILongArray* array) {
  ComPtr<IIdSet> set = CreateAs<IIdSet>(tabulon::CLSID_IdSet);
  LONG count = 0;
  if (!set || (array && FAILED(array->get_Count(&count)))) return nullptr;
  for (LONG i = 0; i < count; ++i) {
    LONG id = 0;
    if (FAILED(array->get_Element(i, &id)) || FAILED(set->Add(id))) return nullptr;
  }
  return set;
}

}  // namespace ovra
