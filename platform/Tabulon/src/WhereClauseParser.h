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

  // The clause with every name token replaced by what `rename` gives for it (unchanged
  // when it gives empty text); the other tokens as written, separated by blanks. False
  // (with Error()) when the clause does not tokenize.
  bool RenameNames(const std::wstring& clause, const std::function<std::wstring(const std::wstring&)>& rename,
                   std::wstring* out);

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

  bool standardized_;
  std::function<bool(const std::wstring&)> fieldExists_;
  std::vector<Token> tokens_;
  size_t pos_ = 0;
  int depth_ = 0;
  std::wstring error_;
};

}  // namespace tabulon
