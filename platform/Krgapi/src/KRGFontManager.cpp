// The font manager class: each registration holds the families of one font file's faces,
// read by FreeType and named by fontconfig, the library that finds fonts for drawing.
#include "Krgapi/KRGFontManager.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <fontconfig/fontconfig.h>
#include <fontconfig/fcfreetype.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include <Modelra/ProjectDocument.h>
#include <Qzbase/QzObject.h>
#include <Qzbase/String.h>

namespace KRG {
namespace {

// Families of every face of the font file in `data`; empty when it holds no face.
std::vector<std::wstring> FaceFamilies(const BYTE* data, ULONG size, long* faceCount) {
  // FreeType reads straight from `data` instead of copying it, so the buffer must stay valid until
  // the last face is closed; each face opened here is closed before the return.
  std::vector<std::wstring> families;
  *faceCount = 0;
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return families;
  FT_Face probe = nullptr;
  // Index -1 opens no particular face but fills in num_faces: a collection of three gives 3, and
  // the loop then opens 0, 1 and 2.
  if (FT_New_Memory_Face(library, data, static_cast<FT_Long>(size), -1, &probe) == 0) {
    const FT_Long faces = probe->num_faces;
    FT_Done_Face(probe);
    for (FT_Long index = 0; index < faces; ++index) {
      FT_Face face = nullptr;
      if (FT_New_Memory_Face(library, data, static_cast<FT_Long>(size), index, &face) != 0) continue;
      FcPattern* pattern = FcFreeTypeQueryFace(face, reinterpret_cast<const FcChar8*>(""), static_cast<unsigned>(index),
                                               nullptr);
      FT_Done_Face(face);
      if (!pattern) continue;
      // Counted before the family is looked up, so a face without a family name still makes the
      // file acceptable to RegisterFont, with faceCount at 1 and no families.
      ++*faceCount;
      FcChar8* family = nullptr;
      // A face may carry its family under several names; the first is the one drawing uses.
      if (FcPatternGetString(pattern, FC_FAMILY, 0, &family) == FcResultMatch && family) {
        // The family string belongs to the pattern, so it is copied before FcPatternDestroy frees
        // it. Regular and bold faces of one family add its name once.
        std::wstring name = String::FromUtf8(reinterpret_cast<const char*>(family)).str();
        if (std::find(families.begin(), families.end(), name) == families.end()) families.push_back(name);
      }
      FcPatternDestroy(pattern);
    }
  }
  FT_Done_FreeType(library);
  return families;
}

// The token for one registered file; its families are fixed at construction.
class FontRegistration : public QzObject<IUnknown> {
 public:
  explicit FontRegistration(std::vector<std::wstring> families) : families(std::move(families)) {}
  const std::vector<std::wstring> families;
};

// Keeps registrations in order of arrival and works out the merged family list afresh for each
// query. With registrations of {A, B} and {B, C}, get_FontCount gives 2, get_FamilyCount 3 and
// get_Family(2) C. Once the first is unregistered the list is B, C, so an index holds only until
// the registrations change.
class KRGFontManager : public QzObject<IKRGFontManager> {
 public:
  HRESULT get_FontCount(long* count) override {
    if (!count) return E_POINTER;
    std::lock_guard guard(lock_);
    *count = static_cast<long>(registrations_.size());
    return S_OK;
  }
  HRESULT get_FamilyCount(long* count) override {
    if (!count) return E_POINTER;
    std::lock_guard guard(lock_);
    *count = static_cast<long>(Families().size());
    return S_OK;
  }
  HRESULT get_Family(long index, BSTR* family) override {
    if (!family) return E_POINTER;
    *family = nullptr;
    std::lock_guard guard(lock_);
    std::vector<std::wstring> families = Families();
    if (index < 0 || static_cast<size_t>(index) >= families.size()) return E_INVALIDARG;
    *family = SysAllocString(families[static_cast<size_t>(index)].c_str());
    return *family ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT HasFamily(BSTR family, VARIANT_BOOL* has) override {
    if (!has) return E_POINTER;
    *has = VARIANT_FALSE;
    if (!family) return S_OK;
    std::lock_guard guard(lock_);
    for (const std::wstring& name : Families())
      if (QzCompareNoCase(name.c_str(), family) == 0) *has = VARIANT_TRUE;
    return S_OK;
  }
  HRESULT RegisterFont(IUnknown* stream, long flags, long reserved, IUnknown** registration, long* faceCount) override {
    if (faceCount) *faceCount = 0;
    if (!registration) return E_POINTER;
    *registration = nullptr;
    if (!stream) return E_POINTER;
    if (flags != 0 || reserved != 0) return E_INVALIDARG;
    ComPtr<ICIMFontStreamSize> sizes;
    ComPtr<ICIMFontStreamData> bytes;
    ULONG size = 0;
    const BYTE* data = nullptr;
    if (FAILED(sizes.QueryFrom(stream)) || FAILED(bytes.QueryFrom(stream))) return E_NOINTERFACE;
    if (FAILED(sizes->get_ByteCount(&size)) || FAILED(bytes->get_DataPointer(&data))) return E_FAIL;
    if (!data || size == 0) return E_INVALIDARG;
    long faces = 0;
    // Parsing happens before the lock is taken, so a large font does not hold up other callers.
    std::vector<std::wstring> families = FaceFamilies(data, size, &faces);
    if (faces == 0) return E_INVALIDARG;
    ComPtr<IUnknown> entry = QzMakeObject<FontRegistration, IUnknown>(std::move(families));
    if (!entry) return E_OUTOFMEMORY;
    std::lock_guard guard(lock_);
    // The list takes its own reference; Detach then hands the local one to the caller. Both are
    // the same pointer, which UnregisterFont relies on.
    registrations_.push_back(entry);
    if (faceCount) *faceCount = faces;
    *registration = entry.Detach();
    return S_OK;
  }
  HRESULT UnregisterFont(IUnknown* registration) override {
    if (!registration) return E_POINTER;
    std::lock_guard guard(lock_);
    // Matches by object identity: the same file registered twice gives two entries, each removed
    // by its own token.
    auto found = std::find_if(registrations_.begin(), registrations_.end(),
                              [&](const ComPtr<IUnknown>& entry) { return entry.get() == registration; });
    if (found == registrations_.end()) return S_FALSE;
    registrations_.erase(found);
    return S_OK;
  }
  HRESULT UnregisterAllFonts() override {
    std::lock_guard guard(lock_);
    const bool held = !registrations_.empty();
    registrations_.clear();
    return held ? S_OK : S_FALSE;
  }

 private:
  // Under lock_.
  std::vector<std::wstring> Families() const {
    std::vector<std::wstring> all;
    // RegisterFont is the only place that adds entries, and it adds only FontRegistration objects,
    // which is what makes the static_cast valid.
    for (const ComPtr<IUnknown>& entry : registrations_)
      for (const std::wstring& family : static_cast<FontRegistration*>(entry.get())->families)
        if (std::find(all.begin(), all.end(), family) == all.end()) all.push_back(family);
    return all;
  }

  // Not recursive: the public methods take it, so Families() must not lock it again.
  mutable std::mutex lock_;
  std::vector<ComPtr<IUnknown>> registrations_;
};

}  // namespace

QZ_REGISTER_CLASS(KRGFontManager, "{3FB7EB93-4BD9-45AE-84F8-4F67EE47B1E1}");

}  // namespace KRG
