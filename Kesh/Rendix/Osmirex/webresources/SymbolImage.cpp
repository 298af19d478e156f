/*
 * Turns request parameters into an encoded image of one symbol. GenerateSymbolImage finds the
 * symbol by name or from dictionary features, lets ParseSymbolImageParameters fill the image
 * description, scales the symbol, then draws it through a PreviewHelper into a memory stream whose
 * bytes leave as a SAFEARRAY. Both functions change the parameters object they are given: its
 * lookups become case-insensitive, and an unknown image format is replaced.
 */
#include "webresources/SymbolImage.h"

#include <cerrno>
#include <cmath>
#include <cwchar>

#include <Mervel/KRGSymbols.h>
#include <Mervel/PreviewHelper.h>
#include <Mervel/SymbolReaders.h>
#include <Qzbase/Streams.h>
#include <Qzbase/String.h>
#include <Qzbase/Variant.h>
#include <ole/comptr.h>

#include "frame/ModuleState.h"
#include "frame/TypedCreators.h"
#include "operations/ImageFormats.h"

namespace ovra {
namespace {

// Frees the text already held, so *error must be null or a valid BSTR on entry; a later message
// replaces an earlier one.
void SetError(BSTR* error, UINT id) {
  SysFreeString(*error);
  *error = BString(String(id, ResourceModule())).Detach();
}

// Drops the offsets of the marker layers, so that an image of the symbol's own size just
// holds its markers instead of keeping the anchor point at its centre.
void DropMarkerOffsets(ICIMSymbol* symbol) {
  ComPtr<ICIMMultiLayerSymbol> layered;
  ComPtr<IArrayOfCIMSymbolLayer> layers;
  LONG count = 0;
  if (FAILED(layered.QueryFrom(symbol)) || FAILED(layered->get_SymbolLayers(layers.GetAddressOf())) || !layers ||
      FAILED(layers->get_Count(&count)))
    return;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMSymbolLayer> layer;
    ComPtr<ICIMMarker> marker;
    if (SUCCEEDED(layers->get_Item(i, layer.GetAddressOf())) && layer && SUCCEEDED(marker.QueryFrom(layer))) {
      marker->put_OffsetX(0);
      marker->put_OffsetY(0);
    }
  }
}

bool Found(VARIANT_BOOL found) { return found != VARIANT_FALSE; }

}  // namespace

const std::vector<std::wstring>& SymbolImageFormats() {
  // Entries must be lower case, since the requested format is lowered before it is compared with
  // them.
  static const std::vector<std::wstring> formats = {L"png", L"png8", L"png24", L"png32", L"svg",
                                                    L"svgz", L"jpg", L"bmp", L"tif", L"gif"};
  return formats;
}

