/*
 * Prepares rule renderers for drawing in two ways. For rules kept in the data, it finds the named
 * rule class through the workspace and builds a unique value renderer from its rules. For classes
 * the renderer holds itself, InlineRuleClasses copies them out, Applies tests their scale range,
 * and RuleClassWhereClause and RuleClassFilterShape turn their clause and geometry into a query's
 * terms. The first way answers null on failure, while the last two functions return an error.
 */
#include "RuleRendererPlan.h"

#include "MapDrawer.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <Formix/ClassIds.h>
#include <Formix/JSONConverterGeometry.h>
#include <Formix/OgrBridge.h>
#include <Krgapi/KRGError.h>
#include <Mervel/CIMValues.h>
#include <Mervel/RuleSymbolConverter.h>
#include <Mervel/SymbolReaders.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Tabulon/GdbCoreUtil.h>
#include <Tabulon/RuleClasses.h>
#include <Tabulon/Workspace.h>

namespace servimo {
namespace {

using Kesh::As;

// The creation result is dropped, so a failure shows only as a null pointer, which callers have to
// test.
template <class I>
ComPtr<I> Create(REFCLSID clsid) {
  ComPtr<I> object;
  QzCreateInstance(clsid, nullptr, CLSCTX_ALL, ole::iid_of<I>(), object.OutVoid());
  return object;
}

// Goes from the feature class to its workspace, from there to the workspace's rule class
// extension, and asks that for the name. A gap at any step gives null.
ComPtr<IRuleClass> FindRuleClass(IFeatureClass* featureClass, BSTR name) {
  ComPtr<IWorkspace> workspace;
  ComPtr<IDataset> dataset = As<IDataset>(featureClass);
  if (!dataset || FAILED(dataset->get_Workspace(&workspace)) || !workspace) return nullptr;
  ComPtr<IWorkspaceExtensionManager> manager = workspace.As<IWorkspaceExtensionManager>();
  ComPtr<IUID> uid = Create<IUID>(CLSID_UID);
  ComPtr<IUIDSet> setter = uid.As<IUIDSet>();
  ComPtr<IUnknown> extension;
  // Compared with S_OK and not tested with FAILED, so that a success code such as S_FALSE also
  // counts as no extension.
  if (!manager || !setter || FAILED(setter->SetGUID(tabulon::CLSID_RuleClassExtension, 0)) ||
      manager->FindExtension(uid.get(), &extension) != S_OK)
    return nullptr;
  ComPtr<IRuleClassContainer> container = extension.As<IRuleClassContainer>();
  ComPtr<IRuleClass> ruleClass;
  if (!container || FAILED(container->get_RuleClassByName(name, &ruleClass))) return nullptr;
  return ruleClass;
}

// Wraps one text in a one-element array. SafeArrayPutElement copies the string, so `value` may go
// out of scope; the caller must destroy the array.
SAFEARRAY* Texts(const std::wstring& text) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 0, 1);
  LONG index = 0;
  BString value(text);
  if (array) SafeArrayPutElement(array, &index, value.get());
  return array;
}

// A one-layer symbol of the geometry type in `color`: a marker, a stroke or a fill.
ComPtr<ICIMSymbolReference> SolidSymbol(LONG shapeType, ICIMColor* color) {
  // The symbol and its layer stay null for a shape type other than 1 to 4, and the check at the
  // end then answers null.
  ComPtr<ICIMSymbolReference> reference = Create<ICIMSymbolReference>(CLSID_CIMSymbolReference);
  ComPtr<IArrayOfCIMSymbolLayer> layers = Create<IArrayOfCIMSymbolLayer>(CLSID_ArrayOfCIMSymbolLayer);
  ComPtr<ICIMMultiLayerSymbol> symbol;
  ComPtr<ICIMSymbolLayer> layer;
  if (shapeType == 1 || shapeType == 2) {
    symbol = Create<ICIMMultiLayerSymbol>(CLSID_CIMPointSymbol);
    layer = As<ICIMSymbolLayer>(Kesh::CreateSimpleMarker(color, -1.0, nullptr, 0.0, false, 0.0).get());
  } else if (shapeType == 3) {
    symbol = Create<ICIMMultiLayerSymbol>(CLSID_CIMLineSymbol);
    ComPtr<ICIMSolidStroke> stroke = Create<ICIMSolidStroke>(CLSID_CIMSolidStroke);
    if (stroke) stroke->putref_Color(color), stroke->put_Width(1.0);
    layer = As<ICIMSymbolLayer>(stroke.get());
  } else if (shapeType == 4) {
    symbol = Create<ICIMMultiLayerSymbol>(CLSID_CIMPolygonSymbol);
    ComPtr<ICIMSolidFill> fill = Create<ICIMSolidFill>(CLSID_CIMSolidFill);
    if (fill) fill->putref_Color(color);
    layer = As<ICIMSymbolLayer>(fill.get());
  }
  if (!reference || !layers || !symbol || !layer || FAILED(layers->Add(layer.get())) ||
      FAILED(symbol->putref_SymbolLayers(layers.get())) || FAILED(reference->putref_Symbol(As<ICIMSymbol>(symbol.get()).get())))
    return nullptr;
  return reference;
}

}  // namespace

