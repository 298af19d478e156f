// The unique value renderer: fields or expression, default symbol, one entry per value
// of every class, the delimiter of multi-field values and the authoring info.
#include <algorithm>
#include <memory>

#include <Mervel/RendererUtil.h>
#include <Modelra/CIMObject.h>
#include <ole/url.h>

#include "frame/TypedCreators.h"
#include "json/JSONSerializerRendix.h"
#include "json/RendererJSONSupport.h"

namespace ovra {

using namespace renderjson;

namespace {

// Candidates for the field delimiter, in the order they are tried.
const std::wstring FieldDelimiterCandidates = L",;:|.~`!@#$%^&*";

// An independent copy through the CIM text form, so the caller's renderer never changes.
ComPtr<ICIMUniqueValueRenderer> CopyRenderer(ICIMUniqueValueRenderer* renderer) {
  // Each failing step, from creating the serializer to reading the text back, gives null, which
  // the renderer writer reports as S_FALSE.
  ComPtr<ICIMSerializer> serializer = CreateCIMSerializer();
  if (!serializer) return {};
  BString text;
  if (FAILED(serializer->ToJSON(renderer, &text))) return {};
  ComPtr<IUnknown> copy;
  if (FAILED(serializer->FromJSON(text.c_str(), copy.GetAddressOf()))) return {};
  return copy.As<ICIMUniqueValueRenderer>();
}

// Visits classes in group order, then in class order. Groups whose classes cannot be read and null
// classes are passed over, so the visitor always gets a class. The delimiter search and the entry
// writer both walk this way and so see the same classes.
template <class Visit>
void ForEachClass(IArrayOfCIMUniqueValueGroup* groups, Visit visit) {
  LONG groupCount = 0;
  if (!groups || groups->get_Count(&groupCount) != S_OK) return;
  for (LONG g = 0; g < groupCount; ++g) {
    ComPtr<ICIMUniqueValueGroup> group;
    groups->get_Item(g, group.GetAddressOf());
    auto classes = Object<IArrayOfCIMUniqueValueClass>(group.get(), &ICIMUniqueValueGroup::get_Classes);
    LONG classCount = 0;
    if (!classes || classes->get_Count(&classCount) != S_OK) continue;
    for (LONG c = 0; c < classCount; ++c) {
      ComPtr<ICIMUniqueValueClass> item;
      classes->get_Item(c, item.GetAddressOf());
      if (item) visit(item.get());
    }
  }
}

// Unlike ForEachClass this passes null values on, so a visitor must test for them. The index lets
// it treat the first value apart from the rest.
template <class Visit>
void ForEachValue(ICIMUniqueValueClass* item, Visit visit) {
  auto values = Object<IArrayOfCIMUniqueValue>(item, &ICIMUniqueValueClass::get_Values);
  LONG count = 0;
  if (!values || values->get_Count(&count) != S_OK) return;
  for (LONG v = 0; v < count; ++v) {
    ComPtr<ICIMUniqueValue> value;
    values->get_Item(v, value.GetAddressOf());
    visit(v, value.get());
  }
}

}  // namespace

// Picks the first candidate that occurs in none of the field values. With the values "a,b" and
// "c;d" the comma and semicolon are ruled out and ":" is chosen; with no values at all it is the
// comma. When every candidate is in use the result is false and `delimiter` keeps what the caller
// put there.
bool JSONSerializerRendix::ChooseFieldDelimiter(IArrayOfCIMUniqueValueGroup* groups, BString* delimiter) {
  // The texts are gathered first because each candidate has to be tested against the values of all
  // groups, not of one class.
  std::vector<std::wstring> texts;
  ForEachClass(groups, [&](ICIMUniqueValueClass* item) {
    ForEachValue(item, [&](LONG, ICIMUniqueValue* value) {
      if (!value) return;
      for (auto& text : Texts(value, &ICIMUniqueValue::get_FieldValues)) texts.push_back(std::move(text));
    });
  });
  for (wchar_t candidate : FieldDelimiterCandidates) {
    bool used = false;
    for (const auto& text : texts) {
      if (text.find(candidate) != std::wstring::npos) {
        used = true;
        break;
      }
    }
    if (!used) {
      if (delimiter) *delimiter = BString(std::wstring(1, candidate));
      return true;
    }
  }
  return false;
}

// S_FALSE means that the object is no unique value renderer or could not be copied, and nothing
// was written. A field that fails its check gives E_FAIL, when the type and perhaps the style are
// already in the output, so a caller should not use the object after a failure.
HRESULT JSONSerializerRendix::QueryJSONUniqueValueRenderer(LONG geometryType, IUnknown* dataObject,
                                                           const ServerLogger* logger, IUnknown* renderer,
                                                           IJSONObject* output, unsigned char* unsupported,
                                                           bool cimSymbols, bool scene, bool unqualify,
                                                           bool hasColorVariable, bool extrudePolygons) {
  ComPtr<ICIMUniqueValueRenderer> original = Kesh::As<ICIMUniqueValueRenderer>(renderer);
  if (!original) return S_FALSE;
  // All reading below goes through the copy, because the label update further down changes the
  // renderer it is given.
  ComPtr<ICIMUniqueValueRenderer> copy = CopyRenderer(original.get());
  if (!copy) return S_FALSE;
  if (!output) return E_POINTER;

  std::vector<std::wstring> fields = Texts(copy.get(), &ICIMUniqueValueRenderer::get_Fields);
  auto expressionInfo = Object<ICIMExpressionInfo>(copy.get(), &ICIMUniqueValueRenderer::get_ValueExpressionInfo);
  BString expression = Text(expressionInfo.get(), &ICIMExpressionInfo::get_Expression);
  BString title = Text(expressionInfo.get(), &ICIMExpressionInfo::get_Title);

  PutText(output, L"type", L"uniqueValue");
  BString style = Text(copy.get(), &ICIMUniqueValueRenderer::get_StyleReference);
  const bool hasStyle = !style.IsEmpty();
  // A style reference that looks like a URL is written as "styleUrl", any other as "styleName".
  if (hasStyle) PutText(output, PathIsURLW(style.c_str()) ? L"styleUrl" : L"styleName", style.c_str());

  // An expression takes the place of the fields: neither the field members nor the field check is
  // reached when there is one.
  if (!expression.IsEmpty()) {
    PutText(output, L"valueExpression", expression.c_str());
    PutText(output, L"valueExpressionTitle", title.c_str());
  } else {
    static const wchar_t* const keys[] = {L"field1", L"field2", L"field3"};
    // There are keys for three fields only, and a renderer with a style reference writes just the
    // first. Four fields thus give "field1" to "field3", or "field1" alone with a style.
    const size_t written = hasStyle ? std::min<size_t>(fields.size(), 1) : std::min<size_t>(fields.size(), 3);
    for (size_t i = 0; i < written; ++i) {
      BString name(fields[i]);
      // The name is passed by address, and what is written afterwards is the name as the check
      // leaves it.
      if (!CheckRendererField(dataObject, std::addressof(name), unqualify)) {
        if (unsupported) *unsupported = 1;
        return E_FAIL;
      }
      PutText(output, keys[i], name.c_str());
    }
  }

  auto defaultSymbol = Object<ICIMSymbolReference>(copy.get(), &ICIMUniqueValueRenderer::get_DefaultSymbol);
  const bool useDefault = Flag(copy.get(), &ICIMUniqueValueRenderer::get_UseDefaultSymbol);
  // The flag governs both symbol and label: a default symbol that is present but not in use is
  // left out, and so is its label.
  if (useDefault && defaultSymbol) {
    ComPtr<IJSONObject> symbolJSON;
    output->CreateMemberObject(BString(L"defaultSymbol"), symbolJSON.GetAddressOf());
    if (symbolJSON &&
        QueryJSONSymbol(geometryType, defaultSymbol.get(), symbolJSON.get(), cimSymbols, false, scene, false,
                        extrudePolygons) == S_FALSE)
      LogRendererSymbolDowngrade(logger, 5);
  }
  BString defaultLabel = Text(copy.get(), &ICIMUniqueValueRenderer::get_DefaultLabel);
  if (useDefault) PutText(output, L"defaultLabel", defaultLabel.c_str());
  // With a style reference the output ends here, without value entries, delimiter or authoring
  // info.
  if (hasStyle) return S_OK;

  // The labels written below are the copy's, after the relationship renderer's own update.
  RendererUtil::BivariateChoroplethHelper::UpdateLabelsForPEMO(copy.get());
  ComPtr<IJSONArray> infos;
  output->CreateMemberArray(BString(L"uniqueValueInfos"), infos.GetAddressOf());
  auto groups = Object<IArrayOfCIMUniqueValueGroup>(copy.get(), &ICIMUniqueValueRenderer::get_Groups);
  // Without groups the output keeps an empty "uniqueValueInfos" array, and neither a delimiter nor
  // authoring info follows.
  if (!groups || !infos) return S_OK;

  // The comma is set beforehand because ChooseFieldDelimiter leaves the string alone when it finds
  // no free candidate.
  BString delimiter(L",");
  ChooseFieldDelimiter(groups.get(), std::addressof(delimiter));
  PutText(output, L"fieldDelimiter", delimiter.c_str());

  auto base = copy.As<ICIMRenderer>();
  auto authoring = Object<ICIMRendererAuthoringInfo>(base.get(), &ICIMRenderer::get_AuthoringInfo);
  const bool relationship = static_cast<bool>(Kesh::As<ICIMRelationshipRendererAuthoringInfo>(authoring.get()));

  // Counts classes, not entries, and is later handed to the colour ramp writer. A class with three
  // values adds one here but three entries to the array.
  LONG classCount = 0;
  ForEachClass(groups.get(), [&](ICIMUniqueValueClass* item) {
    ++classCount;
    auto symbol = Object<ICIMSymbolReference>(item, &ICIMUniqueValueClass::get_Symbol);
    BString label = Text(item, &ICIMUniqueValueClass::get_Label);
    ComPtr<IJSONObject> entry;
    // This entry serves the class's first value. A class without values still gets it, with its
    // symbol but no value, label or description.
    if (FAILED(infos->CreateObject(entry.GetAddressOf())) || !entry) return;
    ComPtr<IJSONObject> symbolJSON;
    entry->CreateMemberObject(BString(L"symbol"), symbolJSON.GetAddressOf());
    HRESULT hr = symbolJSON ? QueryJSONSymbol(geometryType, symbol.get(), symbolJSON.get(), cimSymbols, false, scene,
                                              relationship, extrudePolygons)
                            : E_FAIL;
    // Alternate symbols are added to the class's first entry only; entries for its further values
    // carry just the main symbol.
    auto alternates = Object<IArrayOfCIMSymbolReference>(item, &ICIMUniqueValueClass::get_AlternateSymbols);
    if (ComPtr<IJSONArray> alternateJSON =
            QueryJSONAlternateSymbols(alternates.get(), geometryType, cimSymbols, scene, extrudePolygons))
      entry->AddArray(BString(L"alternateSymbols"), alternateJSON.get());
    if (hr == S_FALSE) LogRendererSymbolDowngrade(logger, 5);
    BString description = Text(item, &ICIMUniqueValueClass::get_Description);

    ForEachValue(item, [&](LONG k, ICIMUniqueValue* value) {
      ComPtr<IJSONObject> target = entry;
      // The first value fills the entry made above. Each further value gets a new entry, with the
      // class symbol written again into an object of its own.
      if (k > 0) {
        target.Reset();
        if (FAILED(infos->CreateObject(target.GetAddressOf())) || !target) return;
        ComPtr<IJSONObject> further = CreateJSONObject();
        if (further) {
          if (QueryJSONSymbol(geometryType, symbol.get(), further.get(), cimSymbols, false, scene, hasColorVariable,
                              extrudePolygons) == S_FALSE)
            LogRendererSymbolDowngrade(logger, 5);
          target->AddObject(BString(L"symbol"), further.get());
        }
      }
      std::wstring joined;
      // A null value still produces an entry, whose "value" is an empty string.
      if (value) {
        std::vector<std::wstring> parts = Texts(value, &ICIMUniqueValue::get_FieldValues);
        // Joins the parts of a multi-field value: "A" and "1" with the delimiter "," give "A,1". A
        // delimiter found by ChooseFieldDelimiter occurs in none of the parts, so a reader can
        // split the text again.
        for (size_t i = 0; i < parts.size(); ++i) {
          if (i > 0) joined += delimiter.str();
          joined += parts[i];
        }
      }
      PutText(target.get(), L"value", joined.c_str());
      // Label and description belong to the class and are repeated on each of its values; empty
      // ones are left out.
      if (!label.IsEmpty()) PutText(target.get(), L"label", label.c_str());
      if (!description.IsEmpty()) PutText(target.get(), L"description", description.c_str());
    });
  });

  // An "authoringInfo" object already in the output is used again. A new one is created only once
  // a ramp has been written, so a renderer without a ramp gets no empty object from this step.
  ComPtr<IJSONObject> authoringJSON = FindObject(output, L"authoringInfo");
  auto ramp = Object<ICIMColorRamp>(copy.get(), &ICIMUniqueValueRenderer::get_ColorRamp);
  ComPtr<IJSONObject> rampJSON;
  if (ramp && SUCCEEDED(QueryJSONColorRamp(ramp.get(), classCount, rampJSON.GetAddressOf())) && rampJSON) {
    if (!authoringJSON) output->CreateMemberObject(BString(L"authoringInfo"), authoringJSON.GetAddressOf());
    if (authoringJSON) authoringJSON->AddObject(BString(L"colorRamp"), rampJSON.get());
  }
  QueryJSONRelationshipAuthoringInfo(copy.get(), output);
  return S_OK;
}

}  // namespace ovra