HRESULT ParseSymbolImageParameters(IJSONObject* parameters, const SymbolServiceLimits& limits,
                                   _ImageDescriptionDef& description, BSTR* error) {
  if (!parameters || !error) return E_POINTER;
  parameters->SetCaseSensitive(VARIANT_FALSE);
  LONG dpi = 96;
  VARIANT_BOOL found = VARIANT_FALSE;
  ovraJSONType type = ovraJSONNone;
  // The type is checked before the value is read, so a dpi given as a string such as "96" is
  // refused, while a missing or null one is passed over.
  parameters->GetMemberType(BString(L"dpi"), &type);
  if (type != ovraJSONNone && type != ovraJSONNull && type != ovraJSONInteger) {
    SetError(error, 5097);
    return E_FAIL;
  }
  // Zero or a negative dpi is not an error: it leaves the description's resolution untouched here.
  if (SUCCEEDED(parameters->GetLong(BString(L"dpi"), &dpi, &found)) && Found(found) && dpi > 0) {
    if (dpi > limits.maxImageDpi) {
      SetError(error, 5097);
      return E_FAIL;
    }
    description.dpi = dpi;
    description.outputDpi = dpi;
  }
  BString size;
  found = VARIANT_FALSE;
  long width = 0, height = 0;
  parameters->GetMemberType(BString(L"size"), &type);
  if (type != ovraJSONNone && type != ovraJSONNull && type != ovraJSONString) {
    SetError(error, 5100);
    return E_FAIL;
  }
  if (SUCCEEDED(parameters->GetString(BString(L"size"), size.Out(), &found)) && Found(found) && !size.IsEmpty()) {
    std::vector<std::wstring> parts;
    std::wstring text = size.str(), part;
    for (wchar_t c : text) {
      // The text after the last comma is added behind the loop, so "200," gives two parts and
      // passes the count check, while "200" and "1,2,3" do not.
      if (c == L',') parts.push_back(part), part.clear();
      else part += c;
    }
    parts.push_back(part);
    if (parts.size() != 2) {
      SetError(error, 5100);
      return E_FAIL;
    }
    long values[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
      // wcstol sets errno on overflow but does not clear it, so an old ERANGE would otherwise
      // refuse a good number.
      errno = 0;
      const long value = std::wcstol(parts[i].c_str(), nullptr, 10);
      // Beyond the cap (or beyond a long) is refused rather than drawn.
      if (errno == ERANGE || value > limits.maxImageSize) {
        SetError(error, 5100);
        return E_FAIL;
      }
      // Negative numbers and text without leading digits become 0: "300,-5" ends as 300 by 0,
      // which GenerateSymbolImage does not count as sized.
      values[i] = value > 0 ? value : 0;
    }
    width = values[0];
    height = values[1];
  }
  description.width = static_cast<int32_t>(width);
  description.height = static_cast<int32_t>(height);
  BString format;
  found = VARIANT_FALSE;
  std::wstring keyword;
  if (SUCCEEDED(parameters->GetString(BString(L"imageformat"), format.Out(), &found)) && Found(found))
    keyword = String(format.c_str()).ToLower().str();
  bool known = false;
  for (const std::wstring& entry : SymbolImageFormats()) known = known || entry == keyword;
  // A missing or unlisted format falls back to png32 instead of failing, and the choice is written
  // back so that whoever reads the parameters afterwards sees the format in use.
  if (!known) {
    keyword = L"png32";
    parameters->RemoveProperty(BString(L"imageformat"));
    parameters->AddString(BString(L"imageformat"), BString(L"png32"));
  }
  return ParseImageFormat(BString(keyword), nullptr, false, description);
}

