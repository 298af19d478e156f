/*
 * Saves the static sections of a voxel layer as gzip files, one for each data name, in a working
 * folder. Write asks the layer for its sections, fetches the bytes of each from the repository
 * through StoredData, derives a file name and compresses the bytes into that file. Init has to
 * come first, because Write does nothing without an output folder. The working folder and the
 * record of written files last across calls, so the sections of several layers gather in one place
 * and are checked against each other.
 */
#include "webresources/WebVoxelStaticSectionResource.h"

#include <system_error>
#include <vector>

#include <Modelra/CIM.h>
#include <Modelra/VoxelLayerUtil.h>
#include <Qzbase/BString.h>
#include <Qzbase/GzipBytes.h>
#include <Qzbase/Streams.h>

#include "frame/TypedCreators.h"

namespace fs = std::filesystem;

namespace ovra {

namespace {

constexpr int kSectionGzipLevel = 7;

std::wstring Text(BSTR text) { return text ? std::wstring(text, SysStringLen(text)) : std::wstring(); }

// The repository's stored data of a name (the bytes of its binary reference) as a memory blob
// stream. A reference without data hands back null.
HRESULT StoredData(ICIMRepository* repository, const std::wstring& name, IUnknown** data) {
  *data = nullptr;
  if (!repository) return E_FAIL;
  ComPtr<ICIMBinaryReference> reference;
  HRESULT hr = repository->GetBinaryReference(name.c_str(), &reference);
  if (FAILED(hr)) return hr;
  if (!reference) return E_FAIL;
  SAFEARRAY* bytes = nullptr;
  // No data is not an error at this point: the result is S_OK with a null stream, and the caller
  // has to check for it.
  if (FAILED(reference->get_Data(&bytes)) || !bytes) return S_OK;
  LONG lower = 0, upper = -1;
  void* raw = nullptr;
  ComPtr<IMemoryBlobStream> blob = CreateMemoryBlobStream();
  hr = E_FAIL;
  if (blob && SafeArrayGetDim(bytes) == 1 && SafeArrayGetElemsize(bytes) == 1 &&
      SUCCEEDED(SafeArrayGetLBound(bytes, 1, &lower)) && SUCCEEDED(SafeArrayGetUBound(bytes, 1, &upper)) &&
      SUCCEEDED(SafeArrayAccessData(bytes, &raw))) {
    // Both bounds are inclusive: 0 and 9 give 10 bytes. An empty array has its upper bound one
    // below the lower and gives 0.
    const ULONG count = upper >= lower ? static_cast<ULONG>(upper - lower + 1) : 0;
    hr = blob->ImportMemory(static_cast<const BYTE*>(raw), count);
    // raw is valid only until this call, so the import comes before it. A SAFEARRAY that is still
    // locked cannot be destroyed, so the destroy comes after.
    SafeArrayUnaccessData(bytes);
  }
  SafeArrayDestroy(bytes);
  if (FAILED(hr)) return hr;
  *data = blob.Detach();
  return S_OK;
}

}  // namespace

HRESULT WebVoxelStaticSectionResource::Fail(HRESULT hr, const std::wstring& message) const {
  return RaiseErrorInfo(this, hr, 0, message.c_str(), IID_IWebVoxelStaticSectionResource);
}

std::wstring WebVoxelStaticSectionResource::SectionFileName(const std::wstring& dataName) {
  // Both kinds of slash end a folder part, so layers/a.dat gives a.bin.gz. Names that end in a
  // slash, "." or ".." give empty text, which Write reports as an error.
  const size_t slash = dataName.find_last_of(L"/\\");
  const std::wstring part = slash == std::wstring::npos ? dataName : dataName.substr(slash + 1);
  if (part.empty() || part == L"." || part == L"..") return {};
  fs::path name(part);
  name.replace_extension("bin.gz");
  return name.wstring();
}

HRESULT WebVoxelStaticSectionResource::Init(ICIMRepository* repository, BSTR outputFolder, BSTR urlPrefix,
                                            LONG sizeLimitMB) {
  // Item-relative references, compression and archives are fixed to on; the caller chooses only
  // the folder, the prefix and the size limit.
  if (!InitFolder(repository, Text(outputFolder), Text(urlPrefix), true, true, true, sizeLimitMB)) return S_FALSE;
  outputFolder_ = (fs::path(outputFolder_) / "sections").wstring();
  std::error_code ec;
  return fs::create_directories(outputFolder_, ec) && !ec ? S_OK : S_FALSE;
}

HRESULT WebVoxelStaticSectionResource::get_ResourceCount(ULONG* count) {
  if (!count) return E_POINTER;
  *count = resourceCount_;
  return S_OK;
}

HRESULT WebVoxelStaticSectionResource::Write(ICIMVoxelLayerDefinition* layer) {
  if (outputFolder_.empty()) return S_FALSE;
  ComPtr<IArrayOfCIMVoxelStaticSection> sections;
  LONG count = 0;
  if (FAILED(VoxelLayerUtil::GetStaticSections(layer, &sections)) || !sections ||
      FAILED(sections->get_Count(&count)) || count <= 0)
    return S_FALSE;
  // Done on the first write only; later layers add their files to the same folder.
  if (workingFolder_.empty()) {
    if (!ResetTempFolder()) return S_FALSE;
    resourceRoot_ = (fs::path(workingFolder_) / "sections").wstring();
    std::error_code ec;
    if (!fs::create_directories(fs::path(resourceRoot_) / "sections", ec) || ec) return S_FALSE;
  }
  sectionsFolder_ = (fs::path(resourceRoot_) / "sections").wstring();
  // The first section that fails ends the call. Files written before it stay in the folder and
  // stay counted.
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMVoxelStaticSection> section;
    if (FAILED(sections->get_Item(i, &section)) || !section) return E_FAIL;
    BString dataName;
    section->get_DataName(dataName.Out());
    const std::wstring name = Text(dataName.get());
    ComPtr<IUnknown> data;
    HRESULT hr = StoredData(repository_, name, &data);
    if (FAILED(hr)) return hr;
    // A name without a file name part would write outside the folder; one whose file another
    // section already wrote would silently replace that section.
    const std::wstring fileName = SectionFileName(name);
    if (fileName.empty()) return Fail(E_FAIL, L"The static section data name gives no file name: " + name);
    const auto written = writtenFiles_.find(fileName);
    // Only a different data name is a clash: after a/x.dat, the name b/x.dat is refused because
    // both give x.bin.gz, while a/x.dat may come again.
    if (written != writtenFiles_.end() && written->second != name)
      return Fail(E_FAIL, L"The static sections " + written->second + L" and " + name + L" would share the file " +
                              fileName);
    ComPtr<IMemoryBlobStream> stream = data.As<IMemoryBlobStream>();
    BYTE* bytes = nullptr;
    ULONG size = 0;
    if (!stream || FAILED(stream->ExportMemory(&bytes, &size)))
      return Fail(E_FAIL, L"The static section data is not a byte stream: " + name);
    std::vector<std::uint8_t> compressed;
    if (!Lumisk::utl::compress_gzip(bytes, size, kSectionGzipLevel, compressed)) return E_FAIL;
    const std::wstring path = (fs::path(sectionsFolder_) / fileName).wstring();
    if (!Lumisk::utl::write_file(path, compressed)) return Fail(E_FAIL, L"The static section cannot be written: " + path);
    // Recorded only after the write succeeded, so a failed write does not reserve the file name.
    writtenFiles_.emplace(fileName, name);
    ++resourceCount_;
  }
  return S_OK;
}

}  // namespace ovra
