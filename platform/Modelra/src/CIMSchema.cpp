/*
 * Fills and searches the lookup tables that describe CIM interfaces and classes at run time. An
 * interface must be registered before a class that names it, and a class before its operations; a
 * step taken too early throws std::logic_error. AddClass also enters the class in the class
 * registry, so creation by CLSID reaches CreateCIMObject with the matching description. The Find
 * functions read the tables without a lock and answer null for an unknown id or name.
 */
#include "CIMSchema.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <stdexcept>

#include <Modelra/CIM.h>
#include <Qzbase/ClassRegistry.h>

#include "CIMObject.h"

namespace Modelra {
namespace {

// The two unique_ptr maps own the descriptions, so their addresses hold while the maps grow;
// byType, arrays and all only borrow them.
struct Tables {
  std::map<IID, std::unique_ptr<InterfaceInfo>> interfaces;
  std::map<CLSID, std::unique_ptr<ClassInfo>> classes;
  std::map<std::string, const ClassInfo*> byType;
  std::map<IID, const ClassInfo*> arrays;
  std::vector<const ClassInfo*> all;
};

// Built during static initialization of this library, read-only afterwards.
Tables& GetTables() {
  // A local static is built on the first call, so the tables exist whichever static initializer
  // asks first.
  static Tables tables;
  return tables;
}

HRESULT CreateCIMObject(const ClassInfo* info, IUnknown* outer, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  ComPtr<ICIMObject> object = CIMObject::Create(info);
  if (!object) return E_OUTOFMEMORY;
  return object->QueryInterface(iid, out);
}

// The returned description is still bare: the caller adds interfaces, properties and array data
// through the pointer, while the lambda below keeps the same pointer for later creations.
ClassInfo* AddClass(REFCLSID clsid, const std::string& typeName) {
  Tables& t = GetTables();
  auto info = std::make_unique<ClassInfo>();
  info->clsid = clsid;
  info->typeName = typeName;
  ClassInfo* raw = info.get();
  if (!t.classes.emplace(clsid, std::move(info)).second || !t.byType.emplace(typeName, raw).second)
    throw std::logic_error("CIM class registered twice: " + typeName);
  t.all.push_back(raw);
  std::wstring name = ole::FromUtf8(typeName);
  QzRegisterClass(clsid, name.c_str(), [raw](IUnknown* outer, REFIID iid, void** out) {
    return CreateCIMObject(raw, outer, iid, out);
  });
  return raw;
}

// Members that documents write otherwise than the property's name gives, by interface and
// derived name: the derived name stays readable.
const std::string* MemberForm(const char* interfaceName, const std::string& key) {
  // PropertyKey lowers just the first letter, so URL arrives here as uRL while the document member
  // is url.
  static const std::map<std::pair<std::string, std::string>, std::string> forms = {
      {{"ICIMPictureMarker", "uRL"}, "url"},
      {{"ICIMPictureFill", "uRL"}, "url"},
      {{"ICIMPictureStroke", "uRL"}, "url"},
  };
  auto it = forms.find({interfaceName, key});
  return it == forms.end() ? nullptr : &it->second;
}

// Enumerations that documents write by name, by interface and member.
const std::vector<std::string>* EnumerationNames(const char* interfaceName, const std::string& key) {
  // A name's position is its number: for dominantSizeAxis3D, Z is 0, X is 1 and Y is 2. The static
  // map keeps the returned lists alive, since PropertyInfo stores a bare pointer to one.
  static const std::map<std::pair<std::string, std::string>, std::vector<std::string>> names = {
      {{"ICIMMarker", "anchorPointUnits"}, {"Relative", "Absolute"}},
      {{"ICIMMarker", "dominantSizeAxis3D"}, {"Z", "X", "Y"}},
      {{"ICIMMarker", "billboardMode3D"}, {"None", "SignPost", "FaceNearPlane"}},
      {{"ICIMPictureMarker", "textureFilter"}, {"Draft", "Picture", "Text"}},
      {{"ICIMPointSymbol", "angleAlignment"}, {"Display", "Map"}},
  };
  auto it = names.find({interfaceName, key});
  return it == names.end() ? nullptr : &it->second;
}

}  // namespace

PropertyInfo::PropertyInfo(PropertyKind kind, std::string key, IID elementIid)
    : kind(kind), key(std::move(key)), elementIid(elementIid) {}

int EnumerationValue(const PropertyInfo& p, const std::string& name) {
  if (!p.names) return -1;
  for (size_t i = 0; i < p.names->size(); ++i) {
    const std::string& known = (*p.names)[i];
    // The sizes are compared first because this std::equal reads as many characters of name as
    // known has. The casts keep bytes above 127 from reaching tolower as negative values. For
    // billboardMode3D, signpost gives 1.
    if (known.size() == name.size() &&
        std::equal(known.begin(), known.end(), name.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        }))
      return static_cast<int>(i);
  }
  return -1;
}

