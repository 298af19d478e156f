#include "Mervel/PopupMValueFields.h"

#include <set>

#include <Qzbase/BString.h>
#include <Qzbase/String.h>
#include <Tabulon/GdbTypes.h>
#include <ole/comptr.h>

namespace Kesh::PopupUtils {
namespace {

std::wstring Lower(const std::wstring& text) { return String(text).ToLower().str(); }

}  // namespace

std::vector<std::pair<std::wstring, std::wstring>> CreateUniqueMValueFieldNames(IArrayOfCIMFieldDescription* descriptions) {
  std::vector<std::pair<std::wstring, std::wstring>> names;
  LONG count = 0;
  if (!descriptions || FAILED(descriptions->get_Count(&count))) return names;
  std::vector<ComPtr<ICIMFieldDescription>> items;
  std::set<std::wstring> taken;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMFieldDescription> item;
    BString name;
    if (FAILED(descriptions->get_Item(i, item.GetAddressOf())) || !item || FAILED(item->get_FieldName(name.Out())))
      continue;
    taken.insert(Lower(name.str()));
    items.push_back(item);
  }
  for (const auto& item : items) {
    LONG type = -1;
    VARIANT_BOOL hasM = VARIANT_FALSE;
    BString name;
    if (item->get_FieldType(&type) != S_OK || type != tabulon::kFieldGeometry || item->get_HasM(&hasM) != S_OK ||
        hasM != VARIANT_TRUE || FAILED(item->get_FieldName(name.Out())) || name.IsEmpty())
      continue;
    const std::wstring base = name.str() + L"_M";
    std::wstring unique = base;
    for (int n = 1; taken.count(Lower(unique)); ++n) unique = base + L"_" + std::to_wstring(n);
    taken.insert(Lower(unique));
    names.emplace_back(name.str(), unique);
  }
  return names;
}

}  // namespace Kesh::PopupUtils
