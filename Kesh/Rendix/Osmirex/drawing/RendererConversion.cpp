/*
 * Converts CIM unique value, simple and class breaks renderers to their classic counterparts, and
 * also makes a plain renderer with a random symbol for a layer. ConvertCIMRendererToClassic finds
 * the layer's table first, works out whether field names must lose their join qualifiers, and then
 * picks the converter by the renderer's interface. The converters share one SymbolConverter for
 * symbols and one JoinFields for names, and finish by copying the visual variables. Giving up on
 * joined fields is signalled by S_FALSE together with `gaveUp`, with no renderer written.
 */
#include "drawing/RendererConversion.h"

#include <filesystem>
#include <string>
#include <vector>

#include <Carto/Colors.h>
#include <Mervel/CIMValues.h>
#include <Mervel/FieldNames.h>
#include <Qzbase/BString.h>
#include <Rendix/MapServiceHelpers.h>
#include <Servimo/MEMap.h>
#include <Tabulon/ClassIds.h>
#include <Tabulon/RelQueryTable.h>
#include <Tabulon/Workspace.h>
#include <Visorin/RandomSymbol.h>

#include "drawing/RendererConversionSupport.h"
#include "drawing/SymbolConversion.h"
#include "frame/TypedCreators.h"

namespace ovra {
namespace {

using Kesh::As;

// The table a display table definition names, opened from its data connection (a
// relative workspace path is taken from the working folder).
ComPtr<ITable> OpenTableOf(ICIMDisplayTableDefinition* display) {
  ComPtr<ICIMDataConnection> connection;
  if (!display || FAILED(display->get_DataConnection(&connection)) || !connection) return nullptr;
  BString workspacePath, dataset;
  if (FAILED(connection->get_WorkspaceConnectionString(workspacePath.Out())) ||
      FAILED(connection->get_Dataset(dataset.Out())) || dataset.IsEmpty())
    return nullptr;
  // The error_code form does not throw; on failure the folder is simply empty.
  std::error_code error;
  const std::filesystem::path folder = std::filesystem::current_path(error);
  const BString path(servimo::WorkspacePathOf(workspacePath.c_str(), folder));
  // The GeoPackage factory is asked first. A factory that does not recognise the path, or cannot
  // open the table, passes the turn to the next, and null means that none of them could.
  for (const CLSID& factoryId : {tabulon::CLSID_GeoPackageWorkspaceFactory, tabulon::CLSID_ShapefileWorkspaceFactory}) {
    ComPtr<IWorkspaceFactory> factory = CreateAs<IWorkspaceFactory>(factoryId);
    ComPtr<IWorkspace> workspace;
    ComPtr<ITable> table;
    VARIANT_BOOL is = VARIANT_FALSE;
    if (!factory || FAILED(factory->IsWorkspace(path, &is)) || !is) continue;
    if (SUCCEEDED(factory->OpenFromFile(path, &workspace)) && workspace &&
        SUCCEEDED(workspace->OpenTable(dataset, &table)) && table)
      return table;
  }
  return nullptr;
}

// Carries what is needed to turn a joined field name into the name in the innermost table.
// Missing() looks the name up whatever the mode, so callers test `joinMode` before they ask it.
struct JoinFields {
  ComPtr<ITable> layerTable;
  ComPtr<ITable> innermost;
  bool joinMode = false;