ComPtr<ICIMRenderer> RuleRendererAsUniqueValues(ICIMRuleRenderer* rules, IFeatureClass* featureClass) {
  BString name;
  if (!rules || !featureClass || FAILED(rules->get_RuleClassName(name.Out())) || name.IsEmpty()) return nullptr;
  ComPtr<IRuleClass> ruleClass = FindRuleClass(featureClass, name);
  LONG index = -1, shapeType = 0;
  ComPtr<ITable> table = As<ITable>(featureClass);
  ComPtr<IFields> fields;
  ComPtr<IField> field;
  BString fieldName;
  ComPtr<IRules> list;
  // The rule-id field is known only by its index, so its name is looked up here for the renderer,
  // which refers to fields by name.
  if (!ruleClass || FAILED(ruleClass->get_RuleIDFieldIndex(&index)) || !table || FAILED(table->get_Fields(&fields)) ||
      !fields || FAILED(fields->get_Field(index, &field)) || !field || FAILED(field->get_Name(fieldName.Out())) ||
      FAILED(ruleClass->get_Rules(&list)) || !list)
    return nullptr;
  // If this fails the type stays 0, for which SolidSymbol makes no symbol, so the renderer then
  // gets no default.
  featureClass->get_ShapeType(&shapeType);
  ComPtr<ICIMUniqueValueRenderer> unique = Create<ICIMUniqueValueRenderer>(CLSID_CIMUniqueValueRenderer);
  ComPtr<IArrayOfCIMUniqueValueGroup> groups = Create<IArrayOfCIMUniqueValueGroup>(CLSID_ArrayOfCIMUniqueValueGroup);
  ComPtr<ICIMUniqueValueGroup> group = Create<ICIMUniqueValueGroup>(CLSID_CIMUniqueValueGroup);
  ComPtr<IArrayOfCIMUniqueValueClass> classes = Create<IArrayOfCIMUniqueValueClass>(CLSID_ArrayOfCIMUniqueValueClass);
  ComPtr<IRuleSymbolConverter> converter = Create<IRuleSymbolConverter>(Kesh::CLSID_RuleSymbolConverter);
  if (!unique || !groups || !group || !classes || !converter) return nullptr;
  SAFEARRAY* fieldList = Texts(fieldName.str());
  unique->put_Fields(fieldList);
  // The array is destroyed here, as in the loop below, because Texts leaves its ownership with the
  // caller.
  if (fieldList) SafeArrayDestroy(fieldList);

  // Starts the enumeration at the first rule, wherever an earlier reader of the list left it.
  list->Reset();
  for (;;) {
    LONG id = -1;
    ComPtr<IRule> rule;
    // Any result but S_OK ends the loop, an error as well as the end of the list; the classes
    // gathered so far are kept.
    if (list->Next(&id, &rule) != S_OK) break;
    BString ruleName;
    list->get_RuleName(id, ruleName.Out());
    ComPtr<IRuleSymbolHolder> holder;
    ComPtr<ICIMSymbolReference> symbol;
    // A rule that cannot be converted is left out without failing the others, so its id has no
    // class of its own.
    if (FAILED(converter->ConvertRule(rule.get(), shapeType, ruleName, &holder)) || !holder) continue;
    holder->get_SymbolReference(&symbol);
    ComPtr<ICIMUniqueValueClass> valueClass = Create<ICIMUniqueValueClass>(CLSID_CIMUniqueValueClass);
    ComPtr<IArrayOfCIMUniqueValue> values = Create<IArrayOfCIMUniqueValue>(CLSID_ArrayOfCIMUniqueValue);
    ComPtr<ICIMUniqueValue> value = Create<ICIMUniqueValue>(CLSID_CIMUniqueValue);
    if (!symbol || !valueClass || !values || !value) continue;
    // The id becomes the class's value as text: rule 7 gives the single value "7", matched against
    // the rule-id field. The rule's name serves only as the label.
    SAFEARRAY* texts = Texts(std::to_wstring(id));
    value->put_FieldValues(texts);
    if (texts) SafeArrayDestroy(texts);
    values->Add(value.get());
    valueClass->putref_Values(values.get());
    valueClass->putref_Symbol(symbol.get());
    valueClass->put_Label(ruleName.c_str());
    classes->Add(valueClass.get());
  }
  // One group holds all the classes. It is attached even when no rule could be converted, so the
  // result is then a renderer without classes, not null.
  group->putref_Classes(classes.get());
  groups->Add(group.get());
  unique->putref_Groups(groups.get());

  VARIANT_BOOL drawInvalid = VARIANT_FALSE;
  rules->get_DrawInvalidRules(&drawInvalid);
  if (drawInvalid) {
    ComPtr<ICIMColor> color;
    rules->get_InvalidRuleColor(&color);
    // Features whose id matches no class fall to this symbol. Without it the default stays off, so
    // they are not given a symbol in the invalid-rule colour.
    if (ComPtr<ICIMSymbolReference> fallback = SolidSymbol(shapeType, color.get())) {
      unique->putref_DefaultSymbol(fallback.get());
      unique->put_UseDefaultSymbol(VARIANT_TRUE);
      unique->put_DefaultLabel(L"Invalid Rule");
    }
  }
  return unique.As<ICIMRenderer>();
}

