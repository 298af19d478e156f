#include "WhereClauseParser.h"

#include <algorithm>
#include <cwctype>
#include <set>

namespace tabulon {
namespace {

constexpr int kMaxDepth = 64;

std::wstring Upper(std::wstring s) {
  for (auto& c : s) c = static_cast<wchar_t>(std::towupper(c));
  return s;
}

// Statements and clauses that never belong in a where clause.
const std::set<std::wstring>& ForbiddenWords() {
  static const std::set<std::wstring> words = {
      L"SELECT", L"UNION", L"INTERSECT", L"EXCEPT", L"INSERT", L"UPDATE", L"DELETE", L"DROP", L"CREATE",
      L"ALTER", L"EXEC", L"EXECUTE", L"INTO", L"FROM", L"WHERE", L"HAVING", L"GROUP", L"ORDER", L"JOIN",
      L"PRAGMA", L"ATTACH", L"DETACH", L"VACUUM", L"TRUNCATE", L"GRANT", L"REVOKE", L"DECLARE", L"WITH",
      L"EXISTS", L"LIMIT", L"OFFSET", L"CASE", L"WHEN", L"THEN", L"ELSE", L"END", L"BEGIN", L"COMMIT",
      L"ROLLBACK", L"SHUTDOWN", L"WAITFOR", L"LOAD_EXTENSION", L"ASC", L"DESC", L"AS", L"FOR", L"BY"};
  return words;
}

}  // namespace

bool IsSqlReservedWord(const std::wstring& word) {
  static const std::set<std::wstring> operators = {L"AND", L"OR", L"NOT", L"NULL", L"IN", L"IS", L"LIKE", L"BETWEEN",
                                                   L"ESCAPE", L"TABLE", L"INDEX", L"VIEW", L"VALUES", L"SET", L"ON",
                                                   L"ALL", L"ANY", L"DISTINCT", L"KEY", L"PRIMARY", L"UNIQUE", L"DEFAULT"};
  std::wstring upper = Upper(word);
  return ForbiddenWords().count(upper) || operators.count(upper);
}

namespace {

const std::set<std::wstring>& Sql92Functions() {
  static const std::set<std::wstring> names = {L"UPPER", L"LOWER", L"CHAR_LENGTH", L"CHARACTER_LENGTH", L"SUBSTRING",
                                               L"TRIM",  L"POSITION", L"ABS", L"CEILING", L"FLOOR", L"ROUND", L"MOD",
                                               L"POWER", L"SQRT", L"CAST", L"EXTRACT", L"COALESCE", L"NULLIF"};
  return names;
}

const std::set<std::wstring>& NativeFunctions() {
  static const std::set<std::wstring> names = {L"LENGTH", L"SUBSTR", L"INSTR", L"IFNULL", L"LTRIM",
                                               L"RTRIM", L"CEIL", L"LOG", L"EXP"};
  return names;
}

const std::set<std::wstring>& CastTypes() {
  static const std::set<std::wstring> names = {L"INTEGER", L"INT", L"SMALLINT", L"BIGINT", L"REAL", L"FLOAT",
                                               L"DOUBLE", L"NUMERIC", L"DECIMAL", L"CHAR", L"VARCHAR", L"TEXT",
                                               L"DATE", L"TIMESTAMP", L"TIME"};
  return names;
}

bool IsNameStart(wchar_t c) { return c == L'_' || std::iswalpha(c); }
bool IsNamePart(wchar_t c) { return c == L'_' || std::iswalnum(c); }

}  // namespace

WhereClauseParser::WhereClauseParser(bool standardized, std::function<bool(const std::wstring&)> fieldExists)
    : standardized_(standardized), fieldExists_(std::move(fieldExists)) {}

bool WhereClauseParser::Fail(const std::wstring& why) {
  if (error_.empty()) error_ = why;
  return false;
}

bool WhereClauseParser::Tokenize(const std::wstring& s, std::vector<Token>* out) {
  out->clear();
  size_t i = 0, n = s.size();
  while (i < n) {
    wchar_t c = s[i];
    if (c == L' ' || c == L'\t' || c == L'\r' || c == L'\n') {
      ++i;
      continue;
    }
    if (c < 0x20 || c == 0x7F) return Fail(L"control characters are not allowed");
    if (IsNameStart(c)) {
      size_t start = i;
      while (i < n && (IsNamePart(s[i]) || (s[i] == L'.' && i + 1 < n && IsNameStart(s[i + 1])))) ++i;
      std::wstring raw = s.substr(start, i - start);
      out->push_back({Kind::Name, Upper(raw), raw});
      continue;
    }
    if (std::iswdigit(c) || (c == L'.' && i + 1 < n && std::iswdigit(s[i + 1]))) {
      size_t start = i;
      while (i < n && std::iswdigit(s[i])) ++i;
      if (i < n && s[i] == L'.') {
        ++i;
        while (i < n && std::iswdigit(s[i])) ++i;
      }
      if (i < n && (s[i] == L'e' || s[i] == L'E')) {
        size_t e = i + 1;
        if (e < n && (s[e] == L'+' || s[e] == L'-')) ++e;
        if (e < n && std::iswdigit(s[e])) {
          i = e;
          while (i < n && std::iswdigit(s[i])) ++i;
        }
      }
      if (i < n && IsNamePart(s[i])) return Fail(L"malformed number");
      std::wstring raw = s.substr(start, i - start);
      out->push_back({Kind::Number, raw, raw});
      continue;
    }
    if (c == L'\'') {
      size_t start = i++;
      std::wstring text;
      bool closed = false;
      while (i < n) {
        if (s[i] == L'\'') {
          if (i + 1 < n && s[i + 1] == L'\'') {
            text += L'\'';
            i += 2;
            continue;
          }
          ++i;
          closed = true;
          break;
        }
        if (s[i] == 0) return Fail(L"control characters are not allowed");
        text += s[i++];
      }
      if (!closed) return Fail(L"unbalanced quotes");
      out->push_back({Kind::Text, text, s.substr(start, i - start)});
      continue;
    }
    if (c == L'"') {
      size_t start = i++;
      std::wstring name;
      while (i < n && s[i] != L'"') {
        if (s[i] < 0x20) return Fail(L"control characters are not allowed");
        name += s[i++];
      }
      if (i >= n) return Fail(L"unbalanced quotes");
      ++i;
      if (name.empty()) return Fail(L"empty quoted name");
      out->push_back({Kind::QuotedName, name, s.substr(start, i - start)});
      continue;
    }
    if ((c == L'-' && i + 1 < n && s[i + 1] == L'-') || (c == L'/' && i + 1 < n && s[i + 1] == L'*') ||
        (c == L'*' && i + 1 < n && s[i + 1] == L'/')) {
      return Fail(L"comments are not allowed");
    }
    static const wchar_t* const twoChar[] = {L"<>", L"!=", L"<=", L">="};
    bool matched = false;
    for (const wchar_t* op : twoChar) {
      if (s.compare(i, 2, op) == 0) {
        out->push_back({Kind::Symbol, op, op});
        i += 2;
        matched = true;
        break;
      }
    }
    if (matched) continue;
    if (std::wstring(L"=<>+-*/(),").find(c) != std::wstring::npos) {
      out->push_back({Kind::Symbol, std::wstring(1, c), std::wstring(1, c)});
      ++i;
      continue;
    }
    if (c == L';') return Fail(L"statement separators are not allowed");
    return Fail(std::wstring(L"the character '") + c + L"' is not allowed");
  }
  out->push_back({Kind::End, L"", L""});
  return true;
}

bool WhereClauseParser::Check(const std::wstring& clause) {
  error_.clear();
  pos_ = 0;
  depth_ = 0;
  if (!Tokenize(clause, &tokens_)) return false;
  if (Peek().kind == Kind::End) return true;  // an empty clause selects everything
  if (!Condition()) return false;
  if (Peek().kind != Kind::End) return Fail(L"unexpected \"" + Peek().raw + L"\"");
  return true;
}

bool WhereClauseParser::RenameNames(const std::wstring& clause, const std::function<std::wstring(const std::wstring&)>& rename,
                                    std::wstring* out) {
  error_.clear();
  std::vector<Token> tokens;
  if (!Tokenize(clause, &tokens)) return false;
  out->clear();
  for (const Token& t : tokens) {
    if (t.kind == Kind::End) break;
    std::wstring renamed;
    if (t.kind == Kind::Name || t.kind == Kind::QuotedName) renamed = rename(t.kind == Kind::Name ? t.raw : t.text);
    *out += (out->empty() ? L"" : L" ") + (renamed.empty() ? t.raw : renamed);
  }
  return true;
}

bool WhereClauseParser::CheckSelectList(const std::wstring& list, std::vector<SqlParse::SelectItem>* items) {
  error_.clear();
  pos_ = 0;
  depth_ = 0;
  items->clear();
  if (!Tokenize(list, &tokens_)) return false;
  if (Peek().kind == Kind::End) return Fail(L"the select list is empty");
  while (true) {
    size_t start = pos_;
    if (!Expr()) return false;
    SqlParse::SelectItem item;
    for (size_t i = start; i < pos_; ++i) item.expression += (i > start ? L" " : L"") + tokens_[i].raw;
    if (pos_ == start + 1 && (tokens_[start].kind == Kind::Name || tokens_[start].kind == Kind::QuotedName)) {
      item.column = tokens_[start].kind == Kind::Name ? tokens_[start].raw : tokens_[start].text;
    }
    bool as = IsWord(L"AS");
    if (as) ++pos_;
    if (Peek().kind == Kind::Name || Peek().kind == Kind::QuotedName) {
      if (Peek().kind == Kind::Name && IsSqlReservedWord(Peek().text)) return Fail(L"\"" + Peek().raw + L"\" cannot be an alias");
      item.alias = Peek().kind == Kind::Name ? Peek().raw : Peek().text;
      ++pos_;
    } else if (as) {
      return Fail(L"AS names no alias");
    }
    items->push_back(std::move(item));
    if (Peek().kind == Kind::End) return true;
    if (!Expect(L",")) return false;
  }
}

const WhereClauseParser::Token& WhereClauseParser::Peek(size_t ahead) const {
  size_t i = std::min(pos_ + ahead, tokens_.size() - 1);
  return tokens_[i];
}

bool WhereClauseParser::IsSymbol(const wchar_t* symbol, size_t ahead) const {
  const Token& t = Peek(ahead);
  return t.kind == Kind::Symbol && t.text == symbol;
}

bool WhereClauseParser::IsWord(const wchar_t* word, size_t ahead) const {
  const Token& t = Peek(ahead);
  return t.kind == Kind::Name && t.text == word;
}

bool WhereClauseParser::Accept(const wchar_t* s) {
  if (IsSymbol(s) || IsWord(s)) {
    ++pos_;
    return true;
  }
  return false;
}

bool WhereClauseParser::Expect(const wchar_t* s) {
  if (Accept(s)) return true;
  return Fail(std::wstring(L"expected ") + s + (Peek().kind == Kind::End ? L" at the end" : L" before \"" + Peek().raw + L"\""));
}

bool WhereClauseParser::Enter() {
  if (++depth_ > kMaxDepth) return Fail(L"the clause is nested too deeply");
  return true;
}

bool WhereClauseParser::Condition() {
  if (!Enter() || !Term()) return false;
  while (Accept(L"OR")) {
    if (!Term()) return false;
  }
  --depth_;
  return true;
}

bool WhereClauseParser::Term() {
  if (!Factor()) return false;
  while (Accept(L"AND")) {
    if (!Factor()) return false;
  }
  return true;
}

bool WhereClauseParser::Factor() {
  if (!Enter()) return false;
  bool ok;
  if (Accept(L"NOT")) {
    ok = Factor();
  } else if (IsSymbol(L"(")) {
    // "(" opens either a nested condition or an expression such as "(a + b) > 1".
    size_t start = pos_;
    std::wstring savedError = error_;
    ++pos_;
    if (Condition() && Accept(L")") &&
        (Peek().kind == Kind::End || IsSymbol(L")") || IsWord(L"AND") || IsWord(L"OR"))) {
      ok = true;
    } else {
      pos_ = start;
      error_ = savedError;
      ok = Predicate();
    }
  } else {
    ok = Predicate();
  }
  --depth_;
  return ok;
}

bool WhereClauseParser::Predicate() {
  if (!Expr()) return false;
  if (Accept(L"IS")) {
    Accept(L"NOT");
    return Expect(L"NULL");
  }
  bool negated = Accept(L"NOT");
  if (Accept(L"BETWEEN")) return Expr() && Expect(L"AND") && Expr();
  if (Accept(L"IN")) {
    if (!Expect(L"(")) return false;
    do {
      if (!Expr()) return false;
    } while (Accept(L","));
    return Expect(L")");
  }
  if (Accept(L"LIKE")) {
    if (!Expr()) return false;
    if (Accept(L"ESCAPE")) {
      if (Peek().kind != Kind::Text || Peek().text.size() != 1) return Fail(L"ESCAPE takes one quoted character");
      ++pos_;
    }
    return true;
  }
  if (negated) return Fail(L"NOT must be followed by BETWEEN, IN or LIKE here");
  for (const wchar_t* op : {L"=", L"<>", L"!=", L"<=", L">=", L"<", L">"}) {
    if (Accept(op)) return Expr();
  }
  return Fail(Peek().kind == Kind::End ? L"the clause ends without a comparison" : L"expected a comparison before \"" + Peek().raw + L"\"");
}

bool WhereClauseParser::Expr() { return Additive(); }

bool WhereClauseParser::Additive() {
  if (!Multiplicative()) return false;
  while (Accept(L"+") || Accept(L"-")) {
    if (!Multiplicative()) return false;
  }
  return true;
}

bool WhereClauseParser::Multiplicative() {
  if (!Unary()) return false;
  while (Accept(L"*") || Accept(L"/")) {
    if (!Unary()) return false;
  }
  return true;
}

bool WhereClauseParser::Unary() {
  if (!Enter()) return false;
  bool ok = (Accept(L"-") || Accept(L"+")) ? Unary() : Primary();
  --depth_;
  return ok;
}

bool WhereClauseParser::Primary() {
  const Token t = Peek();
  switch (t.kind) {
    case Kind::Number:
    case Kind::Text:
      ++pos_;
      return true;
    case Kind::QuotedName:
      ++pos_;
      return Field(t);
    case Kind::Symbol:
      if (t.text == L"(") {
        ++pos_;
        return Expr() && Expect(L")");
      }
      return Fail(L"unexpected \"" + t.raw + L"\"");
    case Kind::End:
      return Fail(L"the clause ends too early");
    case Kind::Name:
      break;
  }
  ++pos_;
  if (t.text == L"DATE" || t.text == L"TIMESTAMP" || t.text == L"TIME") {
    if (Peek().kind == Kind::Text) {
      const std::wstring& v = Peek().text;
      if (v.empty() || v.find_first_not_of(L"0123456789-: .T") != std::wstring::npos) return Fail(L"malformed date literal");
      ++pos_;
      return true;
    }
  }
  if (t.text == L"CURRENT_DATE" || t.text == L"CURRENT_TIMESTAMP" || t.text == L"CURRENT_TIME") return true;
  if (t.text == L"NULL") return true;
  if (IsSymbol(L"(")) return Function(t.text);
  return Field(t);
}

bool WhereClauseParser::Function(const std::wstring& name) {
  bool known = Sql92Functions().count(name) || (!standardized_ && NativeFunctions().count(name));
  if (!known) return Fail(L"unknown function " + name);
  Expect(L"(");
  if (name == L"CAST") {
    if (!Expr() || !Expect(L"AS")) return false;
    if (Peek().kind != Kind::Name || !CastTypes().count(Peek().text)) return Fail(L"unknown type in CAST");
    ++pos_;
    if (Accept(L"(")) {
      if (Peek().kind != Kind::Number) return Fail(L"malformed type size");
      ++pos_;
      if (Accept(L",")) {
        if (Peek().kind != Kind::Number) return Fail(L"malformed type size");
        ++pos_;
      }
      if (!Expect(L")")) return false;
    }
    return Expect(L")");
  }
  if (name == L"EXTRACT") {
    static const std::set<std::wstring> parts = {L"YEAR", L"MONTH", L"DAY", L"HOUR", L"MINUTE", L"SECOND"};
    if (Peek().kind != Kind::Name || !parts.count(Peek().text)) return Fail(L"unknown part in EXTRACT");
    ++pos_;
    return Expect(L"FROM") && Expr() && Expect(L")");
  }
  if (name == L"POSITION") return Expr() && Expect(L"IN") && Expr() && Expect(L")");
  if (name == L"SUBSTRING") {
    if (!Expr()) return false;
    if (Accept(L"FROM")) {
      if (!Expr()) return false;
      if (Accept(L"FOR") && !Expr()) return false;
      return Expect(L")");
    }
    while (Accept(L",")) {
      if (!Expr()) return false;
    }
    return Expect(L")");
  }
  if (name == L"TRIM") {
    bool side = Accept(L"BOTH") || Accept(L"LEADING") || Accept(L"TRAILING");
    if (side && Accept(L"FROM")) return Expr() && Expect(L")");
    if (!Expr()) return false;
    if (Accept(L"FROM")) return Expr() && Expect(L")");
    if (side) return Fail(L"TRIM needs FROM");
    return Expect(L")");
  }
  if (IsSymbol(L")")) return Fail(L"function " + name + L" needs arguments");
  do {
    if (!Expr()) return false;
  } while (Accept(L","));
  return Expect(L")");
}

bool WhereClauseParser::Field(const Token& token) {
  if (token.kind == Kind::Name) {
    if (ForbiddenWords().count(token.text)) return Fail(L"\"" + token.raw + L"\" is not allowed in a where clause");
    static const std::set<std::wstring> keywords = {L"AND", L"OR", L"NOT", L"IN", L"LIKE", L"ESCAPE", L"BETWEEN", L"IS"};
    if (keywords.count(token.text)) return Fail(L"unexpected \"" + token.raw + L"\"");
  }
  const std::wstring& name = token.kind == Kind::Name ? token.raw : token.text;
  if (fieldExists_ && !fieldExists_(name)) return Fail(L"unknown field " + name);
  return true;
}

}  // namespace tabulon
