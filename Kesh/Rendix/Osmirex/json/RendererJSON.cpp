// The renderer dispatch: visual variables, then the writer of the renderer's kind.
#include "frame/TypedCreators.h"
#include "json/JSONSerializerRendix.h"
#include "json/RendererJSONSupport.h"

namespace ovra {

using namespace renderjson;

namespace {

// Writes a renderer as JSON in two stages. QueryJSONRenderer first turns the visual variables into
// objects gathered in a collector array, adding slider settings to the output's authoring info on
// the way. It then hands the output to one writer chosen by the renderer's kind. The variables
// have to come first because their loop sets hasColorVariable, which the unique value, class
// breaks and proportional writers receive. The collector joins the output last, and only if it
// holds something. A kind without a writer sets the unsupported flag, which turns the result into
// S_FALSE.
ComPtr<ICIMVisualVariableAuthoringInfo> AuthoringOf(IUnknown* variable) {
  ComPtr<ICIMVisualVariable> base = Kesh::As<ICIMVisualVariable>(variable);
  return Object<ICIMVisualVariableAuthoringInfo>(base.get(), &ICIMVisualVariable::get_AuthoringInfo);
}

// The legend of a variable titled with its authored heading.
void WriteHeadingLegend(ICIMVisualVariableAuthoringInfo* authoring, IJSONObject* legend) {
  // The legend is null when its member object could not be created, and the variable then goes
  // without these options.
  if (!legend) return;
  PutText(legend, L"title", Text(authoring, &ICIMVisualVariableAuthoringInfo::get_Heading).c_str());
  PutBool(legend, L"showLegend", Flag(authoring, &ICIMVisualVariableAuthoringInfo::get_ShowLegend));
}

}  // namespace

HRESULT JSONSerializerRendix::QueryJSONRenderer(LONG geometryType, IUnknown* dataObject, const ServerLogger* logger,
                                                IUnknown* renderer, IJSONObject* output, unsigned char* unsupported,
                                                bool cimSymbols, bool scene, bool unqualify,
                                                const wchar_t* extrusionExpression, LONG presetLayerType) {
  // Writing starts before any kind check, so a missing output is refused first.
  if (!output) return E_POINTER;
  // A local flag stands in when the caller passes none, so the code below can write and test
  // through the pointer without checks. The caller's own flag is not reset here: it should come in
  // as 0, as a 1 that nobody clears gives S_FALSE.
  unsigned char localUnsupported = 0;
  if (!unsupported) unsupported = &localUnsupported;

  auto uniqueValue = Kesh::As<ICIMUniqueValueRenderer>(renderer);
  auto simple = Kesh::As<ICIMSimpleRenderer>(renderer);
  auto classBreaks = Kesh::As<ICIMClassBreaksRenderer>(renderer);
  auto heatMap = Kesh::As<ICIMHeatMapRenderer>(renderer);
  auto proportional = Kesh::As<ICIMProportionalRenderer>(renderer);
  auto dictionary = Kesh::As<ICIMDictionaryRenderer>(renderer);
  auto dotDensity = Kesh::As<ICIMDotDensityRenderer>(renderer);
  auto chart = Kesh::As<ICIMChartRenderer>(renderer);
  auto withVariables = Kesh::As<ICIMVisualVariableRenderer>(renderer);
  // Output mode 2 turns CIM symbols on even if the caller did not ask for them.
  if (!cimSymbols && outputMode == 2) cimSymbols = true;

  auto variables = Object<IArrayOfCIMVisualVariable>(withVariables.get(), &ICIMVisualVariableRenderer::get_VisualVariables);
  // The count stays 0 when there is no variable list, which keeps the loops below from using a
  // null pointer. A failed count is treated the same way, and the renderer is then written without
  // variables.
  LONG count = 0;
  if (variables && variables->get_Count(&count) != S_OK) count = 0;

  ComPtr<IJSONArray> collector;
  if (FAILED(TryCreateJSONArray(collector))) return E_OUTOFMEMORY;

  // A null and an empty expression both mean no extrusion. The flag also goes to the unique value,
  // simple and class breaks writers.
  const bool extrudePolygons = extrusionExpression && *extrusionExpression;
  if (extrudePolygons) {
    ComPtr<IJSONObject> extrusion;
    // Created before the variables are walked, so the extrusion entry is the first in the array.
    if (SUCCEEDED(collector->CreateObject(extrusion.GetAddressOf())) && extrusion) {
      PutText(extrusion.get(), L"type", L"sizeInfo");
      PutText(extrusion.get(), L"valueExpression", extrusionExpression);
    }
  }

  // The proportional renderer's own size entry, when no size variable describes it.
  auto writeProportionalEntry = [&](bool legendOrder) {
    ComPtr<IJSONObject> size = CreateJSONObject();
    if (!size) return;
    // The last argument is the size variable. It is null here because this entry describes the
    // renderer without one.
    QueryJSONProportionalSizeInfo(proportional.get(), dataObject, size.get(), unqualify, scene, nullptr);
    collector->AddObject(size.get());
    // Taken when present: a second entry (for a missing variable) keeps the first.
    ComPtr<IJSONObject> authoring = MemberObject(output, L"authoringInfo");
    if (authoring) {
      ComPtr<IJSONArray> list = FindArray(authoring.get(), L"visualVariables");
      // The list is created only when it is missing, so entries that are already there are kept
      // and this one is added to them.
      if (!list) authoring->CreateMemberArray(BString(L"visualVariables"), list.GetAddressOf());
      ComPtr<IJSONObject> entry;
      if (list && SUCCEEDED(list->CreateObject(entry.GetAddressOf())) && entry) {
        PutText(entry.get(), L"type", L"sizeInfo");
        PutNumber(entry.get(), L"minSliderValue", Number(proportional.get(), &ICIMProportionalRenderer::get_MinDataValue));
        PutNumber(entry.get(), L"maxSliderValue", Number(proportional.get(), &ICIMProportionalRenderer::get_MaxDataValue));
      }
    }
    ComPtr<IJSONObject> legend;
    size->CreateMemberObject(BString(L"legendOptions"), legend.GetAddressOf());
    if (legend) {
      PutText(legend.get(), L"title", L"");
      PutBool(legend.get(), L"showLegend", false);
    }
    // True only for the call made when no size variable exists. The call for a null variable
    // leaves the legend order alone.
    if (legendOrder) {
      WriteLegendOrder(output, Flag(proportional.get(), &ICIMProportionalRenderer::get_ShowInAscendingOrder)
                                   ? VARIANT_TRUE : VARIANT_FALSE);
    }
  };

  if (proportional) {
    // Looks ahead for a size variable, because the main loop writes the proportional size from it.
    // Without this check a renderer with one size variable would get two size entries.
    bool hasSize = false;
    for (LONG i = 0; i < count && !hasSize; ++i) {
      ComPtr<ICIMVisualVariable> item;
      variables->get_Item(i, item.GetAddressOf());
      hasSize = static_cast<bool>(Kesh::As<ICIMSizeVisualVariable>(item.get()));
    }
    if (!hasSize) writeProportionalEntry(true);
  }

  bool hasColorVariable = false;
  // Counted for preset layer type 2 only, where the first size variable is written and later ones
  // are skipped.
  LONG sizesWritten = 0;
  // Once a size entry returns S_FALSE, the proportional renderer's remaining size variables are
  // skipped.
  HRESULT lastProportional = S_OK;
  // The variable's slider joins the renderer's authoring info; answers its legend options.
  auto AuthoredLegend = [output](ICIMVisualVariableAuthoringInfo* authoring, IJSONObject* object,
                                 const wchar_t* kind) {
    ComPtr<IJSONObject> slider = CreateJSONObject();
    // The slider is added only when its writer returns S_OK, but the legend object is created
    // either way.
    if (slider && WriteVisualVariableSliderInfo(authoring, slider.get(), kind) == S_OK)
      AddVisualVariableAuthoringInfo(output, slider.get());
    ComPtr<IJSONObject> legend;
    object->CreateMemberObject(BString(L"legendOptions"), legend.GetAddressOf());
    return legend;
  };
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMVisualVariable> item;
    variables->get_Item(i, item.GetAddressOf());
    if (!item) {
      // A null variable of a proportional renderer still gives a size entry, taken from the
      // renderer's own values. For other kinds it is skipped.
      if (proportional) writeProportionalEntry(false);
      continue;
    }
    if (auto rotation = Kesh::As<ICIMRotationVisualVariable>(item.get())) {
      // The type is read once, from the Z setting, and used for all the axes written below.
      LONG type = Long(rotation.get(), &ICIMRotationVisualVariable::get_RotationTypeZ);
      auto addAxis = [&](ComPtr<ICIMVisualVariableInfo> info, const wchar_t* axis) {
        if (!info) return;
        ComPtr<IJSONObject> object = CreateJSONObject();
        if (object && QueryJSONRotationInfo(info.get(), type, axis, object.get()) == S_OK)
          collector->AddObject(object.get());
      };
      // A scene gets up to three entries: X as tilt, Y as roll and Z as heading. Otherwise only Z
      // is written, with no axis name. An axis without info adds nothing.
      if (scene) {
        addAxis(Object<ICIMVisualVariableInfo>(rotation.get(), &ICIMRotationVisualVariable::get_VisualVariableInfoX), L"tilt");
        addAxis(Object<ICIMVisualVariableInfo>(rotation.get(), &ICIMRotationVisualVariable::get_VisualVariableInfoY), L"roll");
        addAxis(Object<ICIMVisualVariableInfo>(rotation.get(), &ICIMRotationVisualVariable::get_VisualVariableInfoZ), L"heading");
      } else {
        addAxis(Object<ICIMVisualVariableInfo>(rotation.get(), &ICIMRotationVisualVariable::get_VisualVariableInfoZ), nullptr);
      }
    } else if (auto size = Kesh::As<ICIMSizeVisualVariable>(item.get())) {
      auto authoring = AuthoringOf(size.get());
      if (proportional) {
        if (lastProportional == S_FALSE) continue;
        ComPtr<IJSONObject> object = CreateJSONObject();
        if (!object) continue;
        lastProportional =
            QueryJSONProportionalSizeInfo(proportional.get(), dataObject, object.get(), unqualify, scene, size.get());
        collector->AddObject(object.get());
        if (authoring) {
          WriteHeadingLegend(authoring.get(), AuthoredLegend(authoring.get(), object.get(), L"sizeInfo").get());
        } else if (!scene) {
          // With no authored info on the variable, the authoring entry comes from the renderer
          // itself and the legend is switched off under an empty title. Scenes get neither.
          ComPtr<IJSONObject> authoringJSON = MemberObject(output, L"authoringInfo");
          AddProportionalSizeAuthoringInfo(proportional.get(), authoringJSON.get());
          ComPtr<IJSONObject> legend;
          object->CreateMemberObject(BString(L"legendOptions"), legend.GetAddressOf());
          if (legend) {
            PutText(legend.get(), L"title", L"");
            PutBool(legend.get(), L"showLegend", false);
          }
        }
      } else {
        if (presetLayerType == 2 && sizesWritten > 0) continue;
        ComPtr<IJSONObject> object = CreateJSONObject();
        if (!object) continue;
        QueryJSONSizeInfo(size.get(), object.get());
        if (authoring) {
          WriteHeadingLegend(authoring.get(), AuthoredLegend(authoring.get(), object.get(), L"sizeInfo").get());
        }
        collector->AddObject(object.get());
        if (presetLayerType == 2) ++sizesWritten;
      }
    } else if (auto color = Kesh::As<ICIMColorVisualVariable>(item.get())) {
      // Set before the object is created, so the kind's writer learns of the color variable even
      // if its entry cannot be made.
      hasColorVariable = true;
      const LONG breakType = Long(classBreaks.get(), &ICIMClassBreaksRenderer::get_ClassBreakType);
      ComPtr<IJSONObject> object = CreateJSONObject();
      if (!object) continue;
      QueryJSONColorInfo(color.get(), object.get(), false, presetLayerType);
      auto authoring = AuthoringOf(color.get());
      if (authoring) {
        ComPtr<IJSONObject> legend = AuthoredLegend(authoring.get(), object.get(), L"colorInfo");
        WriteVisualVariableLegendOptions(authoring.get(), legend.get(), breakType == 2);
      } else if (breakType == 2) {
        // Without authored info, break type 2 takes its slider from the color variable and its
        // labels from the class breaks renderer. This needs exactly one break, whose label is
        // paired with the renderer's minimum label. Any other count ends the whole call with
        // E_FAIL, before the collector is added and before the kind's writer runs.
        auto breaks = Object<IArrayOfCIMClassBreak>(classBreaks.get(), &ICIMClassBreaksRenderer::get_Breaks);
        LONG breakCount = 0;
        if (breaks) breaks->get_Count(&breakCount);
        ComPtr<ICIMClassBreak> only;
        if (breaks && breakCount == 1) breaks->get_Item(0, only.GetAddressOf());
        if (!only) return E_FAIL;
        ComPtr<IJSONObject> slider = CreateJSONObject();
        if (slider) {
          PutText(slider.get(), L"type", L"colorInfo");
          PutNumber(slider.get(), L"minSliderValue", Number(color.get(), &ICIMColorVisualVariable::get_MinValue));
          PutNumber(slider.get(), L"maxSliderValue", Number(color.get(), &ICIMColorVisualVariable::get_MaxValue));
          AddVisualVariableAuthoringInfo(output, slider.get());
        }
        ComPtr<IJSONObject> legend;
        object->CreateMemberObject(BString(L"legendOptions"), legend.GetAddressOf());
        if (legend) {
          PutText(legend.get(), L"title", L"");
          PutBool(legend.get(), L"showLegend", true);
        }
        const bool ascending = Flag(classBreaks.get(), &ICIMClassBreaksRenderer::get_ShowInAscendingOrder);
        BString first = Text(classBreaks.get(), &ICIMClassBreaksRenderer::get_MinimumLabel);
        BString second = Text(only.get(), &ICIMClassBreak::get_Label);
        // The first stop gets the minimum label and the last stop the break's label, unless
        // ascending order swaps them. With a minimum label of Low and a break label of High, the
        // first stop reads Low, or High when ascending is set.
        if (ascending) std::swap(first, second);
        if (ComPtr<IJSONArray> stops = FindArray(object.get(), L"stops")) {
          LONG stopCount = 0;
          stops->GetCount(&stopCount);
          // With no stops the last index would be -1. With one stop both labels go to index 0.
          if (stopCount > 0) {
            ComPtr<IJSONObject> head;
            VARIANT_BOOL found = VARIANT_FALSE;
            stops->GetObject(0, head.GetAddressOf(), &found);
            if (head) PutText(head.get(), L"label", first.c_str());
            ComPtr<IJSONObject> tail;
            stops->GetObject(stopCount - 1, tail.GetAddressOf(), &found);
            if (tail) PutText(tail.get(), L"label", second.c_str());
          }
        }
        // The order goes on this variable's own object, while the proportional entry above puts it
        // on the renderer's output.
        WriteLegendOrder(object.get(), ascending ? VARIANT_TRUE : VARIANT_FALSE);
      }
      collector->AddObject(object.get());
    } else if (auto transparency = Kesh::As<ICIMTransparencyVisualVariable>(item.get())) {
      ComPtr<IJSONObject> object = CreateJSONObject();
      // Only this variable is dropped when its object cannot be created; the loop goes on with the
      // next.
      if (!object) continue;
      QueryJSONTransparencyInfo(transparency.get(), object.get());
      if (auto authoring = AuthoringOf(transparency.get())) {
        ComPtr<IJSONObject> legend = AuthoredLegend(authoring.get(), object.get(), L"transparencyInfo");
        WriteVisualVariableLegendOptions(authoring.get(), legend.get(), false);
      }
      collector->AddObject(object.get());
    }
  }

