// File geodatabases: GeoPackage files opened, or made when missing, at a path.
#include "Tabulon/FileGeodatabaseFactory.h"

#include <clocale>
#include <filesystem>
#include <system_error>

#include <Formix/ErrorReport.h>
#include <Qzbase/BString.h>
#include <ole/comptr.h>
#include <Qzbase/QzObject.h>

#include "GdalData.h"
#include <Qzbase/GdalDrivers.h>

namespace tabulon {
namespace {

namespace fs = std::filesystem;

HRESULT Fail(HRESULT hr, const std::wstring& m) { return formix::ReportError(hr, IID_IWorkspaceFactory, m, L"Tabulon"); }

// Looks at the path itself without following a link, so a link whose target is gone still counts
// as existing and CreateAt will not reuse its name.
bool Exists(const fs::path& path) {
  std::error_code error;
  return fs::exists(fs::symlink_status(path, error));
}

// A GeoPackage that holds no table yet, opened for update (keeping the numeric locale, which
// the SQLite driver's spatial extension changes).
HRESULT OpenEmptyGeoPackage(const std::string& path, std::shared_ptr<GdalSource>* out) {
  GDALDriver* gpkg = GetGDALDriverManager()->GetDriverByName("GPKG");
  // The null-ended list limits GDALOpenEx to the GeoPackage driver, so a file of another format is
  // not opened by its own driver.
  const char* drivers[] = {gpkg ? gpkg->GetDescription() : nullptr, nullptr};
  if (!drivers[0]) return Fail(E_FAIL, L"GeoPackages cannot be opened here.");
  const char* current = std::setlocale(LC_NUMERIC, nullptr);
  // Copied because a later setlocale call may overwrite the text it returned.
  const std::string saved = current ? current : "C";
  // Keeps GDAL's error output quiet while trying. The handlers form a stack, so no return may come
  // between this push and its pop.
  CPLPushErrorHandler(CPLQuietErrorHandler);
  std::unique_ptr<GDALDataset> ds(GDALDataset::FromHandle(
      GDALOpenEx(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, drivers, nullptr, nullptr)));
  CPLPopErrorHandler();
  const char* after = std::setlocale(LC_NUMERIC, nullptr);
  if (!after || saved != after) std::setlocale(LC_NUMERIC, saved.c_str());
  // OpenAt gets here only after the normal open failed. Refusing a file that has layers keeps that
  // failure from being hidden by opening real data for update.
  if (!ds || ds->GetLayerCount() != 0)
    return Fail(E_INVALIDARG, L"The file geodatabase \"" + ole::FromUtf8(path) + L"\" cannot be opened.");
  auto source = std::make_shared<GdalSource>();
  source->path = path;
  source->dataset = std::move(ds);
  source->update = true;
  *out = std::move(source);
  return S_OK;
}

HRESULT OpenAt(const fs::path& given, IWorkspace** workspace) {
  if (!workspace) return E_POINTER;
  *workspace = nullptr;
  fs::path path = given;
  if (path.empty()) return Fail(E_INVALIDARG, L"No file geodatabase path is given.");
  // The path as given wins when it exists; otherwise "data/parks" is looked for as
  // "data/parks.gpkg".
  if (!Exists(path) && path.extension() != ".gpkg") {
    fs::path beside = path;
    beside.replace_extension(".gpkg");
    if (Exists(beside)) path = beside;
  }
  std::error_code error;
  // This check follows links, so a folder or a link without a target stops here with a clear
  // message before GDAL sees it.
  if (!fs::is_regular_file(path, error))
    return Fail(E_INVALIDARG, L"There is no file geodatabase at \"" + ole::FromUtf8(given.string()) + L"\".");
  std::shared_ptr<GdalSource> source;
  HRESULT hr = OpenGeoPackageSource(path.string(), &source);
  // GDAL opens a GeoPackage without tables for update only, as a new one is.
  if (FAILED(hr)) hr = OpenEmptyGeoPackage(path.string(), &source);
  if (FAILED(hr)) return hr;
  // The first open may have left an error message although the second succeeded; cleared so that
  // the caller does not find it after a success.
  SetErrorInfo(0, nullptr);
  return CreateGeoPackageWorkspace(std::move(source), workspace);
}

HRESULT CreateAt(const fs::path& folder, const std::wstring& name, std::wstring* made) {
  made->clear();
  // The name must be a single path component, so that the file lands directly in `folder`.
  if (name.empty() || name.find(L'/') != std::wstring::npos || name == L"." || name == L"..")
    return Fail(E_INVALIDARG, L"\"" + name + L"\" is not a file geodatabase name.");
  fs::path file = folder / name;
  // "parks" becomes "parks.gpkg", while a name with an extension keeps it.
  if (!file.has_extension()) file += ".gpkg";
  if (Exists(file)) return Fail(E_INVALIDARG, L"\"" + ole::FromUtf8(file.string()) + L"\" already exists.");
  std::error_code error;
  // A bare file name has an empty parent path, which stands for the current folder.
  if (!fs::is_directory(folder.empty() ? fs::path(".") : folder, error))
    return Fail(E_INVALIDARG, L"The folder \"" + ole::FromUtf8(folder.string()) + L"\" does not exist.");
  // Registered here as well as in the factory's constructor, because OpenOrCreateFileGeodatabase
  // calls this without making a factory.
  QzRegisterGdalDrivers();
  GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GPKG");
  // Forgets earlier errors, so that the reason read after a failed Create belongs to that call.
  CPLErrorReset();
  std::unique_ptr<GDALDataset> ds(driver ? driver->Create(file.string().c_str(), 0, 0, 0, GDT_Unknown, nullptr) : nullptr);
  if (!ds) {
    const std::string why = CPLGetLastErrorMsg();
    return Fail(E_FAIL, L"The file geodatabase \"" + ole::FromUtf8(file.string()) + L"\" cannot be created" +
                            (why.empty() ? std::wstring() : L": " + ole::FromUtf8(why)) + L".");
  }
  // Closing the dataset finishes writing the file and lets go of it, so it can be opened by its
  // path afterwards.
  ds.reset();
  *made = ole::FromUtf8(file.string());
  return S_OK;
}

class FileGDBWorkspaceFactory final : public QzObject<IWorkspaceFactory> {
 public:
  FileGDBWorkspaceFactory() { QzRegisterGdalDrivers(); }

