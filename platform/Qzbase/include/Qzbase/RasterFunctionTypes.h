// Raster function types of rendering rules: registered XML types (Qzbase/XMLTypes.h) whose
// base chain reaches "RasterFunction". The platform ships none; a library that builds raster
// functions registers its own, and a rule whose function has no registered type keeps its
// arguments as plain values.
#pragma once

#include <optional>
#include <string>

#include <Qzbase/IJSONObject.h>
#include <Qzbase/XMLTypes.h>

inline constexpr wchar_t kQzRasterFunctionBase[] = L"RasterFunction";

// The registered, non-abstract type `name` of namespace `ns` when it is a kind of raster
// function; nothing otherwise (also for any other namespace than the ovra one).
std::optional<QzXmlType> QzFindRasterFunctionType(const std::wstring& ns, const std::wstring& name);

// A new object of `type` from rendering rule JSON: each field of the type and its bases
// that can be put and is of a scalar kind (Int, Int64, Double, Bool, String) takes the
// member of that name of "rasterFunctionArguments"; a field "Name" takes `functionName`.
// Nested objects and arrays are never read. E_POINTER without JSON or output; E_INVALIDARG
// for a member of another kind than its field or an integer out of range; the type's class
// failure when it cannot be made.
HRESULT QzReadRasterFunctionJSON(const QzXmlType& type, IJSONObject* rule, const std::wstring& functionName,
                                 IUnknown** function);

// The XML text of a function object written as `type` (an element of the type's name in the
// ovra namespace). E_POINTER without output; the writer's failure otherwise.
HRESULT QzRasterFunctionXml(IUnknown* function, const QzXmlType& type, std::wstring* xml);