  // The name to write: in join mode the unqualified name when the innermost table has
  // it, else `name` as it came.
  String Resolve(const String& name) const {
    String unqualified = name;
    // The lookup writes `unqualified` only on success, so its result can be ignored and a failed
    // lookup leaves the original name.
    if (joinMode) FindUnqualifiedField(layerTable.get(), innermost.get(), name, unqualified);
    return unqualified;
  }
  bool Missing(const String& name) const { return IsUnqualifiedFieldMissing(layerTable.get(), innermost.get(), name); }
};

// Writes one classic info for each single value, so a CIM class with several values is spread over
// several infos. A failure returns before `classic` is written.
HRESULT ConvertUniqueValues(const SymbolConverter& symbols, const JoinFields& join, ICIMRenderer* renderer,
                            ICIMUniqueValueRenderer* cim, IFeatureRenderer** classic, bool* gaveUp) {
  SAFEARRAY* rawFields = nullptr;
  cim->get_Fields(&rawFields);
  const std::vector<std::wstring> fields = Kesh::TextsOf(rawFields);
  // Checked before anything is created: one field that the innermost table lacks is enough to
  // abandon the conversion.
  if (join.joinMode) {
    for (const std::wstring& field : fields) {
      if (join.Missing(field)) {
        *gaveUp = true;
        return S_FALSE;
      }
    }
  }
  ComPtr<IUniqueValueRenderer> result = CreateAs<IUniqueValueRenderer>(carto::CLSID_UniqueValueRenderer);
  ComPtr<IUniqueValueInfos> values = CreateAs<IUniqueValueInfos>(carto::CLSID_UniqueValueInfos);
  if (!result || !values) return E_FAIL;
  // The collection is attached while still empty and filled further down through `values`, which
  // relies on the renderer holding this same object.
  result->put_Values(values.get());

  ComPtr<ICIMSymbolReference> defaultSymbol;
  cim->get_DefaultSymbol(&defaultSymbol);
  result->put_DefaultSymbol(symbols.Convert(defaultSymbol.get(), 5).get());
  VARIANT_BOOL useDefault = VARIANT_FALSE;
  cim->get_UseDefaultSymbol(&useDefault);
  result->put_UseDefaultSymbol(useDefault);
  BString defaultLabel;
  cim->get_DefaultLabel(defaultLabel.Out());
  result->put_DefaultLabel(BString(defaultLabel.str()));

  BString delimiter;
  // The separator comes from the new renderer itself, so the list is written the way it will be
  // read. With a separator of ; the fields A and B give A;B.
  result->get_FieldDelimiter(delimiter.Out());
  std::wstring fieldList;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) fieldList += delimiter.str();
    fieldList += join.Resolve(fields[i]).str();
  }
  result->put_Fields(BString(fieldList));

  ComPtr<IArrayOfCIMUniqueValueGroup> groups;
  LONG groupCount = 0;
  // If the groups cannot be read the count stays 0, and the result is a renderer with only its
  // default symbol.
  if (SUCCEEDED(cim->get_Groups(&groups)) && groups) groups->get_Count(&groupCount);
  for (LONG g = 0; g < groupCount; ++g) {
    ComPtr<ICIMUniqueValueGroup> group;
    ComPtr<IArrayOfCIMUniqueValueClass> classes;
    LONG classCount = 0;
    if (FAILED(groups->get_Item(g, &group)) || !group) continue;
    BString heading;
    group->get_Heading(heading.Out());
    if (SUCCEEDED(group->get_Classes(&classes)) && classes) classes->get_Count(&classCount);
    for (LONG c = 0; c < classCount; ++c) {
      ComPtr<ICIMUniqueValueClass> valueClass;
      if (FAILED(classes->get_Item(c, &valueClass)) || !valueClass) continue;
      ComPtr<ICIMSymbolReference> reference;
      valueClass->get_Symbol(&reference);
      // Converted once per class and shared by its infos. Converting inside the value loop would
      // generate another swatch file name for every value.
      ComPtr<IUnknown> symbol = symbols.Convert(reference.get(), 5);
      BString label, description;
      valueClass->get_Label(label.Out());
      valueClass->get_Description(description.Out());
      ComPtr<IArrayOfCIMUniqueValue> classValues;
      LONG valueCount = 0;
      if (SUCCEEDED(valueClass->get_Values(&classValues)) && classValues) classValues->get_Count(&valueCount);
      // Values 1 and 2 of one class give two infos with the same symbol, label, description and
      // heading. A class without values adds nothing.
      for (LONG v = 0; v < valueCount; ++v) {
        ComPtr<ICIMUniqueValue> value;
        if (FAILED(classValues->get_Item(v, &value)) || !value) continue;
        SAFEARRAY* rawValues = nullptr;
        value->get_FieldValues(&rawValues);
        std::wstring text;
        bool first = true;
        // Joins the parts of a combined value in field order: Oak and 7 become the text "Oak, 7".
        // A single part gets no separator.
        for (const std::wstring& part : Kesh::TextsOf(rawValues)) {
          if (!first) text += L", ";
          text += part;
          first = false;
        }
        ComPtr<IUniqueValueInfo> info = CreateAs<IUniqueValueInfo>(carto::CLSID_UniqueValueInfo);
        if (!info) return E_FAIL;
        info->put_Value(BString(text));
        info->put_Heading(heading);
        info->put_Symbol(symbol.get());
        info->put_Label(label);
        info->put_Description(description);
        HRESULT hr = values->Add(info.get());
        if (FAILED(hr)) return hr;
      }
    }
  }
  ComPtr<IFeatureRenderer> out = result.As<IFeatureRenderer>();
  // The result is ignored, since S_FALSE only means that there was nothing to copy.
  ApplyVisualVariables(renderer, out.get());
  *classic = out.Detach();
  return S_OK;
}

