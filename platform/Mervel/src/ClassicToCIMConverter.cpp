/*
 * Converts classic renderers, symbols and graphic elements to CIM objects by way of JSON. Convert
 * chooses a writing function by the code and the object's interfaces, falls back to a symbol
 * reference, and has the CIM serializer build the result from the text gathered in one
 * ClassicCIMWriter. That writer is the state the functions share: they add to whichever object or
 * array is open, so starts and ends must pair, and an error stays in it until Convert looks. Each
 * renderer function calls VisualVariables last, while its own object is still open.
 */
#include "Mervel/ClassicToCIMConverter.h"

#include <string>
#include <vector>

#include <Carto/ClassicRenderers.h>
#include <Carto/GraphicElements.h>
#include <Formix/ClassIds.h>
#include <Formix/JSONConverterGeometry.h>
#include <Modelra/CIMObject.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/QzObject.h>
#include <Qzbase/ServerEnvironment.h>
#include <ole/guid.h>
#include <ole/errorinfo.h>

#include "ClassicCIMWriter.h"
#include "Mervel/CIMValues.h"

namespace Kesh {
namespace {

// Posts the reason as COM error info along with E_INVALIDARG, so a caller can show more than the
// bare code.
HRESULT Refuse(const wchar_t* why) {
  return ole::PostErrorInfo(IID_IClassicToCIMConverter, L"ClassicToCIMConverter", why, E_INVALIDARG);
}

// Gives at least one part: empty text yields one empty string, and neighbouring delimiters yield
// an empty part between them, so "a,,b" split at "," has three parts. Callers compare the number
// of parts with the number of fields, so empty parts must not be dropped.
std::vector<std::wstring> Split(const std::wstring& text, const std::wstring& delimiter) {
  std::vector<std::wstring> parts;
  // An empty delimiter would be found at every start without moving it on, and the loop below
  // would not end.
  if (delimiter.empty()) return {text};
  size_t start = 0;
  for (size_t at; (at = text.find(delimiter, start)) != std::wstring::npos; start = at + delimiter.size())
    parts.push_back(text.substr(start, at - start));
  parts.push_back(text.substr(start));
  return parts;
}

template <class T>
std::wstring TextProperty(T* object, HRESULT (T::*get)(BSTR*)) {
  // A null object, a failing getter and an empty property all come back as an empty string, so
  // callers can test for emptiness alone.
  BString text;
  if (!object || FAILED((object->*get)(&text))) return {};
  return text.str();
}

void ExpressionInfo(ClassicCIMWriter& w, const std::wstring& expression) {
  // Adds a member, not a whole object, so the caller must have an object open.
  w.Key("valueExpressionInfo");
  w.StartObject("CIMExpressionInfo");
  w.Key("expression");
  w.Text(expression.c_str());
  w.EndObject();
}

// One axis of a rotation: its kind from the target's flag (`expressionBit` an
// expression, `randomBit` a random angle between the two bounds).
void RotationAxis(ClassicCIMWriter& w, const char* key, LONG flag, LONG expressionBit, LONG randomBit, double minimum,
                  double maximum, const std::wstring& expression) {
  w.Key(key);
  w.StartObject("CIMVisualVariableInfo");
  w.Key("visualVariableInfoType");
  // The expression bit wins when both are set. For the X axis, with bits 1 and 8, flag 9 gives 1,
  // flag 8 gives 2 and flag 0 gives 0.
  w.Integer((flag & expressionBit) ? 1 : (flag & randomBit) ? 2 : 0);
  w.Key("randomMin");
  w.Number(minimum);
  w.Key("randomMax");
  w.Number(maximum);
  if (!expression.empty()) ExpressionInfo(w, expression);
  w.EndObject();
}

// The renderer's visual-variable targets as CIM visual variables; nothing when none of
// them is set.
void VisualVariables(ClassicCIMWriter& w, IUnknown* renderer) {
  auto rotation = As<IRotation3DTarget>(renderer);
  auto transparency = As<ITransparencyTarget>(renderer);
  auto size = As<ISizeRangeTarget>(renderer);
  // The defaults stand for "not set". A renderer without one of the three interfaces keeps them
  // and so adds no variable of that kind.
  LONG flags[3] = {0, 0, 0};
  double minima[3] = {0, 0, 0}, maxima[3] = {0, 0, 0};
  std::wstring expressions[2];
  LONG mode = 0;
  if (rotation) {
    rotation->get_RotationFlagX(&flags[0]), rotation->get_RotationFlagY(&flags[1]), rotation->get_RotationFlagZ(&flags[2]);
    rotation->get_RandomMinX(&minima[0]), rotation->get_RandomMinY(&minima[1]), rotation->get_RandomMinZ(&minima[2]);
    rotation->get_RandomMaxX(&maxima[0]), rotation->get_RandomMaxY(&maxima[1]), rotation->get_RandomMaxZ(&maxima[2]);
    expressions[0] = TextProperty(rotation.get(), &IRotation3DTarget::get_RotationExpressionX);
    expressions[1] = TextProperty(rotation.get(), &IRotation3DTarget::get_RotationExpressionY);
    rotation->get_RotationMode(&mode);
  }
  // An expression counts even when its flag is 0. There is none for Z, which can be switched on by
  // its flag only.
  const bool rotates = flags[0] || flags[1] || flags[2] || !expressions[0].empty() || !expressions[1].empty();
  const std::wstring transparencyExpression =
      transparency ? TextProperty(transparency.get(), &ITransparencyTarget::get_TransparencyExpression) : std::wstring();
  LONG sizeType = 0;
  if (size) size->get_SizeType(&sizeType);
  const std::wstring sizeExpression = size ? TextProperty(size.get(), &ISizeRangeTarget::get_SizeExpression) : std::wstring();
  const bool sizes = sizeType == 1 || sizeType == 2 || !sizeExpression.empty();
  // Leaves before the key is written, so a renderer with nothing set has no visualVariables member
  // instead of an empty array.
  if (!rotates && transparencyExpression.empty() && !sizes) return;
  w.Key("visualVariables");
  w.StartArray();
  if (rotates) {
    w.StartObject("CIMRotationVisualVariable");
    // Each axis has its own pair of bits: 1 and 8 for X, 2 and 16 for Y, 4 and 32 for Z. A flag of
    // 8 on Y matches neither of its bits and is written as kind 0.
    RotationAxis(w, "visualVariableInfoX", flags[0], 1, 8, minima[0], maxima[0], expressions[0]);
    RotationAxis(w, "visualVariableInfoY", flags[1], 2, 16, minima[1], maxima[1], expressions[1]);
    RotationAxis(w, "visualVariableInfoZ", flags[2], 4, 32, minima[2], maxima[2], std::wstring());
    w.Key("rotationTypeZ");
    w.Integer(mode == 1 ? 1 : 0);
    w.EndObject();
  }
  if (!transparencyExpression.empty()) {
    w.StartObject("CIMTransparencyVisualVariable");
    ExpressionInfo(w, transparencyExpression);
    w.EndObject();
  }
  if (sizes) {
    // The size pointer needs no test here: without the interface the type stays 0 and the
    // expression empty, so this branch is not reached.
    double minimum = 0.0, maximum = 0.0;
    size->get_MinSize(&minimum);
    size->get_MaxSize(&maximum);
    w.StartObject("CIMSizeVisualVariable");
    w.Key("variableType");
    // Types other than 1 and 2 get here only through an expression and are written as 0.
    w.Integer(sizeType == 1 || sizeType == 2 ? sizeType : 0);
    w.Key("minSize");
    w.Number(minimum);
    w.Key("maxSize");
    w.Number(maximum);
    if (!sizeExpression.empty()) ExpressionInfo(w, sizeExpression);
    w.EndObject();
  }
  w.EndArray();
}

void SimpleRenderer(ClassicCIMWriter& w, ISimpleRenderer* renderer) {
  ComPtr<IUnknown> symbol;
  renderer->get_Symbol(&symbol);
  w.StartObject("CIMSimpleRenderer");
  w.Key("description");
  w.Text(TextProperty(renderer, &ISimpleRenderer::get_Description).c_str());
  w.Key("label");
  w.Text(TextProperty(renderer, &ISimpleRenderer::get_Label).c_str());
  w.SymbolReferenceMember("symbol", symbol);
  // Must come before EndObject, because it adds a member to the renderer object.
  VisualVariables(w, renderer);
  w.EndObject();
}

// One class of the CIM renderer: the classic values that follow each other under one
// heading with the same symbol, label and description (a CIM class with several values
// gives such a run).
struct ValueClass {
  std::wstring heading, label, description;
  ComPtr<IUnknown> symbol;
  std::vector<std::wstring> values;
};

void UniqueValueRenderer(ClassicCIMWriter& w, IUniqueValueRenderer* renderer) {
  const std::wstring delimiter = TextProperty(renderer, &IUniqueValueRenderer::get_FieldDelimiter);
  // The field list is split at the renderer's own delimiter, or at a comma when it has none.
  std::vector<std::wstring> fields = Split(TextProperty(renderer, &IUniqueValueRenderer::get_Fields), delimiter.empty() ? L"," : delimiter);
  // Splitting an empty field list gives one empty name, which would otherwise be written as a
  // field and counted as one when the values are split below.
  if (fields.size() == 1 && fields[0].empty()) fields.clear();
  std::vector<ValueClass> classes;
  ComPtr<IUniqueValueInfos> values;
  renderer->get_Values(&values);
  LONG count = 0;
  if (values && FAILED(values->get_Count(&count))) count = 0;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IUniqueValueInfo> info;
    // An entry that cannot be read is passed over; the neighbours on both sides of it can then
    // still join into one class.
    if (FAILED(values->get_Element(i, &info)) || !info) continue;
    ValueClass item;
    item.heading = TextProperty(info.get(), &IUniqueValueInfo::get_Heading);
    item.label = TextProperty(info.get(), &IUniqueValueInfo::get_Label);
    item.description = TextProperty(info.get(), &IUniqueValueInfo::get_Description);
    info->get_Symbol(&item.symbol);
    const std::wstring value = TextProperty(info.get(), &IUniqueValueInfo::get_Value);
    if (!classes.empty()) {
      ValueClass& last = classes.back();
      // Only the class before is compared, so equal entries that are not neighbours stay separate
      // and the order is kept. Symbols are compared by pointer: two symbol objects that look alike
      // do not merge.
      if (last.heading == item.heading && last.label == item.label && last.description == item.description &&
          last.symbol.get() == item.symbol.get()) {
        last.values.push_back(value);
        continue;
      }
    }
    item.values.push_back(value);
    classes.push_back(std::move(item));
  }
  w.StartObject("CIMUniqueValueRenderer");
  w.Key("fields");
  w.StartArray();
  for (const auto& field : fields) w.Text(field.c_str());
  w.EndArray();
  ComPtr<IUnknown> defaultSymbol;
  renderer->get_DefaultSymbol(&defaultSymbol);
  w.SymbolReferenceMember("defaultSymbol", defaultSymbol);
  w.Key("defaultLabel");
  w.Text(TextProperty(renderer, &IUniqueValueRenderer::get_DefaultLabel).c_str());
  VARIANT_BOOL useDefault = VARIANT_FALSE;
  renderer->get_UseDefaultSymbol(&useDefault);
  w.Key("useDefaultSymbol");
  w.Bool(useDefault != VARIANT_FALSE);
  w.Key("groups");
  w.StartArray();
  // The outer loop has no step of its own; the inner loop moves i on. It runs at least once per
  // group, since the heading was taken from classes[i], so the outer loop ends.
  for (size_t i = 0; i < classes.size();) {
    const std::wstring heading = classes[i].heading;
    w.StartObject("CIMUniqueValueGroup");
    w.Key("heading");
    w.Text(heading.c_str());
    w.Key("classes");
    w.StartArray();
    // A group is a run of neighbours with the same heading. Headings A, A, B, A give three groups,
    // the last one again called A.
    for (; i < classes.size() && classes[i].heading == heading; ++i) {
      const ValueClass& item = classes[i];
      w.StartObject("CIMUniqueValueClass");
      w.Key("label");
      w.Text(item.label.c_str());
      w.Key("description");
      w.Text(item.description.c_str());
      w.SymbolReferenceMember("symbol", item.symbol);
      w.Key("values");
      w.StartArray();
      for (const auto& value : item.values) {
        // Several fields' values are joined by ", " (or the renderer's delimiter).
        std::vector<std::wstring> parts = Split(value, L", ");
        // The number of parts must match the number of fields. With two fields and the delimiter
        // ";", the value "x;y" stays whole at the first split and becomes x and y here.
        if (parts.size() != fields.size() && !delimiter.empty()) parts = Split(value, delimiter);
        // When neither split fits, the value is kept whole. With one field, "Paris, France" splits
        // in two at first but ends as a single field value.
        if (parts.size() != fields.size()) parts = {value};
        w.StartObject("CIMUniqueValue");
        w.Key("fieldValues");
        w.StartArray();
        for (const auto& part : parts) w.Text(part.c_str());
        w.EndArray();
        w.EndObject();
      }
      w.EndArray();
      w.Key("visible");
      w.Bool(true);
      w.EndObject();
    }
    w.EndArray();
    w.EndObject();
  }
  w.EndArray();
  VisualVariables(w, renderer);
  w.EndObject();
}

// The CIM classification method of a classic classification's class id; -1 for none
// (manual breaks) or an unknown one.
LONG ClassificationMethodOf(IUnknown* method) {
  ComPtr<IUID> uid = As<IUID>(method);
  VARIANT value;
  // Initialised before the test below, so that VariantClear is valid even when the object has no
  // IUID and get_Value is not called.
  VariantInit(&value);
  GUID clsid{};
  // The class id arrives as text and is parsed into clsid here, before VariantClear frees the
  // string.
  const bool read = uid && SUCCEEDED(uid->get_Value(&value)) && value.vt == VT_BSTR &&
                    ole::GuidFromString(value.bstrVal, &clsid);
  VariantClear(&value);
  if (!read) return -1;
  const std::pair<const CLSID*, LONG> methods[] = {{&carto::CLSID_DefinedInterval, 0},
                                                   {&carto::CLSID_EqualInterval, 1},
                                                   {&carto::CLSID_NaturalBreaks, 4},
                                                   {&carto::CLSID_Quantile, 5},
                                                   {&carto::CLSID_StandardDeviation, 6}};
  // The table holds pointers to the ids, so they are dereferenced to compare the ids themselves
  // and not their addresses.
  for (const auto& [id, code] : methods)
    if (*id == clsid) return code;
  return -1;
}

void ClassBreaksRenderer(ClassicCIMWriter& w, IClassBreaksRenderer* renderer) {
  VARIANT_BOOL ascending = VARIANT_TRUE;
  renderer->get_SortClassesAscending(&ascending);
  double minimum = 0.0;
  renderer->get_MinimumBreak(&minimum);
  // The breaks are gathered before writing because a descending renderer pairs each with its
  // mirror image, which needs the final count. Entries that cannot be read are left out of that
  // count.
  std::vector<ComPtr<IClassBreakInfo>> breaks;
  ComPtr<IClassBreakInfos> infos;
  renderer->get_Breaks(&infos);
  LONG count = 0;
  if (infos && FAILED(infos->get_Count(&count))) count = 0;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IClassBreakInfo> info;
    if (SUCCEEDED(infos->get_Element(i, &info)) && info) breaks.push_back(info);
  }
  w.StartObject("CIMClassBreaksRenderer");
  w.Key("field");
  w.Text(TextProperty(renderer, &IClassBreaksRenderer::get_Field).c_str());
  w.Key("showInAscendingOrder");
  w.Bool(ascending != VARIANT_FALSE);
  w.Key("minimumBreak");
  w.Number(minimum);
  // The starting value lies outside the range tested below, so a getter that fails without setting
  // it writes no normalization at all.
  LONG normalization = 4;
  renderer->get_NormalizationType(&normalization);
  if (normalization >= 0 && normalization <= 2) {
    w.Key("normalizationType");
    w.Integer(normalization);
    w.Key("normalizationField");
    w.Text(TextProperty(renderer, &IClassBreaksRenderer::get_NormalizationField).c_str());
    double total = 0.0;
    renderer->get_NormalizationTotal(&total);
    w.Key("normalizationTotal");
    w.Number(total);
  }
  if (auto classification = As<IClassificationProperties>(renderer)) {
    ComPtr<IUnknown> method;
    classification->get_ClassificationMethod(&method);
    // A negative code means no match, and the member is then left out.
    if (const LONG code = ClassificationMethodOf(method); code >= 0) {
      w.Key("classificationMethod");
      w.Integer(code);
    }
    VARIANT_BOOL gaps = VARIANT_FALSE;
    // The test is for S_OK itself, so another success code such as S_FALSE does not count as an
    // answer. The break kind below is read the same way.
    if (classification->get_ShowClassGaps(&gaps) == S_OK && gaps) {
      w.Key("showClassGaps");
      w.Bool(true);
    }
  }
  LONG kind = 0;
  if (renderer->get_BreakKind(&kind) == S_OK && kind >= 1 && kind <= 3) {
    w.Key("classBreakType");
    w.Integer(kind);
  }
  ComPtr<IUnknown> background;
  renderer->get_BackgroundSymbol(&background);
  w.SymbolReferenceMember("backgroundSymbol", background);
  if (auto excluded = As<IExcludedFeatures>(renderer)) {
    const std::wstring clause = TextProperty(excluded.get(), &IExcludedFeatures::get_ExcludedValues);
    ComPtr<IUnknown> symbol;
    excluded->get_ExclusionSymbol(&symbol);
    VARIANT_BOOL show = VARIANT_FALSE;
    excluded->get_ShowExclusionClass(&show);
    // One of the three is enough to write the whole exclusion block; with no clause, no symbol and
    // the class not shown, none of its members appear.
    if (!clause.empty() || symbol || show) {
      w.Key("exclusionClause");
      w.Text(clause.c_str());
      w.Key("exclusionDescription");
      w.Text(TextProperty(excluded.get(), &IExcludedFeatures::get_ExclusionDescription).c_str());
      w.Key("exclusionLabel");
      w.Text(TextProperty(excluded.get(), &IExcludedFeatures::get_ExclusionLabel).c_str());
      w.SymbolReferenceMember("exclusionSymbol", symbol);
      w.Key("useExclusionSymbol");
      w.Bool(show != VARIANT_FALSE);
    }
  }
  w.Key("breaks");
  w.StartArray();
  const size_t n = breaks.size();
  for (size_t i = 0; i < n; ++i) {
    // Descending renderers keep the symbols and labels of the CIM breaks in reverse.
    IClassBreakInfo* own = breaks[i].get();
    // With three descending breaks, the first one written takes its upper bound from breaks[0] but
    // its symbol and label from breaks[2]; the middle one is its own mirror. The bounds keep their
    // stored order either way.
    IClassBreakInfo* drawn = ascending != VARIANT_FALSE ? own : breaks[n - 1 - i].get();
    double upper = 0.0;
    own->get_Break(&upper);
    ComPtr<IUnknown> symbol;
    drawn->get_Symbol(&symbol);
    w.StartObject("CIMClassBreak");
    w.Key("upperBound");
    w.Number(upper);
    w.Key("label");
    w.Text(TextProperty(drawn, &IClassBreakInfo::get_Label).c_str());
    w.Key("description");
    // The description is read from the break that gives the bound, not from the mirrored one.
    w.Text(TextProperty(own, &IClassBreakInfo::get_Description).c_str());
    w.SymbolReferenceMember("symbol", symbol);
    w.EndObject();
  }
  w.EndArray();
  VisualVariables(w, renderer);
  w.EndObject();
}

