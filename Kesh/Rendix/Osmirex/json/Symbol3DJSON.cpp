// The web scene symbol of a CIM symbol: its 3D writer chosen by the symbol's kind and the
// geometry it draws.
#include <Mervel/CIMValues.h>
#include <Mervel/SymbolWalks.h>

#include "json/JSONSerializerRendix.h"

namespace ovra {

HRESULT JSONSerializerRendix::QueryJSONSymbol3D(LONG geometryType, ICIMSymbolReference* reference,
                                                IJSONObject* target, bool extrudePolygons) {
  ComPtr<ICIMSymbol> symbol = reference ? Kesh::UnwrapSymbol(reference) : nullptr;
  if (geometryType == 0) {
    if (Kesh::As<ICIMPointSymbol>(symbol)) geometryType = 1;
    else if (Kesh::As<ICIMLineSymbol>(symbol)) geometryType = 3;
    else if (Kesh::As<ICIMPolygonSymbol>(symbol)) geometryType = 4;
  }
  if (Kesh::As<ICIMMeshSymbol>(symbol)) return QueryJSONMeshSymbol3D(reference, target);
  switch (geometryType) {
    case 1:
    case 2:
      return QueryJSONPointSymbol3D(reference, target);
    case 4:
    case 9:
      return extrudePolygons ? QueryJSONExtrudedPolygonSymbol3D(reference, target)
                             : QueryJSONPolygonSymbol3D(reference, geometryType, target);
    case 3:
      return QueryJSONLineSymbol3D(reference, target);
    default:
      return E_FAIL;
  }
}

}  // namespace ovra