// Takes no JoinFields, as this kind of renderer reads no field of its own; fields can only come in
// through the visual variables.
HRESULT ConvertSimple(const SymbolConverter& symbols, ICIMRenderer* renderer, ICIMSimpleRenderer* cim,
                      IFeatureRenderer** classic) {
  ComPtr<ISimpleRenderer> result = CreateSimpleRenderer();
  if (!result) return E_FAIL;
  ComPtr<ICIMSymbolReference> reference;
  cim->get_Symbol(&reference);
  ComPtr<IUnknown> symbol = symbols.Convert(reference.get(), 5);
  BString description, label;
  cim->get_Description(description.Out());
  cim->get_Label(label.Out());
  result->put_Description(BString(description.str()));
  result->put_Label(BString(label.str()));
  result->put_Symbol(symbol.get());
  ComPtr<IFeatureRenderer> out = result.As<IFeatureRenderer>();
  ApplyVisualVariables(renderer, out.get());
  *classic = out.Detach();
  return S_OK;
}

// The classification class of a CIM classification method; null for geometrical
// intervals, manual breaks and unknown methods.
const CLSID* ClassificationClassOf(LONG method) {
  // Codes 2 and 3 reach the default together with everything outside 0 to 6, including the -1 that
  // the caller starts from.
  switch (method) {
    case 0: return &carto::CLSID_DefinedInterval;
    case 1: return &carto::CLSID_EqualInterval;
    case 4: return &carto::CLSID_NaturalBreaks;
    case 5: return &carto::CLSID_Quantile;
    case 6: return &carto::CLSID_StandardDeviation;
    default: return nullptr;
  }
}

// The classic property takes the class ID wrapped in a UID object. Null, for a method without a
// class or a failed wrapping, is passed on to the renderer as no method.
ComPtr<IUnknown> ClassificationMethodObject(LONG method) {
  const CLSID* clsid = ClassificationClassOf(method);
  if (!clsid) return nullptr;
  ComPtr<IUID> uid = CreateUID();
  ComPtr<IUIDSet> setter = QueryClassIDSetter(uid);
  if (!setter || FAILED(setter->SetGUID(*clsid, 0))) return nullptr;
  return uid.As<IUnknown>();
}