int ClassInfo::IndexOf(const std::string& key) const {
  for (size_t i = 0; i < properties.size(); ++i)
    if (properties[i]->Matches(key)) return static_cast<int>(i);
  return -1;
}

CIMViewFactory ClassInfo::OperationFactory(REFIID iid) const {
  for (const auto& [operationIid, factory] : operations)
    if (operationIid == iid) return factory;
  return nullptr;
}

bool ClassInfo::HoldsNull() const { return isArray && elementIid == IID_ICIMChartGuide; }

std::string PropertyKey(const char* name) {
  std::string key(name);
  if (!key.empty() && key[0] >= 'A' && key[0] <= 'Z') key[0] = static_cast<char>(key[0] - 'A' + 'a');
  return key;
}

const InterfaceInfo* FindInterface(REFIID iid) {
  auto& m = GetTables().interfaces;
  auto it = m.find(iid);
  return it == m.end() ? nullptr : it->second.get();
}

const ClassInfo* FindClass(REFCLSID clsid) {
  auto& m = GetTables().classes;
  auto it = m.find(clsid);
  return it == m.end() ? nullptr : it->second.get();
}

const ClassInfo* FindClassByType(const std::string& typeName) {
  auto& m = GetTables().byType;
  auto it = m.find(typeName);
  return it == m.end() ? nullptr : it->second;
}

const ClassInfo* FindArrayClass(REFIID arrayIid) {
  auto& m = GetTables().arrays;
  auto it = m.find(arrayIid);
  return it == m.end() ? nullptr : it->second;
}

const std::vector<const ClassInfo*>& AllClasses() { return GetTables().all; }

void RegisterInterface(InterfaceInfo info) {
  IID iid = info.iid;
  for (PropertyInfo& p : info.properties) {
    // Both lookups go by the derived name, so the enumeration is fetched before the key is
    // replaced. A picture marker's uRL then becomes key url with alias uRL.
    if (p.kind == PropertyKind::Long) p.names = EnumerationNames(info.name, p.key);
    if (const std::string* form = MemberForm(info.name, p.key)) {
      p.alias = p.key;
      p.key = *form;
    }
  }
  // Classes point into the entry: it is never replaced.
  if (!GetTables().interfaces.emplace(iid, std::make_unique<InterfaceInfo>(std::move(info))).second)
    throw std::logic_error("CIM interface registered twice");
}

void RegisterArray(REFIID arrayIid, const char* name, REFCLSID clsid, const char* className, REFIID elementIid,
                   CIMViewFactory factory) {
  // An array interface has no properties, just its view factory. It must be in the table before
  // FindInterface fetches it for the class below.
  RegisterInterface(InterfaceInfo{arrayIid, name, {}, factory});
  ClassInfo* info = AddClass(clsid, className);
  info->isArray = true;
  info->elementIid = elementIid;
  info->interfaces.push_back(FindInterface(arrayIid));
  GetTables().arrays[arrayIid] = info;
}

// Classes are registered after every interface (see CIMViews.cpp), so their interfaces
// and properties can be merged here. Two interfaces of one class that give one JSON
// member two kinds are a fault of the tables.
void RegisterClassInfo(REFCLSID clsid, const char* typeName, std::vector<IID> iids) {
  ClassInfo* info = AddClass(clsid, typeName);
  info->interfaces.reserve(iids.size());
  for (const IID& iid : iids) {
    const InterfaceInfo* itf = FindInterface(iid);
    if (!itf) throw std::logic_error(std::string("CIM class with an unknown interface: ") + typeName);
    info->interfaces.push_back(itf);
  }
  // An upper bound, since a member shared by interfaces counts once for each. Interfaces with x, y
  // and y, z reserve four places and fill three: x, y, z.
  size_t most = 0;
  for (const InterfaceInfo* itf : info->interfaces) most += itf->properties.size();
  info->properties.reserve(most);
  for (const InterfaceInfo* itf : info->interfaces) {
    for (const PropertyInfo& p : itf->properties) {
      // The first interface to name a member supplies the entry for the class, its elementIid and
      // names included; later ones are checked for kind alone.
      int at = info->IndexOf(p.key);
      if (at < 0) {
        info->properties.push_back(&p);
      } else if (info->properties[at]->kind != p.kind) {
        throw std::logic_error("CIM class " + std::string(typeName) + ": member \"" + p.key + "\" has two kinds");
      }
    }
  }
}

// The iid is not looked up among the registered interfaces, because operations bring their own
// view factory; just the class has to exist.
void RegisterOperations(REFCLSID clsid, REFIID iid, CIMViewFactory factory) {
  auto& m = GetTables().classes;
  auto it = m.find(clsid);
  if (it == m.end()) throw std::logic_error("CIM operations for an unknown class");
  it->second->operations.emplace_back(iid, factory);
}

}  // namespace Modelra
