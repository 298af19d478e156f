// An SVG file as point-symbol JSON: a CIM point symbol with one picture marker holding the
// drawn picture.
#pragma once

#include <Qzbase/IJSONObject.h>

namespace ovra {

// The file's point symbol as CIM JSON (the "symbol" of its symbol reference). The file is
// read by the platform's SVG picture object, which refuses external references.
HRESULT ConvertSvgToSymbolJSON(const wchar_t* path, IJSONObject** symbol);

}  // namespace ovra