// Fills the renderer, its classification, its normalization and its exclusion settings through
// four interfaces of one object, then adds the breaks one by one.
HRESULT ConvertClassBreaks(const SymbolConverter& symbols, const JoinFields& join, IUnknown* numberFormat,
                           ICIMRenderer* renderer, ICIMClassBreaksRenderer* cim, IFeatureRenderer** classic,
                           bool* gaveUp) {
  BString field, normalizationField;
  cim->get_Field(field.Out());
  ComPtr<ICIMNormalizationInfo> normalization = As<ICIMNormalizationInfo>(cim);
  // The starting value for a renderer without normalization info; it lies outside 0 to 2 and so
  // ends as 4 when it is written below.
  LONG normalizationType = 3;
  double normalizationTotal = 0.0;
  if (normalization) {
    normalization->get_NormalizationField(normalizationField.Out());
    normalization->get_NormalizationType(&normalizationType);
    normalization->get_NormalizationTotal(&normalizationTotal);
  }
  // Gives up only if the class field resolves and a named normalization field does not. In the
  // other cases Resolve keeps a name that it cannot find as it came.
  if (join.joinMode && !join.Missing(field.str()) && !normalizationField.IsEmpty() &&
      join.Missing(normalizationField.str())) {
    *gaveUp = true;
    return S_FALSE;
  }
  ComPtr<IClassBreaksRenderer> result = CreateClassBreaksRenderer();
  ComPtr<IClassBreakInfos> breaks = CreateAs<IClassBreakInfos>(carto::CLSID_ClassBreakInfos);
  ComPtr<IClassificationProperties> classification = QueryClassificationProperties(result.get());
  ComPtr<IDataNormalization> classicNormalization = QueryDataNormalization(result.get());
  ComPtr<IExcludedFeatures> excluded = result.As<IExcludedFeatures>();
  // All interfaces are checked at once, so the setters below need no tests of their own.
  if (!result || !breaks || !classification || !classicNormalization || !excluded) return E_FAIL;
  result->put_Breaks(breaks.get());

  ComPtr<ICIMSymbolReference> background;
  cim->get_BackgroundSymbol(&background);
  ComPtr<IUnknown> backgroundSymbol = symbols.Convert(background.get(), 5);
  // Only a fill symbol can be the background; a converted symbol of any other kind becomes null
  // here.
  result->put_BackgroundSymbol(As<IFillSymbol>(backgroundSymbol.get()).As<IUnknown>().get());

  result->put_Field(BString(join.Resolve(field.str())));
  // Ascending unless the renderer says otherwise. The flag is used again in the loop over the
  // breaks, so it must be read before that.
  VARIANT_BOOL ascending = VARIANT_TRUE;
  cim->get_ShowInAscendingOrder(&ascending);
  result->put_SortClassesAscending(ascending);
  double minimum = 0.0;
  cim->get_MinimumBreak(&minimum);
  result->put_MinimumBreak(minimum);

  LONG method = -1;
  cim->get_ClassificationMethod(&method);
  classification->put_ClassificationMethod(ClassificationMethodObject(method).get());
  classification->put_NumberFormat(numberFormat);
  VARIANT_BOOL gaps = VARIANT_FALSE;
  cim->get_ShowClassGaps(&gaps);
  classification->put_ShowClassGaps(gaps);

  // Types 0, 1 and 2 keep their number and all others become 4: 2 stays 2, 3 turns into 4.
  classicNormalization->put_NormalizationType(normalizationType >= 0 && normalizationType <= 2 ? normalizationType : 4);
  classicNormalization->put_NormalizationField(BString(join.Resolve(normalizationField.str())));
  classicNormalization->put_NormalizationTotal(normalizationTotal);

  BString clause, exclusionDescription, exclusionLabel;
  ComPtr<ICIMSymbolReference> exclusionReference;
  VARIANT_BOOL showExcluded = VARIANT_FALSE;
  cim->get_ExclusionClause(clause.Out());
  cim->get_ExclusionDescription(exclusionDescription.Out());
  cim->get_ExclusionLabel(exclusionLabel.Out());
  cim->get_ExclusionSymbol(&exclusionReference);
  cim->get_UseExclusionSymbol(&showExcluded);
  excluded->put_ExcludedValues(BString(clause.str()));
  excluded->put_ExclusionDescription(BString(exclusionDescription.str()));
  excluded->put_ExclusionLabel(BString(exclusionLabel.str()));
  excluded->put_ExclusionSymbol(symbols.Convert(exclusionReference.get(), 5).get());
  excluded->put_ShowExclusionClass(showExcluded);

  ComPtr<IArrayOfCIMClassBreak> cimBreaks;
  LONG count = 0;
  if (SUCCEEDED(cim->get_Breaks(&cimBreaks)) && cimBreaks) cimBreaks->get_Count(&count);
  LONG kind = 0;
  cim->get_ClassBreakType(&kind);
  // Kinds 1 to 3 pass through and anything else is written as 0.
  result->put_BreakKind(kind >= 1 && kind <= 3 ? kind : 0);
  for (LONG i = 0; i < count; ++i) {
    // Descending classes keep their bounds but take symbol and label from the other end.
    const LONG look = ascending ? i : count - 1 - i;
    // With four descending classes the first info has the upper bound and description of break 0
    // but the symbol and label of break 3. In ascending order both indices are the same.
    ComPtr<ICIMClassBreak> own, shown;
    cimBreaks->get_Item(i, &own);
    cimBreaks->get_Item(look, &shown);
    ComPtr<IClassBreakInfo> info = CreateAs<IClassBreakInfo>(carto::CLSID_ClassBreakInfo);
    if (!info) return E_FAIL;
    ComPtr<ICIMSymbolReference> reference;
    BString label, description;
    double upper = 0.0;
    // A break that cannot be read still yields an info, with empty texts or a bound of 0, so the
    // number of classes and the pairing of the two ends stay intact.
    if (shown) {
      shown->get_Symbol(&reference);
      shown->get_Label(label.Out());
    }
    if (own) {
      own->get_Description(description.Out());
      own->get_UpperBound(&upper);
    }
    // The level only affects how a downgrade is logged; class symbols use 2 where the other
    // symbols of a renderer use 5.
    info->put_Symbol(symbols.Convert(reference.get(), 2).get());
    info->put_Description(BString(description.str()));
    info->put_Break(upper);
    info->put_Label(BString(label.str()));
    HRESULT hr = breaks->Add(info.get());
    if (FAILED(hr)) return hr;
  }
  ComPtr<IFeatureRenderer> out = result.As<IFeatureRenderer>();
  ApplyVisualVariables(renderer, out.get());
  *classic = out.Detach();
  return S_OK;
}

