// Small objects the project document hands out: item enumerations, font items and the
// document properties.
#pragma once

#include <string>
#include <vector>

#include <Modelra/ProjectDocument.h>
#include <Qzbase/QzObject.h>

namespace Modelra {

class EnumCIMItems : public QzObject<IEnumCIMItems> {
 public:
  explicit EnumCIMItems(std::vector<ComPtr<IUnknown>> items) : items_(std::move(items)) {}
  HRESULT Reset() override;
  HRESULT Next(IUnknown** item) override;

 private:
  std::vector<ComPtr<IUnknown>> items_;
  size_t next_ = 0;
};

class EnumCIMItemNames : public QzObject<IEnumCIMItemNames> {
 public:
  explicit EnumCIMItemNames(std::vector<std::wstring> names) : names_(std::move(names)) {}
  HRESULT Reset() override;
  HRESULT Next(BSTR* name) override;

 private:
  std::vector<std::wstring> names_;
  size_t next_ = 0;
};

// A font item: a binary reference of the document seen as a font.
class CIMFontItem : public QzObject<ICIMFontItem, ICIMFontStreamSize, ICIMFontStreamData> {
 public:
  CIMFontItem(std::wstring name, ComPtr<ICIMBinaryReference> reference)
      : name_(std::move(name)), reference_(std::move(reference)) {}
  HRESULT get_Name(BSTR* name) override;
  HRESULT get_Data(SAFEARRAY** bytes) override;
  HRESULT get_ByteCount(ULONG* count) override;
  HRESULT get_DataPointer(const BYTE** data) override;

 private:
  // Reads the bytes once; the stream interfaces hand out this copy.
  HRESULT LoadBytes();

  std::wstring name_;
  ComPtr<ICIMBinaryReference> reference_;
  std::vector<BYTE> bytes_;
  bool loaded_ = false;
};

class ProjectDocumentProperties : public QzObject<IProjectDocumentProperties> {
 public:
  ProjectDocumentProperties(std::wstring defaultMapName, std::wstring version, std::wstring path)
      : defaultMapName_(std::move(defaultMapName)), version_(std::move(version)), path_(std::move(path)) {}
  HRESULT get_DefaultMapName(BSTR* name) override;
  HRESULT get_Version(BSTR* version) override;
  HRESULT get_Path(BSTR* path) override;

 private:
  std::wstring defaultMapName_, version_, path_;
};

}  // namespace Modelra