// The range is half open, so that classes with adjoining ranges never both apply: with limits 1000
// and 5000 a class applies at 1000 and 4999 but not at 5000. A limit of 0 is not tested.
bool InlineRuleClass::Applies(double scale) const {
  if (minScale > 0 && scale < minScale) return false;
  return !(maxScale > 0 && scale >= maxScale);
}

// Classes without a readable symbol or where clause are skipped, so an index in the result need
// not be the index in the renderer's own list.
std::vector<InlineRuleClass> InlineRuleClasses(ICIMRuleRenderer* rules) {
  std::vector<InlineRuleClass> result;
  ComPtr<IArrayOfCIMRuleClass> classes;
  LONG count = 0;
  if (!rules || FAILED(rules->get_RuleClasses(&classes)) || !classes || FAILED(classes->get_Count(&count))) return result;
  // A limit that is not a positive finite number sets none.
  const auto limit = [](double value) { return std::isfinite(value) && value > 0 ? value : 0.0; };
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMRuleClass> item;
    if (FAILED(classes->get_Item(i, &item)) || !item) continue;
    InlineRuleClass entry;
    BString where;
    if (FAILED(item->get_Symbol(&entry.symbol)) || !entry.symbol || FAILED(item->get_WhereClause(where.Out()))) continue;
    entry.where = where.str();
    BString geometry;
    if (SUCCEEDED(item->get_FilterGeometry(geometry.Out()))) entry.filterGeometry = geometry.str();
    // An unset scale reads as 0.0, and `limit` brings negative, infinite and NaN values to the
    // same 0, so Applies needs no further checks.
    entry.minScale = limit(Kesh::DoubleOr(item.get(), &ICIMRuleClass::get_MinScaleDenominator, 0.0));
    entry.maxScale = limit(Kesh::DoubleOr(item.get(), &ICIMRuleClass::get_MaxScaleDenominator, 0.0));
    result.push_back(std::move(entry));
  }
  return result;
}

HRESULT RuleClassWhereClause(ITable* table, const std::wstring& definition, const std::wstring& where,
                             std::wstring* combined) {
  String checked;
  // Checking the clause before it is joined matters: a text like "a = 1) OR (b = 2" could look
  // balanced once it stands in parentheses. On failure `combined` is not written.
  if (HRESULT hr = GdbCoreUtil::ValidateWhereClauseEx(false, nullptr, table, where.c_str(), checked); FAILED(hr)) return hr;
  *combined = GdbCoreUtil::CombineWhereClausesByANDCondition({definition, checked.str()}).str();
  return S_OK;
}

// The shape is cleared first, so that after any error the caller holds null and not a shape from
// an earlier call.
HRESULT RuleClassFilterShape(const std::wstring& json, const OGRSpatialReference* dataSr,
                             std::unique_ptr<OGRGeometry>* shape) {
  shape->reset();
  ComPtr<IJSONConverterGeometry> converter = Create<IJSONConverterGeometry>(formix::CLSID_GeometryJSONConverter);
  ComPtr<IGeometry> geometry;
  if (!converter) return KRG::ReportError(E_FAIL, L"No geometry reader is available.");
  // Unreadable JSON gives E_INVALIDARG, which sets it apart from the E_FAIL of a failed
  // projection.
  if (FAILED(converter->ReadGeometryText(BString(json), &geometry)) || !geometry ||
      !(*shape = formix::CloneOgrGeometry(geometry)))
    return KRG::ReportError(E_INVALIDARG, L"A class's filter geometry cannot be read.");
  ComPtr<ISpatialReference> sr;
  geometry->get_SpatialReference(&sr);
  const OGRSpatialReference* own = formix::GetOgrSpatialReference(sr);
  // With either reference missing, or both the same, the coordinates stay as read.
  if (own && dataSr && !own->IsSame(dataSr)) {
    std::unique_ptr<OGRCoordinateTransformation> transform = Transformation(*own, *dataSr);
    // Densified first so that a box keeps its curved edges in the data's reference.
    OGREnvelope box;
    (*shape)->getEnvelope(&box);
    // The longer side of the bounding box is cut into 64 steps: a box 6400 by 100 gets a vertex at
    // least every 100 units. A single point has step 0 and is not segmented.
    const double step = std::max(box.MaxX - box.MinX, box.MaxY - box.MinY) / 64;
    if (step > 0) (*shape)->segmentize(step);
    if (!transform || (*shape)->transform(transform.get()) != OGRERR_NONE) {
      // Drops the shape, since its coordinates are not in the layer's reference.
      shape->reset();
      return KRG::ReportError(E_FAIL, L"A class's filter geometry cannot be projected into the layer's reference.");
    }
  }
  return S_OK;
}

}  // namespace servimo
