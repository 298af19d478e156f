#include "Mervel/DatasetName.h"

#include <cwctype>

#include <Mervel/DataConnectionData.h>
#include <Qzbase/BString.h>

namespace Kesh {

namespace {

bool ContainsNoCase(const std::wstring& text, const std::wstring& part) {
  if (part.size() > text.size()) return false;
  for (size_t at = 0; at + part.size() <= text.size(); ++at) {
    size_t i = 0;
    while (i < part.size() && std::towlower(text[at + i]) == std::towlower(part[i])) ++i;
    if (i == part.size()) return true;
  }
  return false;
}

}  // namespace

std::optional<DatasetName> GetDatasetNameFromDataConnection(ICIMDataConnection* connection) {
  if (!connection) return std::nullopt;
  BString dataset;
  if (FAILED(connection->get_Dataset(&dataset)) || dataset.IsEmpty()) return std::nullopt;
  DatasetName name;
  name.name = dataset.str();
  BString connectionString;
  if (SUCCEEDED(connection->get_WorkspaceConnectionString(&connectionString)) &&
      ContainsNoCase(connectionString.str(), L"DATABASE=")) {
    std::wstring path = WorkspacePathOfConnection(connectionString.c_str(), nullptr);
    if (!path.empty()) name.workspacePath = path;
  }
  LONG factory = 0;
  name.tileCapable = SUCCEEDED(connection->get_WorkspaceFactory(&factory)) && factory == ovraCIMWorkspaceFactoryRaster;
  return name;
}

bool IsFunctionRaster(const wchar_t* datasetName) {
  std::wstring name = datasetName ? datasetName : L"";
  static constexpr wchar_t kExtension[] = L".afr";
  const size_t length = std::size(kExtension) - 1;
  if (name.size() <= length) return false;
  for (size_t i = 0; i < length; ++i)
    if (static_cast<wchar_t>(std::towlower(name[name.size() - length + i])) != kExtension[i]) return false;
  return true;
}

}  // namespace Kesh
