// The field expression parser: lists the fields of a table that an expression uses
// (display, label and popup expressions). It reads the expression's text only; nothing is
// ever evaluated or run.
#pragma once

#include <Qzbase/ValueArrays.h>
#include <Tabulon/Table.h>
#include <ole/unknown.h>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

struct IFieldExpressionParser : IUnknown {
  virtual HRESULT put_Expression(BSTR expression) = 0;
  // Finds the fields of `table` the expression names: $feature.name, $feature["name"],
  // [name], or a bare name outside quotes. `usesFields` tells whether it names any.
  virtual HRESULT Analyze(ITable* table, VARIANT_BOOL* usesFields) = 0;
  // The names found by the last analysis, as the table spells them, in order of first use.
  virtual HRESULT get_FieldNames(IStringArray** names) = 0;

 protected:
  ~IFieldExpressionParser() = default;
};
OLE_DECLARE_IID(IFieldExpressionParser, "{B37E5C92-18D4-4A6F-8E21-C0F94D7A3B56}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