HRESULT GenerateSymbolImage(DictionaryContainer& container, IJSONObject* parameters,
                            const SymbolServiceLimits& limits, SAFEARRAY** image, BSTR* error) {
  if (!parameters || !image || !error) return E_POINTER;
  *image = nullptr;
  parameters->SetCaseSensitive(VARIANT_FALSE);
  ComPtr<ICIMSymbol> symbol;
  BString name;
  VARIANT_BOOL found = VARIANT_FALSE;
  HRESULT hr = S_OK;
  if (SUCCEEDED(parameters->GetString(BString(L"symbolName"), name.Out(), &found)) && Found(found) &&
      !name.IsEmpty()) {
    hr = GetSymbolByName(container, name.c_str(), error, symbol.GetAddressOf());
  } else {
    ComPtr<IJSONObject> features;
    found = VARIANT_FALSE;
    ovraJSONType type = ovraJSONNone;
    parameters->GetMemberType(BString(L"dictionaryFeatures"), &type);
    // Reached for a missing or empty symbolName; without an object here there is nothing to derive
    // a symbol from.
    if (type != ovraJSONObject ||
        FAILED(parameters->GetChild(BString(L"dictionaryFeatures"), features.GetAddressOf(), &found)) ||
        !Found(found) || !features) {
      SetError(error, 5104);
      return E_FAIL;
    }
    hr = GetSymbolFromDictionaryFeatures(container, features, error, symbol.GetAddressOf());
  }
  if (FAILED(hr)) return hr;
  // A lookup that succeeds without yielding a symbol gets its own message here.
  if (!symbol) {
    SetError(error, 5099);
    return E_FAIL;
  }

  _ImageDescriptionDef description;
  if (FAILED(hr = ParseSymbolImageParameters(parameters, limits, description, error))) return hr;

  double factor = 0;
  found = VARIANT_FALSE;
  if (SUCCEEDED(parameters->GetDouble(BString(L"scaleFactor"), &factor, &found)) && Found(found) && factor > 0) {
    // NaN does not get here, as it fails factor > 0 and leaves the symbol unscaled; infinity does
    // and is refused.
    if (!std::isfinite(factor) || factor > limits.maxScaleFactor) {
      SetError(error, 5097);
      return E_FAIL;
    }
    // The size set is absolute, so the current one is multiplied: size 12 with factor 1.5 becomes
    // 18.
    if (FAILED(Kesh::ApplySymbolSize(symbol, false, Kesh::GetSymbolSize(symbol, false) * factor))) {
      SetError(error, 5097);
      return E_FAIL;
    }
  }
  VARIANT_BOOL center = VARIANT_FALSE;
  found = VARIANT_FALSE;
  parameters->GetBoolean(BString(L"centerAnchorPoint"), &center, &found);

  ComPtr<IMemoryBlobStream> stream = CreateMemoryBlobStream();
  if (!stream) return E_OUTOFMEMORY;
  ComPtr<IKRGImageEncoderProperties> encoder;
  if (description.exportObject) encoder.QueryFrom(description.exportObject);
  // The palette formats keep their depth in the description only: the encoder would write
  // its own (24 or 32 bits) otherwise.
  if (ComPtr<IKRGExport> exporter; description.colorDepth > 0 && description.colorDepth < 24 && description.exportObject &&
                                   SUCCEEDED(exporter.QueryFrom(description.exportObject)) &&
                                   FAILED(exporter->put_ColorDepth(description.colorDepth))) {
    SetError(error, 5097);
    return E_FAIL;
  }
  Kesh::PreviewHelper preview(description.width, description.height, encoder, description.formatClassId, nullptr);
  preview.SetDpi(description.dpi, description.outputDpi);
  preview.SetAntiAliasing(ovraKRGAntialiasingNone);
  ovraKRGRasterType raster = description.exportOptions.transparency ? ovraKRGRasterARGB : ovraKRGRasterRGB;
  // Both sides are needed: 300 by 0 is unsized, and a point symbol is then drawn at its own size.
  const bool sized = description.width >= 1 && description.height >= 1;

  // A symbol of none of the three kinds draws nothing and leaves hr at S_OK; the byte count below
  // then refuses an empty stream.
  hr = S_OK;
  if (ComPtr<ICIMPointSymbol> point; SUCCEEDED(point.QueryFrom(symbol))) {
    // Done before the conversion, which works from the symbol as it stands; with centerAnchorPoint
    // the offsets stay.
    if (!sized && !center) DropMarkerOffsets(symbol);
    ComPtr<IKRGSymbol> converted;
    ComPtr<IKRGBasicMarkerSymbol> marker;
    if (FAILED(Kesh::ConvertToKRGSymbol(symbol, converted.GetAddressOf())) || FAILED(marker.QueryFrom(converted))) {
      SetError(error, 5097);
      return E_FAIL;
    }
    if (sized) {
      if (SUCCEEDED(hr = preview.CreateCanvas(stream, raster))) hr = preview.DrawPointSymbol(point);
    } else {
      // An image of the marker's own size, its anchor point at the centre.
      hr = preview.GenerateFullSizeImage(stream, raster, marker, true);
    }
  } else if (ComPtr<ICIMLineSymbol> line; SUCCEEDED(line.QueryFrom(symbol))) {
    if (SUCCEEDED(hr = preview.CreateCanvas(stream, raster))) hr = preview.DrawLineSymbol(line);
  } else if (ComPtr<ICIMPolygonSymbol> polygon; SUCCEEDED(polygon.QueryFrom(symbol))) {
    if (SUCCEEDED(hr = preview.CreateCanvas(stream, raster))) hr = preview.DrawPolygonSymbol(polygon, false, nullptr, false);
  }
  // Called after a failed draw too, and before the size is read; its own failure also discards the
  // image.
  const HRESULT cleared = preview.ClearImage();
  ULONG bytes = 0;
  if (FAILED(hr) || FAILED(cleared) || FAILED(stream->get_Size(&bytes)) || bytes == 0) {
    SetError(error, 5097);
    return E_FAIL;
  }
  Variant exported;
  if (FAILED(hr = stream->ExportToVariant(&exported)) || exported.vt != (VT_ARRAY | VT_UI1) || !exported.parray) {
    SetError(error, 5097);
    return FAILED(hr) ? hr : E_FAIL;
  }
  *image = exported.parray;
  // The array now belongs to the caller; emptying the variant keeps its cleanup from destroying
  // it.
  exported.vt = VT_EMPTY;
  exported.parray = nullptr;
  // Clears error information that tolerated failures above may have left on the thread.
  SetErrorInfo(0, nullptr);
  return S_OK;
}

}  // namespace ovra