// The expression of a visual variable part: its value expression, else its field.
BString ExpressionOf(ICIMExpressionInfo* info, const BString& field) {
  // A missing info object and an empty expression are treated alike; both fall back to the field
  // name.
  BString expression;
  if (info) info->get_Expression(expression.Out());
  return expression.IsEmpty() ? BString(field.str()) : expression;
}

// Collects the X, Y and Z parts into arrays first and then writes them to the target. An axis
// without a part writes zeros, which overwrites anything set there before.
void ApplyRotation(ICIMRotationVisualVariable* rotation, IRotation3DTarget* target) {
  ComPtr<ICIMVisualVariableInfo> parts[3];
  rotation->get_VisualVariableInfoX(&parts[0]);
  rotation->get_VisualVariableInfoY(&parts[1]);
  rotation->get_VisualVariableInfoZ(&parts[2]);
  LONG flags[3] = {0, 0, 0};
  double maxima[3] = {0, 0, 0}, minima[3] = {0, 0, 0};
  BString expressions[3];
  for (int i = 0; i < 3; ++i) {
    if (!parts[i]) continue;
    LONG type = 0;
    parts[i]->get_VisualVariableInfoType(&type);
    // Type 1 sets one of the bits 1, 2, 4 and type 2 one of 8, 16, 32, in the order X, Y, Z. A
    // type 2 on Z gives 8 << 2 = 32, so the three flags never share a bit.
    flags[i] = type == 1 ? (1 << i) : type == 2 ? (8 << i) : 0;
    parts[i]->get_RandomMax(&maxima[i]);
    parts[i]->get_RandomMin(&minima[i]);
    ComPtr<ICIMExpressionInfo> info;
    BString field;
    parts[i]->get_ValueExpressionInfo(&info);
    parts[i]->get_Field(field.Out());
    expressions[i] = ExpressionOf(info.get(), field);
  }
  target->put_RotationFlagX(flags[0]);
  target->put_RotationFlagY(flags[1]);
  target->put_RotationFlagZ(flags[2]);
  target->put_RandomMinX(minima[0]);
  target->put_RandomMinY(minima[1]);
  target->put_RandomMinZ(minima[2]);
  target->put_RandomMaxX(maxima[0]);
  target->put_RandomMaxY(maxima[1]);
  target->put_RandomMaxZ(maxima[2]);
  target->put_RotationExpressionX(expressions[0]);
  target->put_RotationExpressionY(expressions[1]);
  LONG mode = 0;
  rotation->get_RotationTypeZ(&mode);
  // A mode that cannot be read, or any number other than 1, is written as 0.
  target->put_RotationMode(mode == 1 ? 1 : 0);
}

}  // namespace

// Each call generates its own PNG file name, so the swatches of different symbols do not overwrite
// each other. S_FALSE is logged as a downgrade but its symbol is kept, while a failure gives null.
// Callers write that null into the renderer and go on, so one bad symbol does not stop the
// conversion.
ComPtr<IUnknown> SymbolConverter::Convert(ICIMSymbolReference* reference, int level) const {
  const String file = MapServiceHelpers::GenerateGUIDFileName(physicalDirectory, L"_qvs_map", L".png");
  ComPtr<IUnknown> symbol;
  HRESULT hr = ConvertCIMSymbolToClassic(geometryType, reference, swatch, file, virtualDirectory, &symbol, skipMarkerConversion,
                                         false);
  if (hr == S_FALSE) LogDowngrade(logger, level);
  if (FAILED(hr)) symbol = nullptr;
  return symbol;
}