  HRESULT OpenFromFile(BSTR path, IWorkspace** workspace) override {
    return OpenAt(fs::path(BString(path).ToUtf8()), workspace);
  }
  HRESULT Create(BSTR parent, BSTR name, BSTR* path) override {
    if (!path) return E_POINTER;
    *path = nullptr;
    std::wstring made;
    HRESULT hr = CreateAt(fs::path(BString(parent).ToUtf8()), BString(name).str(), &made);
    if (FAILED(hr)) return hr;
    *path = BString(made.c_str()).Detach();
    return *path ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT IsWorkspace(BSTR path, VARIANT_BOOL* is) override {
    if (!is) return E_POINTER;
    // The test is a full open, released again on return. A path that fails is an answer, not an
    // error, so the result is S_OK and the message left by the attempt is cleared.
    ComPtr<IWorkspace> ws;
    *is = SUCCEEDED(OpenFromFile(path, &ws)) ? VARIANT_TRUE : VARIANT_FALSE;
    SetErrorInfo(0, nullptr);
    return S_OK;
  }
};

const QzClassRegistrar kFileGDB(CLSID_FileGDBWorkspaceFactory, L"FileGDBWorkspaceFactory",
                                &QzCreateObjectOf<FileGDBWorkspaceFactory>);

}  // namespace

HRESULT OpenOrCreateFileGeodatabase(const wchar_t* path, IWorkspace** workspace) {
  if (!path || !workspace) return E_POINTER;
  *workspace = nullptr;
  const fs::path file(ole::ToUtf8(path));
  if (!Exists(file)) {
    std::wstring made;
    HRESULT hr = CreateAt(file.parent_path(), ole::FromUtf8(file.filename().string()), &made);
    if (FAILED(hr)) return hr;
  }
  return OpenAt(file, workspace);
}

}  // namespace tabulon
