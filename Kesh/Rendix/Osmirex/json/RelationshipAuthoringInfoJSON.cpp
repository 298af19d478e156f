// The two classified variables of a relationship (bivariate) unique value renderer.
#include "frame/TypedCreators.h"
#include "json/JSONSerializerRendix.h"
#include "json/RendererJSONSupport.h"

namespace ovra {

using namespace renderjson;

namespace {

// Writes the authoring info of a bivariate renderer: two fields with their class breaks, then the
// classification method, focus and class count. QueryJSONRelationshipAuthoringInfo builds both
// field objects completely before it touches the output, so a variable that fails leaves the
// output as it was. Only then does it ask for the output's authoringInfo object and fill it. Focus
// codes 1 to 4 become a two-letter text; for other codes the focus key is left out.
const wchar_t* FocusText(LONG focus) {
  switch (focus) {
    case 1: return L"HH";
    case 2: return L"LL";
    case 3: return L"HL";
    case 4: return L"LH";
    default: return nullptr;
  }
}

}  // namespace

HRESULT JSONSerializerRendix::QueryJSONRelationshipAuthoringInfo(ICIMUniqueValueRenderer* renderer,
                                                                 IJSONObject* output) const {
  if (!renderer || !output) return E_FAIL;
  auto base = Kesh::As<ICIMRenderer>(renderer);
  auto authoring = Object<ICIMRendererAuthoringInfo>(base.get(), &ICIMRenderer::get_AuthoringInfo);
  auto relationship = Kesh::As<ICIMRelationshipRendererAuthoringInfo>(authoring.get());
  // A unique value renderer with another kind of authoring info, or none, ends here with nothing
  // written.
  if (!relationship) return E_FAIL;
  auto variables = Object<IArrayOfCIMRelationshipVariable>(relationship.get(),
                                                           &ICIMRelationshipRendererAuthoringInfo::get_Variables);
  LONG count = 0;
  // The count must be exactly two, since the result has one slot each for field1 and field2.
  if (!variables || variables->get_Count(&count) != S_OK || count != 2) return E_FAIL;

  LONG method = 0;
  ComPtr<IJSONObject> built[2];
  for (LONG i = 0; i < 2; ++i) {
    ComPtr<ICIMRelationshipVariable> variable;
    variables->get_Item(i, variable.GetAddressOf());
    if (!variable) return E_FAIL;
    // Each pass overwrites this, so the method written at the end is the second variable's.
    method = Long(variable.get(), &ICIMRelationshipVariable::get_ClassificationMethod);
    BString field = Text(variable.get(), &ICIMRelationshipVariable::get_Field);
    BString label = Text(variable.get(), &ICIMRelationshipVariable::get_Label);
    const double minimum = Number(variable.get(), &ICIMRelationshipVariable::get_MinValue);
    std::vector<double> breaks = Doubles(variable.get(), &ICIMRelationshipVariable::get_BreakValues);
    if (field.IsEmpty() || breaks.empty()) return E_FAIL;
    ComPtr<IJSONObject> object = CreateJSONObject();
    if (!object) return E_FAIL;
    PutText(object.get(), L"field", field.c_str());
    PutText(object.get(), L"label", label.c_str());
    ComPtr<IJSONArray> infos;
    if (FAILED(object->CreateMemberArray(BString(L"classBreakInfos"), infos.GetAddressOf())) || !infos) return E_FAIL;
    for (size_t b = 0; b < breaks.size(); ++b) {
      ComPtr<IJSONObject> info;
      if (FAILED(infos->CreateObject(info.GetAddressOf())) || !info) return E_FAIL;
      // Break values are upper bounds, and each class starts where the one before it ended. A
      // minimum of 0 with breaks 10 and 25 gives the classes 0 to 10 and 10 to 25.
      PutNumber(info.get(), L"minValue", b == 0 ? minimum : breaks[b - 1]);
      PutNumber(info.get(), L"maxValue", breaks[b]);
    }
    auto normalization = Kesh::As<ICIMNormalizationInfo>(variable.get());
    // The normalization field is written for type 0 only, and then only if it has a name.
    if (normalization && Long(normalization.get(), &ICIMNormalizationInfo::get_NormalizationType) == 0) {
      BString normalizationField = Text(normalization.get(), &ICIMNormalizationInfo::get_NormalizationField);
      if (!normalizationField.IsEmpty()) PutText(object.get(), L"normalizationField", normalizationField.c_str());
    }
    built[i] = object;
  }

  ComPtr<IJSONObject> authoringJSON = MemberObject(output, L"authoringInfo");
  if (!authoringJSON) return E_FAIL;
  authoringJSON->AddObject(BString(L"field1"), built[0].get());
  authoringJSON->AddObject(BString(L"field2"), built[1].get());
  PutText(authoringJSON.get(), L"classificationMethod", ClassificationText(method));
  PutText(authoringJSON.get(), L"type", L"relationship");
  const LONG focus = Long(relationship.get(), &ICIMRelationshipRendererAuthoringInfo::get_Focus);
  if (const wchar_t* text = FocusText(focus)) PutText(authoringJSON.get(), L"focus", text);
  const LONG classCode = Long(relationship.get(), &ICIMRelationshipRendererAuthoringInfo::get_ClassCountCode);
  // Code 1 gives 3 classes, code 2 gives 4, and any other code, 0 included, gives 2.
  PutLong(authoringJSON.get(), L"numClasses", classCode == 1 ? 3 : classCode == 2 ? 4 : 2);
  // The object may already have been in the output, so a color ramp it holds is taken out here.
  authoringJSON->RemoveProperty(BString(L"colorRamp"));
  return S_OK;
}

}  // namespace ovra
