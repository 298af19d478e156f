/*
 * Finds out which fields of a table an expression uses. Candidates scans the text and gathers
 * whatever might be a field name, and Analyze keeps those that the table really has. The calls go
 * in order: put_Expression, Analyze, get_FieldNames, with the found names held in the object
 * between them. Setting a new expression discards the names found for the old one.
 */
#include "Mervel/ExpressionParser.h"

#include <cwctype>
#include <string>
#include <vector>

#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/QzObject.h>
#include <Tabulon/Fields.h>

#include "Mervel/ClassIds.h"

namespace {

bool IsNameChar(wchar_t c) { return std::iswalnum(c) || c == L'_'; }

// The quoted text starting at `at` (a quote character); `at` moves past its end.
std::wstring Quoted(const std::wstring& text, size_t& at) {
  const wchar_t quote = text[at++];
  std::wstring value;
  while (at < text.size() && text[at] != quote) {
    // A backslash makes the next character literal, so an escaped quote does not end the text.
    if (text[at] == L'\\' && at + 1 < text.size()) ++at;
    value += text[at++];
  }
  if (at < text.size()) ++at;
  return value;
}

// The names an expression may refer to fields by, in order.
std::vector<std::wstring> Candidates(const std::wstring& text) {
  static const std::wstring kFeature = L"$feature";
  std::vector<std::wstring> names;
  size_t at = 0;
  while (at < text.size()) {
    const wchar_t c = text[at];
    if (c == L'"' || c == L'\'') {
      // The literal is read only to step over it, because words inside it are not fields.
      Quoted(text, at);
    } else if (text.compare(at, kFeature.size(), kFeature) == 0 &&
               (at + kFeature.size() == text.size() || !IsNameChar(text[at + kFeature.size()]))) {
      at += kFeature.size();
      if (at < text.size() && text[at] == L'.') {
        const size_t start = ++at;
        while (at < text.size() && IsNameChar(text[at])) ++at;
        // Empty if no name follows the dot; Analyze skips empty candidates.
        names.push_back(text.substr(start, at - start));
      } else if (at + 1 < text.size() && text[at] == L'[' && (text[at + 1] == L'"' || text[at + 1] == L'\'')) {
        // Steps onto the quote, where Quoted expects to start. The closing bracket is left for the
        // main loop to pass over.
        ++at;
        names.push_back(Quoted(text, at));
      }
    } else if (c == L'[') {
      const size_t end = text.find(L']', at);
      // An unclosed bracket ends the scan; names gathered so far are kept.
      if (end == std::wstring::npos) break;
      names.push_back(text.substr(at + 1, end - at - 1));
      at = end + 1;
    } else if (IsNameChar(c) && (at == 0 || (text[at - 1] != L'.' && text[at - 1] != L'$'))) {
      // Function names, keywords and numbers are gathered here too; Analyze drops them when no
      // field answers to them.
      const size_t start = at;
      while (at < text.size() && IsNameChar(text[at])) ++at;
      names.push_back(text.substr(start, at - start));
    } else {
      ++at;
    }
  }
  return names;
}

class FieldExpressionParser : public QzObject<IFieldExpressionParser> {
 public:
  HRESULT put_Expression(BSTR expression) override {
    expression_ = expression ? expression : L"";
    found_.clear();
    return S_OK;
  }
  // A missing or unreadable table is no error: the answer is that no fields are used.
  HRESULT Analyze(ITable* table, VARIANT_BOOL* usesFields) override {
    if (!usesFields) return E_POINTER;
    *usesFields = VARIANT_FALSE;
    found_.clear();
    ComPtr<IFields> fields;
    if (!table || FAILED(table->get_Fields(&fields)) || !fields) return S_OK;
    for (const std::wstring& candidate : Candidates(expression_)) {
      LONG index = -1;
      ComPtr<IField> field;
      BString name;
      if (candidate.empty() || FAILED(fields->FindField(BString(candidate.c_str()), &index)) || index < 0 ||
          FAILED(fields->get_Field(index, &field)) || !field || FAILED(field->get_Name(name.Out())))
        continue;
      // The comparison uses the table's own spelling, so two candidates that FindField resolves to
      // the same field give one entry.
      bool known = false;
      for (const std::wstring& f : found_) known = known || f == name.c_str();
      if (!known) found_.push_back(name.c_str());
    }
    *usesFields = found_.empty() ? VARIANT_FALSE : VARIANT_TRUE;
    return S_OK;
  }
  // Makes a new list on each call and passes ownership to the caller. Before Analyze has run, the
  // list is empty.
  HRESULT get_FieldNames(IStringArray** names) override {
    if (!names) return E_POINTER;
    *names = nullptr;
    ComPtr<IStringArray> list;
    HRESULT hr = QzCreateInstance(CLSID_StringArray, nullptr, CLSCTX_ALL, IID_IStringArray, list.OutVoid());
    if (FAILED(hr) || !list) return FAILED(hr) ? hr : E_FAIL;
    for (const std::wstring& name : found_) list->Add(BString(name.c_str()));
    *names = list.Detach();
    return S_OK;
  }

 private:
  std::wstring expression_;
  std::vector<std::wstring> found_;
};

// Constructed during static initialisation, which registers the class under its CLSID and name
// together with its creating function.
const QzClassRegistrar kRegistrar(mervel::CLSID_FieldExpressionParser, L"FieldExpressionParser",
                                  &QzCreateObjectOf<FieldExpressionParser>);

}  // namespace
