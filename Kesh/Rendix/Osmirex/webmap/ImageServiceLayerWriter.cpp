/*
 * Turns the CIM definition of an image service layer into web map keys, added in place to a JSON
 * object the caller supplies. WriteImageServiceLayer drives the work: it fetches the colorizer,
 * rules and attribute table from the layer and hands them to small writers that fill child
 * objects. The caller must have set "layerType" beforehand, because that key decides whether
 * anything is written. The rendering rule is handled before the band list, which depends on the
 * rule's function name. A part that cannot be read leaves its key out or falls back to a preset
 * value, and no error reaches the caller.
 */
#include "webmap/ImageServiceLayerWriter.h"

#include <cerrno>
#include <cstdio>
#include <cwchar>
#include <string>

#include <Krgapi/KRGColor.h>
#include <Mervel/CIMValues.h>
#include <Mervel/RasterColorizerXUtils.h>
#include <Mervel/WebMapConstants.h>
#include <Modelra/CIMObject.h>
#include <Modelra/RasterFunction.h>
#include <Qzbase/String.h>

#include "frame/TypedCreators.h"
#include "webmap/ExportJSONMembers.h"
#include "webmap/JSONLayerHelper.h"
#include "webmap/JSONWebConverter.h"
#include "webmap/PopupInfoWriter.h"
#include "webmap/SharedLayerExport.h"

