// Run-time description of the CIM tables of Modelra/CIM.h: the properties of every
// interface, the interfaces and merged properties of every class, and the view
// factories that give a generic object its typed interfaces.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <ole/unknown.h>

namespace Modelra {

class CIMObject;

enum class PropertyKind { Double, Long, Bool, Text, Doubles, Texts, Bytes, Json, Object, Array, Variants, Variant };

struct PropertyInfo {
  PropertyInfo(PropertyKind kind, std::string key, IID elementIid);
  PropertyKind kind;
  std::string key;    // JSON member, as written
  IID elementIid;     // OBJECT: the interface a value must answer; ARRAY: the array interface
  std::string alias;  // a second JSON member that reads as this one (empty: none)
  // LONG: the enumeration's names by value, written in place of the numbers they stand
  // for; both read. Null for a plain number.
  const std::vector<std::string>* names = nullptr;
  bool Matches(const std::string& member) const { return member == key || (!alias.empty() && member == alias); }
};

// A typed view: the interface pointer that the owner hands out for one interface id.
struct CIMView {
  virtual ~CIMView() = default;
  virtual void* Pointer() = 0;
};
typedef CIMView* (*CIMViewFactory)(CIMObject* owner);

struct InterfaceInfo {
  IID iid;
  const char* name;
  std::vector<PropertyInfo> properties;
  CIMViewFactory factory;
};

struct ClassInfo {
  CLSID clsid;
  std::string typeName;
  std::vector<const InterfaceInfo*> interfaces;
  // Merged over the interfaces, first mention first: the interfaces' own entries, which
  // live as long as the tables.
  std::vector<const PropertyInfo*> properties;
  bool isArray = false;
  IID elementIid{};  // arrays: the interface every element answers
  // Interfaces of operations (not of properties) that the class answers besides.
  std::vector<std::pair<IID, CIMViewFactory>> operations;
  int IndexOf(const std::string& key) const;
  CIMViewFactory OperationFactory(REFIID iid) const;
  // Arrays whose elements keep their places when one is missing (a chart axis's guides): they may hold
  // null, written as JSON null.
  bool HoldsNull() const;
};

// JSON member of a property name: first letter in lower case.
std::string PropertyKey(const char* name);
// The value of an enumeration name of `p` (letter case aside); -1 when it names none.
int EnumerationValue(const PropertyInfo& p, const std::string& name);

const InterfaceInfo* FindInterface(REFIID iid);
const ClassInfo* FindClass(REFCLSID clsid);
const ClassInfo* FindClassByType(const std::string& typeName);
// The array class whose interface is `arrayIid`.
const ClassInfo* FindArrayClass(REFIID arrayIid);
const std::vector<const ClassInfo*>& AllClasses();

// Registration, used by the generated tables.
void RegisterInterface(InterfaceInfo info);
void RegisterArray(REFIID arrayIid, const char* name, REFCLSID clsid, const char* className, REFIID elementIid,
                   CIMViewFactory factory);
void RegisterClassInfo(REFCLSID clsid, const char* typeName, std::vector<IID> iids);
// An interface of operations answered by the objects of one class; after the classes.
void RegisterOperations(REFCLSID clsid, REFIID iid, CIMViewFactory factory);
// The operation interfaces of the tables (CIMChartFinishing.cpp).
void RegisterOperationInterfaces();

}  // namespace Modelra