// Follows the source tables of nested joins down to the first table that is no join; a table
// without joins is returned itself. For a join over a join over T the third pass returns T.
ComPtr<ITable> InnermostTable(ITable* table) {
  ComPtr<ITable> current(table);
  // The limit ends a chain that leads back to itself. Reaching it gives null, as does a join whose
  // source cannot be read.
  for (int depth = 0; current && depth < 64; ++depth) {
    ComPtr<IRelQueryTable> join = current.As<IRelQueryTable>();
    if (!join) return current;
    ComPtr<ITable> source;
    if (FAILED(join->get_SourceTable(&source))) return nullptr;
    current = source;
  }
  return nullptr;
}

// `unqualified` is written only when true is returned; JoinFields::Resolve depends on that.
bool FindUnqualifiedField(ITable* layerTable, ITable* innermost, const String& field, String& unqualified) {
  BString name;
  if (FAILED(Kesh::UnqualifyFieldName(layerTable, field.c_str(), name.Out()))) return false;
  LONG index = -1;
  // FindField can succeed and still report a negative index for an unknown name, so both are
  // tested. A null innermost table counts as not having the field.
  if (!innermost || FAILED(innermost->FindField(name, &index)) || index < 0) return false;
  unqualified = String(name.str());
  return true;
}

// Also true when the name cannot be unqualified or no innermost table was found, so in join mode
// such trouble leads to giving up rather than to a wrong name.
bool IsUnqualifiedFieldMissing(ITable* layerTable, ITable* innermost, const String& field) {
  String ignored;
  return !FindUnqualifiedField(layerTable, innermost, field, ignored);
}

HRESULT ConvertCIMRendererToClassic(ICIMDisplayTableDefinition* display, LONG geometryType,
                                    const ServerLogger& logger, ICIMRenderer* renderer, bool swatch,
                                    const String& physicalDirectory, const String& virtualDirectory,
                                    IUnknown* numberFormat, bool checkJoinedFields, IFeatureRenderer** classic,
                                    bool* gaveUp, ITable* layerTable) {
  // `gaveUp` is only ever set to true in this call and never reset, so the caller has to start it
  // at false.
  if (!classic || !gaveUp) return E_POINTER;
  *classic = nullptr;
  JoinFields join;
  // A table passed in takes precedence, and the display definition is opened only without one. No
  // table at all gives S_FALSE with `gaveUp` untouched, which tells it apart from giving up on
  // fields.
  join.layerTable = layerTable ? ComPtr<ITable>(layerTable) : OpenTableOf(display);
  if (!join.layerTable) return S_FALSE;
  // Names are shortened only if the table really is a join and the caller asked for the check;
  // otherwise `joinMode` stays false and all names are written unchanged.
  if (join.layerTable.As<IRelQueryTable>()) {
    join.innermost = InnermostTable(join.layerTable.get());
    join.joinMode = checkJoinedFields;
  }
  SymbolConverter symbols{logger, geometryType, swatch, physicalDirectory, virtualDirectory, false};
  // The first interface that the renderer supports decides. A renderer of some other kind falls
  // through to S_OK with `classic` null, so callers must test the pointer as well as the result.
  if (ComPtr<ICIMUniqueValueRenderer> unique = As<ICIMUniqueValueRenderer>(renderer))
    return ConvertUniqueValues(symbols, join, renderer, unique.get(), classic, gaveUp);
  if (ComPtr<ICIMSimpleRenderer> simple = As<ICIMSimpleRenderer>(renderer))
    return ConvertSimple(symbols, renderer, simple.get(), classic);
  if (ComPtr<ICIMClassBreaksRenderer> breaks = As<ICIMClassBreaksRenderer>(renderer))
    return ConvertClassBreaks(symbols, join, numberFormat, renderer, breaks.get(), classic, gaveUp);
  return S_OK;
}

