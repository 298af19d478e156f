/*
 * Searches a document's map list for the first entry that really is a map definition, passing over
 * entries that cannot be read or are of another kind; a null document gives null.
 */
#include "webmap/MapDocumentDefinitions.h"

#include <Mervel/CIMValues.h>

namespace ovra {

ComPtr<ICIMMapDefinition> FirstMapDefinition(ICIMMapDocument* document) {
  ComPtr<IArrayOfCIMDefinition> maps;
  LONG count = 0;
  if (!document || document->get_MapDefinitions(maps.GetAddressOf()) != S_OK || !maps ||
      FAILED(maps->get_Count(&count)))
    return nullptr;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMDefinition> definition;
    if (FAILED(maps->get_Item(i, definition.GetAddressOf())) || !definition) continue;
    if (ComPtr<ICIMMapDefinition> map = Kesh::As<ICIMMapDefinition>(definition.get())) return map;
  }
  return nullptr;
}

}  // namespace ovra