  // At most one writer runs, and the first match in this order decides. The writers' return values
  // are not used, so trouble in one reaches the caller only through the unsupported flag.
  if (uniqueValue) {
    QueryJSONUniqueValueRenderer(geometryType, dataObject, logger, renderer, output, unsupported, cimSymbols, scene,
                                 unqualify, hasColorVariable, extrudePolygons);
  } else if (simple) {
    QueryJSONSimpleRenderer(geometryType, logger, renderer, output, cimSymbols, scene, extrudePolygons);
  } else if (classBreaks) {
    QueryJSONClassBreaksRenderer(geometryType, dataObject, logger, renderer, output, unsupported, cimSymbols, scene,
                                 unqualify, hasColorVariable, extrudePolygons);
  } else if (heatMap) {
    QueryJSONHeatmapRenderer(geometryType, dataObject, logger, renderer, output, unsupported, cimSymbols, scene,
                             unqualify);
  } else if (proportional) {
    QueryJSONProportionalRenderer(geometryType, dataObject, logger, renderer, output, unsupported, cimSymbols, scene,
                                  unqualify, hasColorVariable);
  } else if (dictionary && (outputMode == 0 || outputMode == 2)) {
    // In other output modes a dictionary renderer does not get here. It goes on to the later tests
    // and, if none matches, is flagged as unsupported.
    QueryJSONDictionaryRenderer(geometryType, logger, renderer, output, unsupported);
  } else if (dotDensity) {
    QueryJSONDotDensityRenderer(dataObject, logger, renderer, output, unsupported, false, false, false);
  } else if (chart) {
    QueryJSONPieChartRenderer(chart.get(), output, unsupported);
  } else {
    *unsupported = 1;
  }

  LONG collected = 0;
  collector->GetCount(&collected);
  // The key is left out when nothing was collected. This step does not depend on the kind, so an
  // unsupported renderer can still have its variables in the output.
  if (collected > 0) output->AddArray(BString(L"visualVariables"), collector.get());
  // S_FALSE says that the renderer is not fully supported, not that the output is empty.
  return *unsupported == 1 ? S_FALSE : S_OK;
}

}  // namespace ovra
