// Small writing and reading steps the renderer writers share.
#pragma once

#include <string>
#include <vector>

#include <Mervel/CIMValues.h>
#include <Modelra/CIM.h>
#include <Qzbase/BString.h>
#include <Qzbase/IJSONObject.h>
#include <Qzbase/ServerLogger.h>

namespace ovra::renderjson {

inline void PutText(IJSONObject* o, const wchar_t* key, const wchar_t* value) {
  o->AddString(BString(key), BString(value ? value : L""));
}
inline void PutNumber(IJSONObject* o, const wchar_t* key, double value) { o->AddDouble(BString(key), value); }
inline void PutBool(IJSONObject* o, const wchar_t* key, bool value) {
  o->AddBoolean(BString(key), value ? VARIANT_TRUE : VARIANT_FALSE);
}
inline void PutLong(IJSONObject* o, const wchar_t* key, LONG value) { o->AddLong(BString(key), value); }

// The member object `key`, created at the end when missing.
inline ComPtr<IJSONObject> MemberObject(IJSONObject* o, const wchar_t* key) {
  ComPtr<IJSONObject> child;
  VARIANT_BOOL found = VARIANT_FALSE;
  if (FAILED(o->GetChild(BString(key), child.GetAddressOf(), &found)) || !found || !child) {
    child.Reset();
    o->CreateMemberObject(BString(key), child.GetAddressOf());
  }
  return child;
}
inline ComPtr<IJSONObject> FindObject(IJSONObject* o, const wchar_t* key) {
  ComPtr<IJSONObject> child;
  VARIANT_BOOL found = VARIANT_FALSE;
  if (FAILED(o->GetChild(BString(key), child.GetAddressOf(), &found)) || !found) child.Reset();
  return child;
}
inline ComPtr<IJSONArray> FindArray(IJSONObject* o, const wchar_t* key) {
  ComPtr<IJSONArray> child;
  VARIANT_BOOL found = VARIANT_FALSE;
  if (FAILED(o->GetArray(BString(key), child.GetAddressOf(), &found)) || !found) child.Reset();
  return child;
}
inline bool Has(IJSONObject* o, const wchar_t* key) {
  VARIANT_BOOL has = VARIANT_TRUE;
  if (FAILED(o->HasMember(BString(key), &has))) return true;
  return has != VARIANT_FALSE;
}

// CIM getters: a property never set reads as empty, 0 or the preset.
template <class T, class Getter>
BString Text(T* object, Getter get) {
  BString text;
  if (object) (object->*get)(&text);
  return text;
}
template <class T, class Getter>
double Number(T* object, Getter get, double preset = 0.0) {
  double value = preset;
  if (object && (object->*get)(&value) != S_OK) value = preset;
  return value;
}
template <class T, class Getter>
LONG Long(T* object, Getter get, LONG preset = 0) {
  LONG value = preset;
  if (object && (object->*get)(&value) != S_OK) value = preset;
  return value;
}
template <class T, class Getter>
bool Flag(T* object, Getter get, bool preset = false) {
  VARIANT_BOOL value = preset ? VARIANT_TRUE : VARIANT_FALSE;
  if (object && (object->*get)(&value) != S_OK) return preset;
  return value != VARIANT_FALSE;
}
template <class I, class T, class Getter>
ComPtr<I> Object(T* object, Getter get) {
  ComPtr<I> value;
  if (object) (object->*get)(value.GetAddressOf());
  return value;
}
template <class T, class Getter>
std::vector<double> Doubles(T* object, Getter get, bool* present = nullptr) {
  SAFEARRAY* raw = nullptr;
  if (object) (object->*get)(&raw);
  if (present) *present = raw != nullptr;
  return Kesh::DoublesOf(raw);
}
template <class T, class Getter>
std::vector<std::wstring> Texts(T* object, Getter get, bool* present = nullptr) {
  SAFEARRAY* raw = nullptr;
  if (object) (object->*get)(&raw);
  if (present) *present = raw != nullptr;
  return Kesh::TextsOf(raw);
}

// The downgrade message of a renderer whose symbol web JSON takes only in a simpler form.
void LogRendererSymbolDowngrade(const ServerLogger* logger, int level);

// The web name of a linear unit code; "unknown" for codes without one.
const wchar_t* UnitText(LONG units);

// The web name of a classification method code; manual for codes without one.
const wchar_t* ClassificationText(LONG method);

}  // namespace ovra::renderjson