// A graphic element's geometry as JSON, or empty (with the reason in the writer).
std::string GeometryJSONOf(IGraphicElement* element, ClassicCIMWriter& w) {
  // The else-if chain makes each step depend on the one before: the converter is created only once
  // there is a geometry, and is used only if it was created.
  ComPtr<IUnknown> object;
  element->get_Geometry(&object);
  ComPtr<IGeometry> geometry = As<IGeometry>(object);
  ComPtr<IJSONConverterGeometry> converter;
  BString json;
  if (!geometry) {
    w.Fail(L"The graphic element has no geometry.");
  } else if (FAILED(QzCreateInstance(formix::CLSID_GeometryJSONConverter, nullptr, CLSCTX_ALL,
                                     IID_IJSONConverterGeometry, converter.OutVoid())) ||
             !converter) {
    w.Fail(L"No geometry writer is available.");
  } else if (FAILED(converter->WriteGeometryText(geometry, -1, &json)) || json.IsEmpty()) {
    w.Fail(L"The graphic element's geometry cannot be written as JSON.");
  }
  // Tests the writer and not the string, so an error stored before this call also gives an empty
  // result.
  return w.Failed() ? std::string() : ole::ToUtf8(std::wstring(json.c_str()));
}

// The return value says whether the element is of a known kind, not whether it was written. True
// can come with an error in the writer, so the caller must check Failed() afterwards; false means
// nothing was written and another conversion can be tried.
bool GraphicElement(ClassicCIMWriter& w, IGraphicElement* element) {
  ComPtr<IUnknown> symbol;
  const char* type = nullptr;
  const char* member = nullptr;
  std::wstring text;
  bool isText = false;
  if (auto marker = As<IMarkerElement>(element)) {
    marker->get_Symbol(&symbol);
    type = "CIMPointGraphic", member = "location";
  } else if (auto line = As<ILineElement>(element)) {
    line->get_Symbol(&symbol);
    type = "CIMLineGraphic", member = "line";
  } else if (auto fill = As<IFillShapeElement>(element)) {
    fill->get_Symbol(&symbol);
    type = "CIMPolygonGraphic", member = "polygon";
  } else if (auto label = As<ITextElement>(element)) {
    label->get_Symbol(&symbol);
    text = TextProperty(label.get(), &ITextElement::get_Text);
    type = "CIMTextGraphic", member = "shape", isText = true;
  } else {
    return false;
  }
  // Geometry and symbol are checked before StartObject, so a refused element leaves no
  // half-written object behind.
  const std::string geometry = GeometryJSONOf(element, w);
  if (w.Failed()) return true;
  if (!symbol) {
    w.Fail(L"The graphic element has no symbol.");
    return true;
  }
  w.StartObject(type);
  w.Key("visible");
  w.Bool(true);
  w.Key(member);
  // The geometry is JSON already, so it goes in raw; as Text it would become a string member.
  w.Raw(geometry);
  if (isText) {
    w.Key("text");
    w.Text(text.c_str());
  }
  w.Key("symbol");
  w.SymbolReference(symbol);
  w.EndObject();
  return true;
}