// Copies rotation, transparency and size variables to whichever of the three target interfaces the
// classic renderer has. S_FALSE means no variables or no target. S_OK means that the list was
// walked, even if none of its entries found a matching target.
HRESULT ApplyVisualVariables(ICIMRenderer* renderer, IFeatureRenderer* classic) {
  ComPtr<ICIMVisualVariableRenderer> withVariables = As<ICIMVisualVariableRenderer>(renderer);
  ComPtr<IRotation3DTarget> rotationTarget = As<IRotation3DTarget>(classic);
  ComPtr<ITransparencyTarget> transparencyTarget = As<ITransparencyTarget>(classic);
  ComPtr<ISizeRangeTarget> sizeTarget = As<ISizeRangeTarget>(classic);
  ComPtr<IArrayOfCIMVisualVariable> variables;
  LONG count = 0;
  if (!withVariables || (!rotationTarget && !transparencyTarget && !sizeTarget) ||
      FAILED(withVariables->get_VisualVariables(&variables)) || !variables || FAILED(variables->get_Count(&count)) ||
      count <= 0)
    return S_FALSE;
  // When the list holds two variables of the same kind, the later one overwrites the values of the
  // earlier.
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMVisualVariable> variable;
    if (FAILED(variables->get_Item(i, &variable)) || !variable) continue;
    if (ComPtr<ICIMRotationVisualVariable> rotation = variable.As<ICIMRotationVisualVariable>()) {
      if (rotationTarget) ApplyRotation(rotation.get(), rotationTarget.get());
    } else if (ComPtr<ICIMTransparencyVisualVariable> transparency = variable.As<ICIMTransparencyVisualVariable>()) {
      ComPtr<ICIMExpressionInfo> info;
      BString field;
      transparency->get_ValueExpressionInfo(&info);
      transparency->get_Field(field.Out());
      if (transparencyTarget) transparencyTarget->put_TransparencyExpression(ExpressionOf(info.get(), field));
    } else if (ComPtr<ICIMSizeVisualVariable> size = variable.As<ICIMSizeVisualVariable>()) {
      if (!sizeTarget) continue;
      ComPtr<ICIMExpressionInfo> info;
      BString field;
      double minSize = 0.0, maxSize = 0.0;
      LONG type = 0;
      size->get_ValueExpressionInfo(&info);
      size->get_Field(field.Out());
      size->get_MinSize(&minSize);
      size->get_MaxSize(&maxSize);
      size->get_VariableType(&type);
      // Types 1 and 2 keep their number; any other, and one that cannot be read, becomes 0.
      sizeTarget->put_SizeType(type == 1 || type == 2 ? type : 0);
      sizeTarget->put_SizeExpression(ExpressionOf(info.get(), field));
      sizeTarget->put_MinSize(minSize);
      sizeTarget->put_MaxSize(maxSize);
    }
  }
  return S_OK;
}

// Gives a simple renderer for the layer's feature class, with a random symbol based on a grey that
// depends on the shape type. `renderer` is null after every failure.
HRESULT CreateRandomSymbolRenderer(IMELayer* layer, IFeatureRenderer** renderer) {
  if (!renderer) return E_POINTER;
  *renderer = nullptr;
  ComPtr<IFeatureClass> featureClass;
  if (!layer || FAILED(layer->get_FeatureClass(&featureClass)) || !featureClass) return E_INVALIDARG;
  ComPtr<ISimpleRenderer> simple = CreateSimpleRenderer();
  // Another interface of the same object, so a symbol set through `simple` further down is part of
  // the renderer that is returned.
  ComPtr<IFeatureRenderer> result = QueryFeatureRenderer(simple.get());
  VARIANT_BOOL can = VARIANT_FALSE;
  // Tested before any symbol is made; a feature class that the renderer cannot draw ends with
  // E_FAIL.
  if (!result || FAILED(result->CanRender(featureClass.get(), &can)) || !can) return E_FAIL;
  LONG shape = 0;
  featureClass->get_ShapeType(&shape);
  ComPtr<IColor> base;
  if (shape == formix::kGeometryPoint || shape == formix::kGeometryMultipoint || shape == formix::kGeometryPolyline) {
    base = CreateColor();
    // A mid grey for points and lines, with 0x78 = 120 in each component; polygons get the lighter
    // 0xE1 = 225. With equal components the byte order of red and blue makes no difference.
    if (base) base->put_RGB(0x787878);
  } else if (shape == formix::kGeometryPolygon) {
    base = CreateColor();
    if (base) base->put_RGB(0xE1E1E1);
  }
  ComPtr<IUnknown> symbol;
  // Other shape types come here with a null base colour. If no symbol can be made the renderer is
  // returned without a new one, still with S_OK.
  if (SUCCEEDED(CreateRandomSymbol(shape, &symbol, base.get())) && symbol) simple->put_Symbol(symbol.get());
  *renderer = result.Detach();
  return S_OK;
}

}  // namespace ovra
