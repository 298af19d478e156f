/*
 * Opens the point feature class described by an XY event connection. It reads the connection's
 * table, field names and spatial reference, resolves the table's workspace against a folder, and
 * passes the resulting file path on to the Tabulon opener. Failures go through one helper that
 * gives the message both to the caller's string and to the thread's COM error object.
 */
#include "XYEventLayers.h"

#include <Formix/ClassIds.h>
#include <Formix/JSONConverterGeometry.h>
#include <Mervel/CIMValues.h>
#include <ole/errorinfo.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Tabulon/XYEventSource.h>

namespace servimo {

std::wstring WorkspacePathOf(const wchar_t* connection, const std::filesystem::path& folder);

namespace {

std::wstring Text(const BString& text) { return text ? std::wstring(text.c_str()) : std::wstring(); }

HRESULT Fail(HRESULT hr, const std::wstring& message, std::wstring* error) {
  if (error) *error = message;
  return ole::PostErrorInfo(GUID_NULL, L"Servimo", message.c_str(), hr);
}

}  // namespace

HRESULT OpenXYEventFeatureClass(ICIMDataConnection* connection, const std::filesystem::path& folder,
                                IFeatureClass** featureClass, std::wstring* error) {
  if (!featureClass) return E_POINTER;
  *featureClass = nullptr;
  auto xy = Kesh::As<ICIMXYEventDataConnection>(connection);
  // S_FALSE rather than an error lets a caller go on to try other kinds of connection.
  if (!xy) return S_FALSE;
  ComPtr<ICIMDataConnection> table;
  BString xField, yField, srJSON, connectionString, dataset;
  xy->get_XYEventTableDataConnection(&table);
  xy->get_XFieldName(xField.Out());
  xy->get_YFieldName(yField.Out());
  xy->get_SpatialReference(srJSON.Out());
  if (!table) return Fail(E_INVALIDARG, L"The XY event connection names no table.", error);
  table->get_WorkspaceConnectionString(connectionString.Out());
  table->get_Dataset(dataset.Out());
  const std::wstring workspace = WorkspacePathOf(Text(connectionString).c_str(), folder);
  if (workspace.empty() || Text(dataset).empty())
    return Fail(E_INVALIDARG, L"The XY event connection names no file.", error);
  ComPtr<ISpatialReference> sr;
  // The spatial reference is optional: with an empty text `sr` stays null and is passed on as
  // such. A text that is present but unreadable is refused.
  if (!Text(srJSON).empty()) {
    ComPtr<IJSONConverterGeometry> reader;
    if (FAILED(QzCreateInstance(formix::CLSID_GeometryJSONConverter, nullptr, CLSCTX_ALL, IID_IJSONConverterGeometry,
                                reader.OutVoid())) ||
        !reader || FAILED(reader->ReadSpatialReferenceText(srJSON.get(), &sr)))
      return Fail(E_INVALIDARG, L"The spatial reference of the XY event connection cannot be read.", error);
  }
  // The dataset name is joined to the workspace folder, so it has to carry the file's name as it
  // is on disk.
  const std::wstring file = (std::filesystem::path(workspace) / std::filesystem::path(Text(dataset))).wstring();
  const HRESULT hr = tabulon::OpenXYEventFeatureClass(file.c_str(), Text(xField).c_str(), Text(yField).c_str(), sr.get(),
                                                      featureClass);
  if (FAILED(hr)) {
    std::wstring why = L"The CSV file " + file + L" could not be opened.";
    ComPtr<IErrorInfo> info;
    // GetErrorInfo takes the error object off the thread, so the opener's description is read
    // here, before Fail posts a new one. The generic text remains when there is no description.
    if (GetErrorInfo(0, info.GetAddressOf()) == S_OK && info) {
      BString description;
      info->GetDescription(description.Out());
      if (description) why = description.c_str();
    }
    return Fail(hr, why, error);
  }
  return S_OK;
}

}  // namespace servimo
