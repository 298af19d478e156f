// One CIM symbol reference as web JSON: embedded CIM, a web style reference or the
// classic 2D symbol of the drawing conversions.
#include <cwctype>
#include <string>

#include <Mervel/CIMValues.h>
#include <Mervel/RepositoryUtil.h>
#include <Mervel/SymbolWalks.h>
#include <Plandra/JSONSerializerCarto.h>
#include <Qzbase/String.h>

#include "drawing/SymbolConversion.h"
#include "frame/TypedCreators.h"
#include "json/JSONSerializerRendix.h"

#include <Osmirex/WebStyleInterfaces.h>

namespace ovra {
namespace {

bool EqualsIgnoringCase(const std::wstring& a, const wchar_t* b) {
  const std::wstring other = b;
  if (a.size() != other.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::towlower(a[i]) != std::towlower(other[i])) return false;
  return true;
}

}  // namespace

HRESULT JSONSerializerRendix::QueryJSONSymbol(LONG geometryType, ICIMSymbolReference* reference, IJSONObject* target,
                                              bool embedCIMSymbol, bool skipMarkerConversion, bool sceneSymbol,
                                              bool simpleMarkerFallback, bool extrudePolygons) {
  if (!reference || !target) return E_POINTER;
  ComPtr<ICIMSymbol> symbol = Kesh::UnwrapSymbol(reference);
  const bool textSymbol = static_cast<bool>(Kesh::As<ICIMTextSymbol>(symbol.get()));
  // A scene symbol the resolver keeps in its web style is written as the style's reference
  // (a 2D symbol has no form that refers to a style).
  ComPtr<ICIMSymbolReference> substitute;
  if (auto style = Kesh::As<IWebStyle>(symbolResolver.get());
      style && sceneSymbol && !textSymbol &&
      SUCCEEDED(style->AddSymbolReference(reference, substitute.GetAddressOf())) && substitute &&
      substitute.get() != reference)
    reference = substitute.get();

  bool embed = embedCIMSymbol;
  if (!sceneSymbol && (outputMode == 2 || (writeCimSymbols_ && !textSymbol))) embed = true;
  if (embed) {
    wroteCIMSymbols = true;
    ComPtr<IPropertySet> options;
    GetAdvancedSymbolSerializationOptions(target, options.GetAddressOf());
    if (ComPtr<ICIMJSONSerializable> serializable = Kesh::As<ICIMJSONSerializable>(reference))
      serializable->WriteJSON(options.get(), target);
    Kesh::RepositoryUtil::RunTranslators(target, options);
    return S_OK;
  }

  BString styleText, nameText;
  reference->get_StylePath(styleText.Out());
  reference->get_SymbolName(nameText.Out());
  const std::wstring style = styleText.c_str() ? styleText.c_str() : L"";
  const std::wstring name = nameText.c_str() ? nameText.c_str() : L"";
  if (sceneSymbol && !style.empty() && !name.empty()) {
    const bool url = style.find(L"http://") != std::wstring::npos || style.find(L"https://") != std::wstring::npos ||
                     style.find(L"./") != std::wstring::npos;
    const bool trees = EqualsIgnoringCase(style, L"OvraRealisticTreesStyle") ||
                       EqualsIgnoringCase(style, L"OvraThematicTreesStyle");
    target->AddString(BString(L"type"), BString(L"styleSymbolReference"));
    target->AddString(BString(url ? L"styleUrl" : L"styleName"), BString(style.c_str()));
    target->AddString(BString(L"name"), BString(trees && EqualsIgnoringCase(name, L"default") ? L"Other" : name.c_str()));
    return S_OK;
  }
  // A scene symbol that no 3D writer takes falls back to its 2D form on the same target.
  if (sceneSymbol && QueryJSONSymbol3D(geometryType, reference, target, extrudePolygons) == S_OK) return S_OK;

  ComPtr<IUnknown> classic;
  HRESULT hr = ConvertCIMSymbolToClassic(geometryType, reference, true, String(), String(), classic.GetAddressOf(),
                                         skipMarkerConversion, simpleMarkerFallback);
  if (textSymbol) return QueryJSONTextSymbol(reference, false, target);
  if (!classic) return hr;
  plandra::JSONSerializerCarto writer;
  if (auto marker = classic.As<ISimpleMarkerSymbol>()) writer.QueryJSONSimpleMarkerJO(marker, target);
  if (auto line = classic.As<ISimpleLineSymbol>()) writer.QueryJSONSimpleLineJO(line, target);
  if (auto fill = classic.As<ISimpleFillSymbol>()) writer.QueryJSONSimpleFillJO(fill, target);
  if (auto picture = classic.As<IPictureMarkerSymbol>()) writer.QueryJSONPictureMarkerJO(picture, target);
  if (auto pictureFill = classic.As<IPictureFillSymbol>()) writer.QueryJSONPictureFillJO(pictureFill, target);
  return hr;
}

}  // namespace ovra
