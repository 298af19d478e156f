/*
 * Plain property storage behind a COM interface. Getters go through one helper that refuses a null
 * pointer; setters store the argument unchecked and answer S_OK, so a zero tile size or a negative
 * count is kept as given.
 */
#include "tilecache/TileDescription.h"

namespace ovra {
namespace {

// T is deduced from both arguments, so a field and its getter's out-parameter must have exactly
// the same type; a LONG field behind a double pointer would not compile.
template <class T>
HRESULT Give(T value, T* out) {
  if (!out) return E_POINTER;
  *out = value;
  return S_OK;
}

}  // namespace

HRESULT TileDescription::InternalQueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  // This id is answered with the object's ITileDescription2 pointer; other ids are left to the
  // shell.
  if (iid == IID_ITileDescription) return Answer(static_cast<ITileDescription2*>(this), out);
  return ClassShell::InternalQueryInterface(iid, out);
}

HRESULT TileDescription::get_TileWidth(LONG* value) { return Give(tileWidth_, value); }
// The comma expression assigns first and then yields S_OK as the result; the other setters work
// the same way.
HRESULT TileDescription::put_TileWidth(LONG value) { return tileWidth_ = value, S_OK; }
HRESULT TileDescription::get_TileHeight(LONG* value) { return Give(tileHeight_, value); }
HRESULT TileDescription::put_TileHeight(LONG value) { return tileHeight_ = value, S_OK; }
HRESULT TileDescription::get_SupertileColumns(LONG* value) { return Give(supertileColumns_, value); }
HRESULT TileDescription::put_SupertileColumns(LONG value) { return supertileColumns_ = value, S_OK; }
HRESULT TileDescription::get_SupertileRows(LONG* value) { return Give(supertileRows_, value); }
HRESULT TileDescription::put_SupertileRows(LONG value) { return supertileRows_ = value, S_OK; }
HRESULT TileDescription::get_DPI(double* value) { return Give(dpi_, value); }
HRESULT TileDescription::put_DPI(double value) { return dpi_ = value, S_OK; }
HRESULT TileDescription::get_ImageFormat(LONG* value) { return Give(imageFormat_, value); }
HRESULT TileDescription::put_ImageFormat(LONG value) { return imageFormat_ = value, S_OK; }
HRESULT TileDescription::get_CompressionQuality(short* value) { return Give(compressionQuality_, value); }
HRESULT TileDescription::put_CompressionQuality(short value) { return compressionQuality_ = value, S_OK; }
HRESULT TileDescription::get_ExtraValue(double* value) { return Give(extraValue_, value); }
HRESULT TileDescription::put_ExtraValue(double value) { return extraValue_ = value, S_OK; }

}  // namespace ovra
