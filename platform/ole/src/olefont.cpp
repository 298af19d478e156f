/*
 * Provides a COM font object that stores a font's description and does no drawing or font lookup.
 * The creation function validates a FONTDESC, copies it into a new object and returns the
 * interface asked for; the properties then read and write the copied fields. A clone takes the
 * current values and is independent from then on. The fields have no lock, so callers that change
 * a font from several threads must synchronize.
 */
#include "ole/olefont.h"

#include <cmath>
#include <new>
#include <string>

#include "ole/refcounted.h"

namespace ole {
namespace {

class Font final : public RefCounted<IFont, IFontDisp> {
 public:
  // Copies the name, so the descriptor need not outlive the call; a null name becomes an empty
  // one.
  explicit Font(const FONTDESC& desc)
      : name_(desc.lpstrName ? desc.lpstrName : L""),
        size_(desc.cySize),
        weight_(desc.sWeight),
        charset_(desc.sCharset),
        italic_(desc.fItalic != 0),
        underline_(desc.fUnderline != 0),
        strikethrough_(desc.fStrikethrough != 0) {}

  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    // IUnknown is answered through the IFont base each time, which keeps the identity pointer the
    // same for both interfaces.
    if (iid == iid_of<IUnknown>() || iid == iid_of<IFont>()) {
      *out = static_cast<IFont*>(this);
    } else if (iid == iid_of<IFontDisp>()) {
      *out = static_cast<IFontDisp*>(this);
    } else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return RefCounted::AddRef(); }
  ULONG Release() override { return RefCounted::Release(); }

  HRESULT get_Name(BSTR* name) override {
    // The caller frees the string. An empty name still gives a non-null BSTR of length 0, so null
    // here means that memory ran out.
    if (!name) return E_POINTER;
    *name = SysAllocStringLen(name_.data(), static_cast<UINT>(name_.size()));
    return *name ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT put_Name(BSTR name) override {
    // The length comes from the BSTR itself, so embedded null characters are kept; a null BSTR
    // empties the name.
    name_.assign(name ? name : L"", name ? SysStringLen(name) : 0);
    return S_OK;
  }
  HRESULT get_Size(CY* size) override { return size ? (*size = size_, S_OK) : E_POINTER; }
  HRESULT put_Size(CY size) override {
    // Same rule as at creation: zero is accepted, negative sizes are not. The value is in
    // ten-thousandths, so 12.5 arrives as 125000.
    if (size.int64 < 0) return E_INVALIDARG;
    size_ = size;
    return S_OK;
  }
  // Bold has no field of its own but follows from the weight: after put_Weight(800) this reports
  // true.
  HRESULT get_Bold(BOOL* bold) override { return bold ? (*bold = weight_ >= 700, S_OK) : E_POINTER; }
  HRESULT put_Bold(BOOL bold) override {
    // Overwrites the exact weight: 900 becomes 700 when bold is set, and 300 becomes 400 when it
    // is cleared.
    weight_ = bold ? 700 : 400;
    return S_OK;
  }
  HRESULT get_Italic(BOOL* v) override { return v ? (*v = italic_, S_OK) : E_POINTER; }
  HRESULT put_Italic(BOOL v) override { return italic_ = v != 0, S_OK; }
  HRESULT get_Underline(BOOL* v) override { return v ? (*v = underline_, S_OK) : E_POINTER; }
  HRESULT put_Underline(BOOL v) override { return underline_ = v != 0, S_OK; }
  HRESULT get_Strikethrough(BOOL* v) override { return v ? (*v = strikethrough_, S_OK) : E_POINTER; }
  HRESULT put_Strikethrough(BOOL v) override { return strikethrough_ = v != 0, S_OK; }
  HRESULT get_Weight(SHORT* v) override { return v ? (*v = weight_, S_OK) : E_POINTER; }
  HRESULT put_Weight(SHORT v) override { return weight_ = v, S_OK; }
  HRESULT get_Charset(SHORT* v) override { return v ? (*v = charset_, S_OK) : E_POINTER; }
  HRESULT put_Charset(SHORT v) override { return charset_ = v, S_OK; }
  HRESULT Clone(IFont** copy) override {
    if (!copy) return E_POINTER;
    *copy = new (std::nothrow) Font(*this);
    return *copy ? S_OK : E_OUTOFMEMORY;
  }

 private:
  // The base is default-constructed so that the clone starts with one reference of its own; the
  // atomic count cannot be copied, and the original's holders do not hold the clone.
  Font(const Font& other)
      : RefCounted(),
        name_(other.name_),
        size_(other.size_),
        weight_(other.weight_),
        charset_(other.charset_),
        italic_(other.italic_),
        underline_(other.underline_),
        strikethrough_(other.strikethrough_) {}

  std::wstring name_;
  CY size_;
  SHORT weight_, charset_;
  bool italic_, underline_, strikethrough_;
};

}  // namespace

HRESULT OleCreateFontIndirect(const FONTDESC* desc, REFIID iid, void** out) {
  if (!desc || !out) return E_POINTER;
  *out = nullptr;
  // The caller must have set cbSizeofstruct to exactly this size, which rejects descriptors of
  // another layout.
  if (desc->cbSizeofstruct != sizeof(FONTDESC) || desc->cySize.int64 < 0) return E_INVALIDARG;
  Font* font = new (std::nothrow) Font(*desc);
  if (!font) return E_OUTOFMEMORY;
  // The new object has count 1. On success the query raises it to 2 and the Release below leaves
  // the caller's reference; for an unsupported iid that Release deletes the font and `*out` stays
  // null.
  HRESULT hr = font->QueryInterface(iid, out);
  font->Release();
  return hr;
}

}  // namespace ole
