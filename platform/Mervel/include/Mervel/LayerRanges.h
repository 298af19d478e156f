// Range values as a where clause: the ranges a request gives for a layer's declared
// range parameters, on the fields the layer's definition names for them.
#pragma once

#include <Modelra/CIM.h>
#include <Qzbase/BString.h>
#include <ole/comptr.h>

namespace Kesh {

// The ranges a layer offers: those of its table definition (a feature layer's feature table,
// an image service layer's attribute table, or `definition` itself when it is a table
// definition) when it holds any, else the layer definition's own list; null when neither holds
// a range.
ComPtr<IArrayOfCIMLayerRange> GetLayerRanges(IUnknown* definition);

// `declared` are the layer ranges of the layer's definition (name, field, optional end
// field); `requested` the ranges of a request. Every requested range of `layerKey` (any
// case) whose name (any case) is declared adds one condition, joined by AND:
// - without an end field, the field lies in [min, max];
// - with an end field, the row's span from field to end field overlaps [min, max];
// - an exclusion is the negation of that;
// an open end (NaN) drops its bound, and a range open at both ends adds nothing.
// Requested ranges that no declared range names add nothing. Field names are written
// bare when they are plain words, else in double quotes; numbers locale-independently.
// E_INVALIDARG for a declared range without a field or a bound that is infinite.
HRESULT CreateWhereClauseForRanges(IArrayOfCIMLayerRange* declared, IArrayOfCIMLayerRange* requested,
                                   const wchar_t* layerKey, BString& clause);

}  // namespace Kesh