class ClassicToCIMConverter : public QzObject<IClassicToCIMConverter> {
 public:
  HRESULT Convert(IUnknown* classic, LONG code, IUnknown** cim) override {
    // The result is cleared before the other checks, so the caller finds null on each failure
    // after this one. The code is checked before the object: a wrong code is refused even with a
    // null object, while a null object with a valid code gives S_FALSE and no result.
    if (!cim) return E_POINTER;
    *cim = nullptr;
    if (code != kClassicToCIMLayerSymbol && code != kClassicToCIMRenderer)
      return Refuse(L"The classic-to-CIM conversion takes the codes 3 and 5 only.");
    if (!classic) return S_FALSE;
    ClassicCIMWriter w;
    bool taken = false;
    if (code == kClassicToCIMRenderer) {
      taken = true;
      // The first interface that answers decides. A renderer function runs only after its match,
      // so if none matches the writer is still empty for the symbol attempt below.
      if (auto simple = As<ISimpleRenderer>(classic)) SimpleRenderer(w, simple);
      else if (auto unique = As<IUniqueValueRenderer>(classic)) UniqueValueRenderer(w, unique);
      else if (auto breaks = As<IClassBreaksRenderer>(classic)) ClassBreaksRenderer(w, breaks);
      else taken = false;
    } else if (auto element = As<IGraphicElement>(classic)) {
      taken = GraphicElement(w, element);
    }
    // Both codes accept a plain symbol as well. A graphic element is tried as such only under the
    // layer symbol code.
    if (!taken) {
      taken = w.SymbolReference(classic);
      if (!taken) return Refuse(code == kClassicToCIMRenderer
                                    ? L"The object is no classic renderer or symbol."
                                    : L"The object is no classic symbol or graphic element.");
    }
    // Has to come before the JSON is used: a graphic element that failed still counts as taken,
    // and its reason is waiting in the writer.
    if (w.Failed()) return Refuse(w.Error().c_str());
    ComPtr<ICIMSerializer> serializer;
    HRESULT hr = QzCreateInstance(CLSID_CIMSerializer, nullptr, CLSCTX_ALL, IID_ICIMSerializer, serializer.OutVoid());
    if (FAILED(hr) || !serializer) return FAILED(hr) ? hr : E_FAIL;
    ComPtr<IUnknown> result;
    // Success without an object is reported as E_FAIL, so S_OK always comes with a result.
    if (FAILED(hr = serializer->FromJSON(w.Json().c_str(), &result)) || !result) return FAILED(hr) ? hr : E_FAIL;
    *cim = result.Detach();
    return S_OK;
  }
};

}  // namespace

// Nothing refers to this object by name; it exists for its constructor, which receives the class
// id and the creator function during static initialisation.
static const QzClassRegistrar classicToCIMRegistrar(CLSID_ClassicToCIMConverter, L"ClassicToCIMConverter",
                                                   &QzCreateObjectOf<ClassicToCIMConverter>);

}  // namespace Kesh
