/*
 * Builds a simple marker, line or fill symbol for a geometry type, in the caller's colour or else
 * one from a fixed palette. Create wraps the class registry and turns a failure into null, so
 * CreateRandomSymbol tests pointers and reports E_FAIL itself.
 */
#include "Visorin/RandomSymbol.h"

#include <Carto/ClassicSymbols.h>
#include <Carto/FillSymbol.h>
#include <Qzbase/ClassRegistry.h>

namespace {

template <class I>
ComPtr<I> Create(REFCLSID clsid) {
  ComPtr<I> object;
  if (FAILED(QzCreateInstance(clsid, nullptr, CLSCTX_ALL, ole::iid_of<I>(), object.OutVoid()))) return nullptr;
  return object;
}

// The palette colour of a geometry type: the same type always draws in the same colour.
LONG PaletteColor(LONG geometryType) {
  static const LONG kPalette[] = {0x3C8CDC, 0x50B45A, 0xDC6E3C, 0xA050C8, 0x3CB4B4, 0xC8A032};
  // Unsigned so that a negative type still gives a valid index: -7 lands on entry 3, while 13 % 6
  // = 1 shares its colour with type 1.
  const unsigned long index = static_cast<unsigned long>(geometryType);
  return kPalette[index % (sizeof(kPalette) / sizeof(kPalette[0]))];
}

}  // namespace

HRESULT CreateRandomSymbol(LONG geometryType, IUnknown** symbol, IColor* color) {
  if (!symbol) return E_POINTER;
  *symbol = nullptr;
  ComPtr<IColor> use(color);
  if (!use) {
    if (!(use = Create<IColor>(carto::CLSID_RgbColor)) || FAILED(use->put_RGB(PaletteColor(geometryType)))) {
      return E_FAIL;
    }
  }
  ComPtr<IUnknown> made;
  if (geometryType == 1 || geometryType == 2) {
    if (auto marker = Create<ISimpleMarkerSymbol>(carto::CLSID_SimpleMarkerSymbol); marker && SUCCEEDED(marker->put_Color(use))) {
      made = marker.As<IUnknown>();
    }
  } else if (geometryType == 3 || geometryType == 13) {
    if (auto line = Create<ISimpleLineSymbol>(carto::CLSID_SimpleLineSymbol); line && SUCCEEDED(line->put_Color(use))) {
      made = line.As<IUnknown>();
    }
  } else if (auto fill = Create<ISimpleFillSymbol>(carto::CLSID_SimpleFillSymbol); fill && SUCCEEDED(fill->put_Color(use))) {
    made = fill.As<IUnknown>();
  }
  // The caller's pointer is still null here.
  if (!made) return E_FAIL;
  *symbol = made.Detach();
  return S_OK;
}
