#include "Mervel/SLDUtil.h"

#include <vector>

#include <Qzbase/BString.h>

#include "Mervel/CIMValues.h"

namespace SLDUtil {
namespace {

bool IsNameStart(char32_t c) {
  return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') || c == U'_' || (c >= 0xC0 && c <= 0xD6) ||
         (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D) ||
         (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
         (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
         (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

bool IsNamePart(char32_t c) {
  return IsNameStart(c) || c == U'-' || c == U'.' || (c >= U'0' && c <= U'9') || c == 0xB7 ||
         (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

std::vector<std::wstring> RendererFields(ICIMRenderer* renderer) {
  std::vector<std::wstring> fields;
  if (auto unique = Kesh::As<ICIMUniqueValueRenderer>(renderer)) {
    SAFEARRAY* names = nullptr;
    if (unique->get_Fields(&names) == S_OK && names) {
      LONG lower = 0, upper = -1;
      SafeArrayGetLBound(names, 1, &lower);
      SafeArrayGetUBound(names, 1, &upper);
      for (LONG i = lower; i <= upper; ++i) {
        BSTR name = nullptr;
        if (SUCCEEDED(SafeArrayGetElement(names, &i, &name))) {
          fields.emplace_back(name ? name : L"", name ? SysStringLen(name) : 0);
          SysFreeString(name);
        }
      }
      SafeArrayDestroy(names);
    }
  }
  BString field;
  if (auto breaks = Kesh::As<ICIMClassBreaksRenderer>(renderer)) {
    if (breaks->get_Field(field.Out()) == S_OK) fields.push_back(field.str());
  } else if (auto proportional = Kesh::As<ICIMProportionalRenderer>(renderer)) {
    if (proportional->get_Field(field.Out()) == S_OK) fields.push_back(field.str());
  }
  return fields;
}

}  // namespace

bool IsSldIdentifier(const std::wstring& name) {
  if (name.empty()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const char32_t c = static_cast<char32_t>(name[i]);
    if (i == 0 ? !IsNameStart(c) : !IsNamePart(c)) return false;
  }
  return true;
}

bool CheckInvalidSldIdentifiersFeatureLayer(ICIMGeoFeatureLayerDefinition* layer) {
  ComPtr<ICIMRenderer> renderer;
  if (!layer || layer->get_Renderer(&renderer) != S_OK || !renderer) return false;
  for (const std::wstring& field : RendererFields(renderer.get()))
    if (!IsSldIdentifier(field)) return true;
  return false;
}

}  // namespace SLDUtil
