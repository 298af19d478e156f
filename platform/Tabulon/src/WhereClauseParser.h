// Tokenizer and recursive-descent checker of the where-clause grammar (GdbCoreUtil.h).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Tabulon/SqlParse.h"

namespace tabulon {

// SQL words that cannot name a table or field: statement words and operators.
bool IsSqlReservedWord(const std::wstring& word);

class WhereClauseParser {
 public:
  // fieldExists: null accepts every well-formed name.
  WhereClauseParser(bool standardized, std::function<bool(const std::wstring&)> fieldExists);

  // True when `clause` is a where clause of the grammar; otherwise Error() says why.
  bool Check(const std::wstring& clause);

  // SQL of the data source a checked clause is run on: SQLite (GeoPackage) or OGR's own
  // (shapefiles, memory).
  enum class Dialect { SQLite, OgrSql };
  // Gives the data source's SQL for a field name; false when there is no such field.
  using NameResolver = std::function<bool(const std::wstring& name, std::wstring* sql)>;
  // The clause rewritten, from its tokens, in `dialect`: names as `resolve` gives them,
  // texts quoted anew, functions and literals in the dialect's forms. False (with
  // Error()) when the clause is not of the grammar or the dialect has no form for it.
  bool Translate(const std::wstring& clause, Dialect dialect, NameResolver resolve, std::wstring* out);

  // A select list: expressions of the grammar separated by commas, each with an optional
  // alias ("expr AS alias" or "expr alias").
  bool CheckSelectList(const std::wstring& list, std::vector<SqlParse::SelectItem>* items);
  const std::wstring& Error() const { return error_; }

  enum class Kind { Name, QuotedName, Number, Text, Symbol, End };
  struct Token {
    Kind kind;
    std::wstring text;  // upper-cased for names and symbols; unquoted for names and texts
    std::wstring raw;  // as written
  };
  // Splits `text` into tokens; false (with Error()) for characters, comments, separators or
  // quotes outside the grammar.
  bool Tokenize(const std::wstring& text, std::vector<Token>* tokens);

 private:
  bool Condition();
  bool Term();
  bool Factor();
  bool Predicate();
  bool Expr();
  bool Additive();
  bool Multiplicative();
  bool Unary();
  bool Primary();
  bool Function(const std::wstring& name);
  bool Field(const Token& token);

  const Token& Peek(size_t ahead = 0) const;
  bool IsSymbol(const wchar_t* symbol, size_t ahead = 0) const;
  bool IsWord(const wchar_t* word, size_t ahead = 0) const;
  bool Accept(const wchar_t* symbolOrWord);
  bool Expect(const wchar_t* symbolOrWord);
  bool Fail(const std::wstring& why);
  bool Enter();
  bool Arg(std::vector<std::wstring>* args);
  bool TranslateFunction(const std::wstring& name, const std::vector<std::wstring>& args, const std::wstring& word,
                         const std::wstring& size);
  bool Emit(const std::wstring& sql);
  bool EmitText(const std::wstring& text);
  bool EmitDateLiteral(const std::wstring& kind, const std::wstring& value);

  bool standardized_;
  std::function<bool(const std::wstring&)> fieldExists_;
  std::vector<Token> tokens_;
  size_t pos_ = 0;
  int depth_ = 0;
  std::wstring error_;
  // Set while translating: what the tokens parsed so far become.
  bool emit_ = false;
  Dialect dialect_ = Dialect::SQLite;
  NameResolver resolve_;
  std::wstring out_;
};

}  // namespace tabulon