namespace ovra {
namespace {

using Kesh::JSONWrapper::JSONArr;
using Kesh::JSONWrapper::JSONObj;

// Looks a code up in two parallel arrays. Both take their length from the same N, so a name added
// without its code does not compile. The first name doubles as the fallback, so the order of a
// table matters: entry 0 must be the wanted default.
template <size_t N>
const wchar_t* NameOf(LONG code, const wchar_t* const (&names)[N], const LONG (&codes)[N]) {
  for (size_t i = 0; i < N; ++i)
    if (codes[i] == code) return names[i];
  return names[0];
}

// The JSON object of a JSON text; empty for an empty text or one that is not an object.
JSONObj ParseObject(const BString& text) {
  // Callers test the result for emptiness, so unparsable text and no text at all look the same to
  // them.
  if (text.IsEmpty()) return JSONObj();
  ComPtr<IJSONObject> parsed = CreateJSONObject();
  if (!parsed || FAILED(parsed->FromJSONString(BString(text.c_str())))) return JSONObj();
  return JSONObj(parsed.get());
}

// The function a rule's template names, the rule's arguments handed to it, as the platform writes it:
// its function and arguments only. A template the platform cannot read writes nothing.
void WriteFunctionTemplate(const BString& definition, const BString& arguments, const BString& variable,
                           JSONObj target) {
  // Works in two passes: the template is read into a function object, then that object is written
  // out again as JSON. Each step has to succeed before the next, and nothing reaches the target
  // until the final JSON exists, so a failure leaves the target as it was.
  auto serializer = CreateAs<ICIMSerializer>(CLSID_CIMSerializer);
  ComPtr<IUnknown> read;
  if (!serializer ||
      serializer->ReadFunctionTemplate(definition.c_str(), nullptr, nullptr, read.GetAddressOf()) != S_OK || !read)
    return;
  auto function = Kesh::As<IRasterFunction>(read.get());
  if (!function) return;
  auto holder = Kesh::As<IRasterFunctionArguments>(function.get());
  // The arguments have to be put on the function before the writer runs, as they are not passed to
  // it separately.
  if (holder && !arguments.IsEmpty() && FAILED(holder->PutArguments(arguments.c_str()))) {
    // Arguments that are no JSON object are refused: the template's own are written.
  }
  auto writer = CreateAs<IRasterFunctionJSONWriter>(CLSID_RasterFunctionJSONWriter);
  ComPtr<IJSONObject> written;
  // The variable name goes in through the writer here, not as a "variableName" key of the target.
  if (!writer || writer->WriteFunction(function.get(), variable.c_str(), written.GetAddressOf()) != S_OK || !written)
    return;
  const JSONObj json(written.get());
  const BString functionName = json.GetString(L"rasterFunction");
  // Two members are picked out by name; whatever else the writer produced is dropped.
  if (!functionName.IsEmpty()) target.AddProperty(L"rasterFunction", functionName.c_str());
  if (const JSONObj functionArguments = json.GetChild(L"rasterFunctionArguments"))
    target.AddProperty(L"rasterFunctionArguments", functionArguments);
}

// The comparison ignores case, so "none" and "NONE" also count as no function.
bool IsNoFunction(const BString& name) { return name.IsEmpty() || QzCompareNoCase(name.c_str(), L"None") == 0; }

// Method, sort field, direction and operation are written for any rule, using preset values when a
// getter sets nothing. Sort value, lock ids, viewpoint and object ids appear when the rule holds
// usable ones.
void WriteMosaicRule(JSONWebConverter& converter, ICIMMosaicRule* rule, JSONObj mosaic) {
  LONG method = 0;
  rule->get_MosaicMethod(&method);
  mosaic.AddProperty(L"mosaicMethod", MosaicMethodName(method));
  BString sortField;
  rule->get_SortField(sortField.Out());
  mosaic.AddProperty(L"sortField", sortField.IsEmpty() ? L"" : sortField.c_str());
  BString sortValue;
  if (rule->get_SortValue(sortValue.Out()) == S_OK && !sortValue.IsEmpty())
    mosaic.AddProperty(L"sortValue", sortValue.c_str());
  VARIANT_BOOL ascending = VARIANT_FALSE;
  rule->get_Ascending(&ascending);
  // VARIANT_TRUE is -1, so a getter that answers 1 is written as false.
  mosaic.Get()->AddBoolean(BString(L"ascending"), ascending == VARIANT_TRUE ? VARIANT_TRUE : VARIANT_FALSE);

  BString lockIds;
  if (rule->get_LockRasterIDs(lockIds.Out()) == S_OK && !lockIds.IsEmpty()) {
    // The ids stay strings in the array, unlike the "fids" below, which are written as integers.
    const DelimitedList items(lockIds.c_str());
    if (JSONArr ids = CreateChildArray(mosaic, L"lockRasterIds"))
      for (const std::wstring& id : items.Items()) ids.Get()->AddString(BString(id.c_str()));
  }

  BString viewpoint;
  // The viewpoint is stored as geometry text and must become a geometry before it can be written
  // as JSON. Without a geometry converter, or if either conversion fails, the key is left out.
  if (rule->get_Viewpoint(viewpoint.Out()) == S_OK && !viewpoint.IsEmpty() && converter.GeometryConverter()) {
    ComPtr<IGeometry> point;
    ComPtr<IJSONObject> json;
    if (converter.GeometryConverter()->ReadGeometryText(BString(viewpoint.c_str()), point.GetAddressOf()) == S_OK &&
        point && converter.GeometryConverter()->QueryJSONGeometry(point.get(), -1, json.GetAddressOf()) == S_OK && json)
      mosaic.Get()->AddObject(BString(L"viewpoint"), json.get());
  }

  // Object ids are held as decimal texts; a text that is no 64-bit integer is passed over.
  SAFEARRAY* texts = nullptr;
  if (rule->get_ObjectIDs(&texts) == S_OK && texts) {
    const std::vector<std::wstring> ids = Kesh::TextsOf(texts);
    // Stays empty until the first valid id turns up, so a rule whose ids are all unusable gets no
    // "fids" key.
    JSONArr fids;
    for (const std::wstring& text : ids) {
      wchar_t* end = nullptr;
      // wcstoll sets errno on overflow but does not clear it on success, so an old ERANGE would
      // otherwise reject a good id.
      errno = 0;
      const long long id = std::wcstoll(text.c_str(), &end, 10);
      // "42" passes; "42x" stops at the x and is skipped; "99999999999999999999" overflows and is
      // skipped. The empty text needs its own test, because it would parse as 0 with end at the
      // terminator.
      if (text.empty() || errno == ERANGE || !end || *end) continue;
      // If the array cannot be made, the remaining ids have nowhere to go and the loop ends.
      if (!fids && !(fids = CreateChildArray(mosaic, L"fids"))) break;
      fids.Get()->AddInt64(id);
    }
  }

  LONG operation = 0;
  rule->get_MosaicOperation(&operation);
  mosaic.AddProperty(L"mosaicOperation", MosaicOperationName(operation));
}

// An RGB colorizer gives up to three indexes, a stretch colorizer one. The array is created before
// the kind is known, so another kind of colorizer gets an empty "bandIds".
void WriteBandIds(ICIMRasterColorizer* colorizer, JSONObj layerJSON) {
  JSONArr bands = CreateChildArray(layerJSON, L"bandIds");
  if (!bands) return;
  LONG band = 0;
  if (auto rgb = Kesh::As<ICIMRasterRGBColorizer>(colorizer)) {
    // Red, green, blue: the order in which the layer factory reads "bandIds" back.
    for (auto read : {&ICIMRasterRGBColorizer::get_RedBandIndex, &ICIMRasterRGBColorizer::get_GreenBandIndex,
                      &ICIMRasterRGBColorizer::get_BlueBandIndex})
      if ((rgb.get()->*read)(&band) == S_OK) bands.Get()->AddLong(band);
  } else if (auto stretch = Kesh::As<ICIMRasterStretchColorizer>(colorizer)) {
    if (stretch->get_BandIndex(&band) == S_OK) bands.Get()->AddLong(band);
  }
}

void WriteNoData(ICIMRasterColorizer* colorizer, JSONObj layerJSON) {
  ComPtr<ICIMColor> color;
  if (colorizer->get_NoDataColor(&color) != S_OK || !color) return;
  // The CIM colour may be in another colour model; it is converted first, and a result without the
  // RGB interface writes nothing.
  ComPtr<IKRGColor> converted = Kesh::ToKRGColor(color.get());
  auto rgb = Kesh::As<IKRGRGBColor>(converted.get());
  BYTE bytes[4] = {0, 0, 0, 0};
  if (!rgb || rgb->GetColorBytes(bytes) != S_OK) return;
  wchar_t text[48];
  // The bytes are printed from index 2 down to 0 and the fourth is ignored: {10, 20, 30, 255}
  // gives "30, 20, 10". The longest text, "255, 255, 255", fits well within the buffer.
  std::swprintf(text, std::size(text), L"%d, %d, %d", int(bytes[2]), int(bytes[1]), int(bytes[0]));
  layerJSON.AddProperty(L"noData", text);
}

// A popup that lists the layer's fields, for a layer that shows popups without one of its own.
ComPtr<ICIMPopupInfo> DefaultPopup(ICIMLayerDefinition* layer) {
  ComPtr<ICIMPopupInfo> popup;
  if (FAILED(QzCreateInstance(CLSID_CIMPopupInfo, nullptr, CLSCTX_ALL, IID_ICIMPopupInfo, popup.OutVoid())) || !popup)
    return nullptr;
  BString name;
  // A layer without a name gives a popup without a title; the popup is still returned.
  if (layer->get_Name(name.Out()) == S_OK && !name.IsEmpty()) popup->put_Title(name.c_str());
  popup->put_MediaInfos(L"[{\"type\":\"CIMTableMediaInfo\",\"row\":0,\"column\":0,\"useLayerFields\":true}]");
  return popup;
}

void WritePopup(JSONWebConverter& converter, ICIMImageServiceLayerDefinition* image, ICIMDisplayTableDefinition* table,
                JSONObj layerJSON) {
  auto layer = Kesh::As<ICIMLayerDefinition>(image);
  VARIANT_BOOL show = VARIANT_FALSE;
  // Popups must be switched on explicitly: a failed getter counts the same as off.
  if (!layer || layer->get_ShowPopups(&show) != S_OK || show != VARIANT_TRUE) return;
  ComPtr<ICIMPopupInfo> popup;
  if (layer->get_PopupInfo(&popup) != S_OK || !popup) popup = DefaultPopup(layer.get());
  if (!popup) return;
  // The member is created inside the layer JSON first and then filled through its own pointer, so
  // the content needs no separate add at the end.
  ComPtr<IJSONObject> created;
  if (FAILED(layerJSON.Get()->CreateMemberObject(BString(L"popupInfo"), created.GetAddressOf())) || !created) return;
  ComPtr<IArrayOfCIMFieldDescription> descriptions;
  // Missing field descriptions do not stop the popup; a null list is passed on instead.
  if (table && FAILED(table->get_FieldDescriptions(&descriptions))) descriptions = nullptr;
  JSONLayerHelper helper;
  helper.put_Options(converter.Settings());
  const PopupTableMediaInfo defaults = CreateDefaultPopupTableInfo(descriptions.get());
  WritePopupContent(&helper, popup.get(), descriptions.get(), JSONObj(created.get()), &converter.RelationshipIdsByName(),
                    &converter.RelatedFieldDescriptions(), &defaults);
}

}  // namespace

const wchar_t* MosaicMethodName(LONG method) {
  static const wchar_t* const names[] = {L"ovraMosaicNone",      L"ovraMosaicCenter",    L"ovraMosaicNadir",
                                         L"ovraMosaicViewpoint", L"ovraMosaicAttribute", L"ovraMosaicLockRaster",
                                         L"ovraMosaicNorthwest", L"ovraMosaicSeamline"};
  static const LONG codes[] = {0, 1, 2, 3, 4, 5, 6, 7};
  return NameOf(method, names, codes);
}

const wchar_t* MosaicOperationName(LONG operation) {
  static const wchar_t* const names[] = {L"MT_FIRST", L"MT_LAST", L"MT_MIN", L"MT_MAX",
                                         L"MT_MEAN",  L"MT_BLEND", L"MT_SUM"};
  static const LONG codes[] = {0, 1, 2, 3, 4, 5, 6};
  return NameOf(operation, names, codes);
}

const wchar_t* ResamplingName(LONG resampling) {
  static const wchar_t* const names[] = {L"RSP_NearestNeighbor", L"RSP_BilinearInterpolation", L"RSP_CubicConvolution",
                                         L"RSP_Majority",        L"RSP_Minimum",               L"RSP_Maximum",
                                         L"RSP_VectorAverage"};
  // The codes jump from 3 to 8, so a code cannot serve as an index: 8 is found at position 4 and
  // gives "RSP_Minimum", while 5 is not found and gives "RSP_NearestNeighbor".
  static const LONG codes[] = {0, 1, 2, 3, 8, 9, 10};
  return NameOf(resampling, names, codes);
}

// A rule takes one of two routes. With a definition, the template is expanded and written by the
// platform. Without one, the name itself becomes "rasterFunction" and the stored arguments are
// copied over.
void WriteRenderingRule(ICIMRenderingRule* rule, JSONObj target) {
  BString name;
  if (!rule || !target.Get() || rule->get_Name(name.Out()) != S_OK || IsNoFunction(name)) return;
  BString arguments, variable, definition;
  rule->get_Arguments(arguments.Out());
  rule->get_VariableName(variable.Out());
  rule->get_Definition(definition.Out());

  if (!definition.IsEmpty()) {
    WriteFunctionTemplate(definition, arguments, variable, target);
    // The template route ends here even if it wrote nothing; the rule's name is not used as a
    // substitute.
    return;
  }

  target.AddProperty(L"rasterFunction", name.c_str());
  const JSONObj values = ParseObject(arguments);
  // Arguments that are empty, unparsable or "{}" create no "rasterFunctionArguments" member.
  if (values && values.GetMemberCount() > 0) {
    JSONObj written = GetOrCreateChild(target, L"rasterFunctionArguments");
    for (LONG i = 0; written && i < values.GetMemberCount(); ++i) {
      BString member;
      const Variant value = values.GetMemberAt(i, member.Out());
      // Members are copied one by one into the child, so arguments {"A":1,"B":2} add A and B
      // beside anything the child already holds.
      if (!member.IsEmpty()) written.Get()->AddVariant(BString(member.c_str()), value);
    }
  }
  if (!variable.IsEmpty()) target.AddProperty(L"variableName", variable.c_str());
}

void WriteImageServiceLayer(JSONWebConverter& converter, ICIMImageServiceLayerDefinition* layer, JSONObj layerJSON) {
  if (!layer || !layerJSON.Get()) return;
  // Reads the type from the JSON being filled, not from the layer, which is why the caller has to
  // write it first.
  if (QzCompareNoCase(layerJSON.GetString(WebMapConstants::c_layerType).c_str(), L"ZintarTiledImageServiceLayer") == 0)
    return;

  LONG quality = 0;
  layer->get_CompressionQuality(&quality);
  layerJSON.Get()->AddLong(BString(L"compressionQuality"), quality);

  ComPtr<ICIMRasterColorizer> colorizer;
  if (layer->get_Colorizer(&colorizer) != S_OK) colorizer = nullptr;
  if (colorizer) {
    if (ComPtr<IJSONObject> renderer = Kesh::RasterColorizerXUtils::CreateJSONFromColorizer(colorizer.get())) {
      JSONObj drawingInfo =
          GetOrCreateChild(GetOrCreateChild(layerJSON, WebMapConstants::c_layerDefinition), WebMapConstants::c_drawingInfo);
      drawingInfo.AddProperty(WebMapConstants::c_renderer, JSONObj(renderer.get()));
    }
  }

  // Stays false when the layer has no rendering rule or its name cannot be read, and then no
  // "bandIds" are written below.
  bool noFunction = false;
  ComPtr<ICIMRenderingRule> rule;
  BString functionName;
  if (layer->get_RenderingRule(&rule) == S_OK && rule && rule->get_Name(functionName.Out()) == S_OK) {
    noFunction = IsNoFunction(functionName);
    // The child is requested before the rule's name is judged, so a rule named "None" can leave
    // "renderingRule" as an empty object.
    WriteRenderingRule(rule.get(), GetOrCreateChild(layerJSON, L"renderingRule"));
  }

  ComPtr<ICIMMosaicRule> mosaic;
  if (layer->get_MosaicRule(&mosaic) == S_OK && mosaic)
    if (JSONObj json = GetOrCreateChild(layerJSON, L"mosaicRule")) WriteMosaicRule(converter, mosaic.get(), json);

  if (colorizer) {
    // Must follow the rendering rule block, which sets this flag: the band list is written for a
    // rule that names no function.
    if (noFunction) WriteBandIds(colorizer.get(), layerJSON);
    LONG resampling = 0;
    colorizer->get_ResamplingType(&resampling);
    layerJSON.AddProperty(L"interpolation", ResamplingName(resampling));
    WriteNoData(colorizer.get(), layerJSON);
  }

  ComPtr<ICIMDisplayTableDefinition> table;
  if (layer->get_AttributeTable(&table) != S_OK) table = nullptr;
  // Runs with or without a table; a null table means that no field descriptions are available.
  WritePopup(converter, layer, table.get(), layerJSON);

  if (table) {
    JSONObj definition = GetOrCreateChild(layerJSON, WebMapConstants::c_layerDefinition);
    BString expression, displayField;
    if (table->get_DefinitionExpression(expression.Out()) == S_OK && !expression.IsEmpty())
      definition.AddProperty(WebMapConstants::c_definitionExpression, expression.c_str());
    if (table->get_DisplayField(displayField.Out()) == S_OK && !displayField.IsEmpty())
      definition.AddProperty(L"displayField", displayField.c_str());
    WriteLayerRangeInfos(layer, definition);
  }
}

}  // namespace ovra
