/*
 * Checks where clauses and select lists against a small SQL grammar and rewrites where clauses for
 * SQLite or OGR SQL. Tokenize cuts the text into tokens_, and a recursive descent from Condition
 * down to Primary walks them by moving pos_. Checking and translating share that walk: emit_
 * decides whether the methods also append to out_. A method that refuses the input returns false,
 * with the first reason kept in error_. All of this state lives in the object, so one parser
 * handles one text at a time and must not be shared between threads without a lock.
 */
#include "WhereClauseParser.h"

#include <algorithm>
#include <climits>
#include <ctime>
#include <cwctype>
#include <map>
#include <set>

namespace tabulon {
namespace {

// Bounds the recursion, and with it the use of the call stack. Condition, Factor and Unary each
// take a level, so a condition in parentheses takes two: its Factor and the inner Condition.
constexpr int kMaxDepth = 64;

// Keywords, function names and types are compared in this form, so the word sets below must hold
// upper case entries.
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

// Reserves more than Field refuses: KEY cannot be a bare alias in a select list, yet it can be a
// bare field name in a where clause.
bool IsSqlReservedWord(const std::wstring& word) {
  static const std::set<std::wstring> operators = {L"AND", L"OR", L"NOT", L"NULL", L"IN", L"IS", L"LIKE", L"BETWEEN",
                                                   L"ESCAPE", L"TABLE", L"INDEX", L"VIEW", L"VALUES", L"SET", L"ON",
                                                   L"ALL", L"ANY", L"DISTINCT", L"KEY", L"PRIMARY", L"UNIQUE", L"DEFAULT"};
  std::wstring upper = Upper(word);
  return ForbiddenWords().count(upper) || operators.count(upper);
}

namespace {

// Accepted whether or not the parser is standardized. A name listed here still needs a form in
// TranslateFunction for the dialect in use.
const std::set<std::wstring>& Sql92Functions() {
  static const std::set<std::wstring> names = {L"UPPER", L"LOWER", L"CHAR_LENGTH", L"CHARACTER_LENGTH", L"SUBSTRING",
                                               L"TRIM",  L"POSITION", L"ABS", L"CEILING", L"FLOOR", L"ROUND", L"MOD",
                                               L"POWER", L"SQRT", L"CAST", L"EXTRACT", L"COALESCE", L"NULLIF"};
  return names;
}

// Accepted only when standardized_ is false.
const std::set<std::wstring>& NativeFunctions() {
  static const std::set<std::wstring> names = {L"LENGTH", L"SUBSTR", L"INSTR", L"IFNULL", L"LTRIM",
                                               L"RTRIM", L"CEIL", L"LOG", L"EXP"};
  return names;
}

// Keep these the same as the keys of the type map in TranslateFunction: a type found only here
// would pass Check and fail in Translate.
const std::set<std::wstring>& CastTypes() {
  static const std::set<std::wstring> names = {L"INTEGER", L"INT", L"SMALLINT", L"BIGINT", L"REAL", L"FLOAT",
                                               L"DOUBLE", L"NUMERIC", L"DECIMAL", L"CHAR", L"VARCHAR", L"TEXT",
                                               L"DATE", L"TIMESTAMP", L"TIME"};
  return names;
}

// Fewest and most arguments of the functions whose arguments are a plain list.
const std::map<std::wstring, std::pair<size_t, size_t>>& Arities() {
  // CAST, EXTRACT, POSITION and TRIM are absent because the syntax read in Function already fixes
  // their argument counts. SIZE_MAX means no upper limit.
  static const std::map<std::wstring, std::pair<size_t, size_t>> arities = {
      {L"UPPER", {1, 1}}, {L"LOWER", {1, 1}}, {L"CHAR_LENGTH", {1, 1}}, {L"CHARACTER_LENGTH", {1, 1}}, {L"ABS", {1, 1}},
      {L"CEILING", {1, 1}}, {L"FLOOR", {1, 1}}, {L"ROUND", {1, 2}}, {L"MOD", {2, 2}}, {L"POWER", {2, 2}}, {L"SQRT", {1, 1}},
      {L"COALESCE", {2, SIZE_MAX}}, {L"NULLIF", {2, 2}}, {L"SUBSTRING", {2, 3}}, {L"LENGTH", {1, 1}}, {L"SUBSTR", {2, 3}},
      {L"INSTR", {2, 2}}, {L"IFNULL", {2, 2}}, {L"LTRIM", {1, 2}}, {L"RTRIM", {1, 2}}, {L"CEIL", {1, 1}}, {L"LOG", {1, 2}},
      {L"EXP", {1, 1}}};
  return arities;
}

std::wstring Call(const std::wstring& function, const std::vector<std::wstring>& args) {
  std::wstring s = function + L"(";
  for (size_t i = 0; i < args.size(); ++i) s += (i ? L", " : L"") + args[i];
  return s + L")";
}

// False when fewer than n characters are left, so callers may ask about a position near the end
// without testing the length first.
bool Digits(const std::wstring& s, size_t at, size_t n) {
  if (at + n > s.size()) return false;
  for (size_t i = at; i < at + n; ++i) {
    if (!std::iswdigit(s[i])) return false;
  }
  return true;
}

// "hh:mm[:ss[.fff]]" from `at` to the end.
bool IsTimeText(const std::wstring& s, size_t at) {
  // The tests run left to right so that s[at + 2] is read only when it exists. "12:30" ends after
  // the minutes, while "12:30:" fails because two digits must follow the second colon.
  if (!Digits(s, at, 2) || at + 2 >= s.size() || s[at + 2] != L':' || !Digits(s, at + 3, 2)) return false;
  at += 5;
  if (at == s.size()) return true;
  if (s[at] != L':' || !Digits(s, at + 1, 2)) return false;
  at += 3;
  if (at == s.size()) return true;
  return s[at] == L'.' && at + 1 < s.size() && Digits(s, at + 1, s.size() - at - 1);
}

// "yyyy-mm-dd" at the start.
bool IsDateText(const std::wstring& s) {
  return Digits(s, 0, 4) && s.size() >= 10 && s[4] == L'-' && Digits(s, 5, 2) && s[7] == L'-' && Digits(s, 8, 2);
}

// SQLite's expression for the moment `when` in the form a GeoPackage keeps date-times in,
// "yyyy-mm-ddThh:mm:ss.fffZ".
std::wstring SqliteTimestamp(const std::wstring& when) { return L"strftime('%Y-%m-%dT%H:%M:%fZ', " + when + L")"; }

// Numbers as both dialects read them: no bare leading or trailing point.
std::wstring NumberSql(std::wstring n) {
  // ".5" becomes "0.5", "5." becomes "5.0" and "1.e3" becomes "1.0e3".
  if (!n.empty() && n[0] == L'.') n.insert(0, L"0");
  size_t dot = n.find(L'.');
  if (dot != std::wstring::npos && (dot + 1 == n.size() || !std::iswdigit(n[dot + 1]))) n.insert(dot + 1, L"0");
  return n;
}

// Whether letters beyond ASCII count here and in IsNamePart depends on the C locale.
bool IsNameStart(wchar_t c) { return c == L'_' || std::iswalpha(c); }
bool IsNamePart(wchar_t c) { return c == L'_' || std::iswalnum(c); }

}  // namespace

// fieldExists may be empty; names are then tested only by the resolver, during translation.
WhereClauseParser::WhereClauseParser(bool standardized, std::function<bool(const std::wstring&)> fieldExists)
    : standardized_(standardized), fieldExists_(std::move(fieldExists)) {}

// Keeps the first message, which is the closest to the cause, while callers unwind. It returns
// false so that a method can end with it.
bool WhereClauseParser::Fail(const std::wstring& why) {
  if (error_.empty()) error_ = why;
  return false;
}

// For keywords and names, text is the upper case form and raw is what was typed; for quoted
// tokens, text is the content without its quotes. After a failure the End token is missing, so
// callers must stop before they use Peek.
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
    // A point joins two names only when a name follows it, so "parcels.area" is one token but
    // "a.5" is a name and a number.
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
      // The exponent is taken only when a digit follows. In "1e" the letter stays behind and the
      // next test refuses it.
      if (i < n && (s[i] == L'e' || s[i] == L'E')) {
        size_t e = i + 1;
        if (e < n && (s[e] == L'+' || s[e] == L'-')) ++e;
        if (e < n && std::iswdigit(s[e])) {
          i = e;
          while (i < n && std::iswdigit(s[i])) ++i;
        }
      }
      // Without this, "12abc" in a select list would read as the number 12 with the alias abc.
      if (i < n && IsNamePart(s[i])) return Fail(L"malformed number");
      std::wstring raw = s.substr(start, i - start);
      out->push_back({Kind::Number, raw, raw});
      continue;
    }
    // A doubled quote stands for one quote: 'it''s' gives the text it's, and raw keeps the typed
    // form for select lists.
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
        // Tabs and line breaks may stand inside a text; only a null character is refused.
        if (s[i] == 0) return Fail(L"control characters are not allowed");
        text += s[i++];
      }
      if (!closed) return Fail(L"unbalanced quotes");
      out->push_back({Kind::Text, text, s.substr(start, i - start)});
      continue;
    }
    // There is no escape here: the next double quote ends the name.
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
    // Must run before the single symbols are read, or "--" would pass as two minus signs. "a --1"
    // is refused while "a - -1" is accepted.
    if ((c == L'-' && i + 1 < n && s[i + 1] == L'-') || (c == L'/' && i + 1 < n && s[i + 1] == L'*') ||
        (c == L'*' && i + 1 < n && s[i + 1] == L'/')) {
      return Fail(L"comments are not allowed");
    }
    // Tried before the single characters, so that "<=" is not split into "<" and "=".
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
  // Marks the end for the grammar methods, so none of them needs to compare pos_ with the token
  // count.
  out->push_back({Kind::End, L"", L""});
  return true;
}

// Resets what an earlier call left, so the object can be used again after a failure. It leaves
// out_ alone, because Translate runs through here with its own output.
bool WhereClauseParser::Check(const std::wstring& clause) {
  error_.clear();
  pos_ = 0;
  depth_ = 0;
  if (!Tokenize(clause, &tokens_)) return false;
  if (Peek().kind == Kind::End) return true;  // an empty clause selects everything
  if (!Condition()) return false;
  // The grammar stops at the first token it cannot use. In "a = 1 b" that is b, which is reported
  // here.
  if (Peek().kind != Kind::End) return Fail(L"unexpected \"" + Peek().raw + L"\"");
  return true;
}

// The output goes to *out only on success, so a failed call leaves the caller's text as it was and
// the reason in error_. An empty clause translates to an empty text.
bool WhereClauseParser::Translate(const std::wstring& clause, Dialect dialect, NameResolver resolve, std::wstring* out) {
  emit_ = true;
  dialect_ = dialect;
  resolve_ = std::move(resolve);
  out_.clear();
  bool ok = Check(clause);
  // Back to checking only, and the resolver is dropped, so whatever it captured is not kept past
  // this call.
  emit_ = false;
  resolve_ = nullptr;
  if (ok) *out = out_;
  out_.clear();
  return ok;
}

// Returns true in either mode so that a grammar method can end with it.
bool WhereClauseParser::Emit(const std::wstring& sql) {
  if (!emit_) return true;
  // Tokens stay apart, so that "- -" never becomes a comment.
  if (!out_.empty()) out_ += L' ';
  out_ += sql;
  return true;
}

// Takes the text without its quotes and doubles the inner ones again: it's goes out as 'it''s'.
bool WhereClauseParser::EmitText(const std::wstring& text) {
  if (!emit_) return true;
  // OGR's lexer takes a backslash before a quote as an escape: such a text would end
  // elsewhere than it does here.
  if (dialect_ == Dialect::OgrSql && (text.find(L"\\'") != std::wstring::npos || (!text.empty() && text.back() == L'\\'))) {
    return Fail(L"the data source cannot take a text with a backslash before a quote");
  }
  std::wstring quoted = L"'";
  for (wchar_t c : text) quoted += c == L'\'' ? std::wstring(L"''") : std::wstring(1, c);
  return Emit(quoted + L"'");
}

// DATE and TIME literals go out as plain texts. A timestamp takes the form the target compares
// with: strftime for SQLite, and for OGR a space in place of the T, so '2001-02-03T04:05' becomes
// '2001-02-03 04:05'.
bool WhereClauseParser::EmitDateLiteral(const std::wstring& kind, const std::wstring& value) {
  if (!emit_) return true;
  // IsDateText looks only at the first ten characters, so DATE also needs the exact length. For a
  // timestamp, a length over 11 covers the separator at index 10 and a time starting at 11.
  bool ok = kind == L"TIME"   ? IsTimeText(value, 0)
            : kind == L"DATE" ? IsDateText(value) && value.size() == 10
                              : IsDateText(value) && value.size() > 11 && (value[10] == L' ' || value[10] == L'T') && IsTimeText(value, 11);
  if (!ok) return Fail(L"malformed " + kind + L" literal '" + value + L"'");
  if (kind != L"TIMESTAMP") return EmitText(value);
  if (dialect_ == Dialect::SQLite) return Emit(SqliteTimestamp(L"'" + value + L"'"));
  std::wstring v = value;
  v[10] = L' ';
  return EmitText(v);
}

// Reads one expression and an optional alias per round. Nothing is translated: the expression is
// rebuilt from the typed tokens with single spaces, so "a+b" is returned as "a + b". After a
// failure, items may still hold the entries read so far.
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
    // column is set only for an expression of a single name; "(a)" or "a + 1" leaves it empty.
    if (pos_ == start + 1 && (tokens_[start].kind == Kind::Name || tokens_[start].kind == Kind::QuotedName)) {
      item.column = tokens_[start].kind == Kind::Name ? tokens_[start].raw : tokens_[start].text;
    }
    // Tested before the alias, since AS is itself a name token and a reserved word.
    bool as = IsWord(L"AS");
    if (as) ++pos_;
    // AS is optional, so a name right after an expression is its alias. A bare reserved word is
    // refused, which stops "a FROM t" at FROM; a quoted one is allowed.
    if (Peek().kind == Kind::Name || Peek().kind == Kind::QuotedName) {
      if (Peek().kind == Kind::Name && IsSqlReservedWord(Peek().text)) return Fail(L"\"" + Peek().raw + L"\" cannot be an alias");
      item.alias = Peek().kind == Kind::Name ? Peek().raw : Peek().text;
      ++pos_;
    } else if (as) {
      return Fail(L"AS names no alias");
    }
    items->push_back(std::move(item));
    if (Peek().kind == Kind::End) return true;
    // A comma must be followed by another item: after "a," the next round finds the end and Expr
    // fails.
    if (!Expect(L",")) return false;
  }
}

// Looking past the end gives the End token. There must be at least one token, which a successful
// Tokenize ensures.
const WhereClauseParser::Token& WhereClauseParser::Peek(size_t ahead) const {
  size_t i = std::min(pos_ + ahead, tokens_.size() - 1);
  return tokens_[i];
}

bool WhereClauseParser::IsSymbol(const wchar_t* symbol, size_t ahead) const {
  const Token& t = Peek(ahead);
  return t.kind == Kind::Symbol && t.text == symbol;
}

// Only bare names match, so the quoted name "AND" or the text 'AND' is not taken for the keyword.
bool WhereClauseParser::IsWord(const wchar_t* word, size_t ahead) const {
  const Token& t = Peek(ahead);
  return t.kind == Kind::Name && t.text == word;
}

// Moves on and emits only on a match; otherwise nothing changes, so alternatives can be tried in
// turn. "!=" goes out as "<>".
bool WhereClauseParser::Accept(const wchar_t* s) {
  if (IsSymbol(s) || IsWord(s)) {
    ++pos_;
    Emit(std::wstring(s) == L"!=" ? L"<>" : s);
    return true;
  }
  return false;
}

bool WhereClauseParser::Expect(const wchar_t* s) {
  if (Accept(s)) return true;
  return Fail(std::wstring(L"expected ") + s + (Peek().kind == Kind::End ? L" at the end" : L" before \"" + Peek().raw + L"\""));
}

// A method that enters must lower depth_ again before it returns true, or neighbouring parts would
// count as nested ones.
bool WhereClauseParser::Enter() {
  if (++depth_ > kMaxDepth) return Fail(L"the clause is nested too deeply");
  return true;
}

// OR binds loosest. "a = 1 OR b = 2 AND c = 3" is read as two Terms, the second holding both sides
// of the AND.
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

// NOT applies to the next Factor alone, so in "NOT a = 1 AND b = 2" it covers only the first
// comparison.
bool WhereClauseParser::Factor() {
  if (!Enter()) return false;
  bool ok;
  if (Accept(L"NOT")) {
    ok = Factor();
  } else if (IsSymbol(L"(")) {
    // "(" opens either a nested condition or an expression such as "(a + b) > 1".
    size_t start = pos_, startOut = out_.size();
    // The condition is tried first. For "(a + b) > 1" it reads a + b, finds no comparison before
    // the ")" and fails; the saved position, output and error are then put back and Predicate
    // reads the same tokens.
    std::wstring savedError = error_;
    ++pos_;
    Emit(L"(");
    // A nested condition can be followed only by these. "(a = 1) > 0" therefore goes to Predicate,
    // which refuses it at the "=".
    if (Condition() && Accept(L")") &&
        (Peek().kind == Kind::End || IsSymbol(L")") || IsWord(L"AND") || IsWord(L"OR"))) {
      ok = true;
    } else {
      pos_ = start;
      out_.resize(startOut);
      // Fail keeps the first message, so one left by the abandoned attempt would hide the real
      // reason.
      error_ = savedError;
      ok = Predicate();
    }
  } else {
    ok = Predicate();
  }
  --depth_;
  return ok;
}

// Reads one expression and then the single test applied to it. A bare expression is not a
// condition: "a + 1" alone fails.
bool WhereClauseParser::Predicate() {
  if (!Expr()) return false;
  if (Accept(L"IS")) {
    Accept(L"NOT");
    return Expect(L"NULL");
  }
  // Accept has already emitted the NOT, so "a NOT IN (1, 2)" keeps its word order; the flag only
  // serves the error below.
  bool negated = Accept(L"NOT");
  // The AND of BETWEEN is taken here, before Term can see it. In "a BETWEEN 1 AND 5 AND b = 2"
  // only the second AND joins two conditions.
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
      // The length is that of the unquoted text, so '''' counts as one character. For OGR,
      // EmitText refuses a backslash here.
      if (Peek().kind != Kind::Text || Peek().text.size() != 1) return Fail(L"ESCAPE takes one quoted character");
      ++pos_;
      return EmitText(tokens_[pos_ - 1].text);
    }
    return true;
  }
  if (negated) return Fail(L"NOT must be followed by BETWEEN, IN or LIKE here");
  // The order does not matter, because "<=" is already one token. Only one comparison is read, so
  // "a < b < c" fails at the second "<".
  for (const wchar_t* op : {L"=", L"<>", L"!=", L"<=", L">=", L"<", L">"}) {
    if (Accept(op)) return Expr();
  }
  return Fail(Peek().kind == Kind::End ? L"the clause ends without a comparison" : L"expected a comparison before \"" + Peek().raw + L"\"");
}

bool WhereClauseParser::Expr() { return Additive(); }

// Tokens go out in the order they were read, without added parentheses, so the target applies its
// own precedence to them.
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

// Signs recurse through Enter, so a long row of them runs into the depth limit instead of filling
// the stack.
bool WhereClauseParser::Unary() {
  if (!Enter()) return false;
  bool ok = (Accept(L"-") || Accept(L"+")) ? Unary() : Primary();
  --depth_;
  return ok;
}

// Reads one operand: a literal, a field, a function call or an expression in parentheses.
bool WhereClauseParser::Primary() {
  const Token t = Peek();
  switch (t.kind) {
    case Kind::Number:
      ++pos_;
      return Emit(NumberSql(t.text));
    case Kind::Text:
      ++pos_;
      return EmitText(t.text);
    case Kind::QuotedName:
      ++pos_;
      return Field(t);
    case Kind::Symbol:
      if (t.text == L"(") {
        ++pos_;
        Emit(L"(");
        return Expr() && Expect(L")");
      }
      return Fail(L"unexpected \"" + t.raw + L"\"");
    case Kind::End:
      return Fail(L"the clause ends too early");
    case Kind::Name:
      break;
  }
  ++pos_;
  // These words start a literal only when a text follows. Otherwise they fall through, so a field
  // called DATE still works in "DATE > 5".
  if (t.text == L"DATE" || t.text == L"TIMESTAMP" || t.text == L"TIME") {
    if (Peek().kind == Kind::Text) {
      const std::wstring& v = Peek().text;
      // This character test also runs in Check; the full shape is tested by EmitDateLiteral, when
      // translating.
      if (v.empty() || v.find_first_not_of(L"0123456789-: .T") != std::wstring::npos) return Fail(L"malformed date literal");
      std::wstring value = v;
      ++pos_;
      return EmitDateLiteral(t.text, value);
    }
  }
  if (t.text == L"CURRENT_DATE" || t.text == L"CURRENT_TIMESTAMP" || t.text == L"CURRENT_TIME") {
    if (!emit_) return true;
    // SQLite's own CURRENT_TIMESTAMP has a space where the stored form has a T, so comparing them
    // as texts would go wrong. The other two keywords pass unchanged.
    if (dialect_ == Dialect::SQLite) return Emit(t.text == L"CURRENT_TIMESTAMP" ? SqliteTimestamp(L"'now'") : t.text);
    // OGR's SQL has no clock: the moment of the query, in UTC as SQLite gives it.
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    // The time is fixed at translation, so a clause that is kept and used again still carries the
    // old moment.
    gmtime_r(&now, &utc);
    wchar_t text[32];
    const wchar_t* format = t.text == L"CURRENT_DATE" ? L"%Y-%m-%d" : t.text == L"CURRENT_TIME" ? L"%H:%M:%S" : L"%Y-%m-%d %H:%M:%S";
    if (std::wcsftime(text, 32, format, &utc) == 0) return Fail(L"the current time is not known");
    return EmitText(text);
  }
  // Must come before Field, which would look NULL up as a field name.
  if (t.text == L"NULL") return Emit(L"NULL");
  // Only a following "(" makes a name a function, so a field called LENGTH can be used bare.
  if (IsSymbol(L"(")) return Function(t.text);
  return Field(t);
}

// Cuts out what Expr appended, minus the space Emit put in front. When only checking, the cut is
// empty but still counts as an argument. The output stays in out_ until Function removes it.
bool WhereClauseParser::Arg(std::vector<std::wstring>* args) {
  size_t start = out_.size();
  if (!Expr()) return false;
  std::wstring arg = out_.substr(start);
  if (!arg.empty() && arg[0] == L' ') arg.erase(0, 1);
  args->push_back(std::move(arg));
  return true;
}

bool WhereClauseParser::Function(const std::wstring& name) {
  bool known = Sql92Functions().count(name) || (!standardized_ && NativeFunctions().count(name));
  if (!known) return Fail(L"unknown function " + name);
  // The tokens of the call are read into `args`, `word` and `size`, then written anew.
  size_t mark = out_.size();
  std::vector<std::wstring> args;
  std::wstring word, size;
  auto parse = [&]() -> bool {
    // Primary has already seen this "(", so the result needs no test.
    Expect(L"(");
    if (name == L"CAST") {
      if (!Arg(&args) || !Expect(L"AS")) return false;
      if (Peek().kind != Kind::Name || !CastTypes().count(Peek().text)) return Fail(L"unknown type in CAST");
      word = Peek().text;
      ++pos_;
      // The size is rebuilt from the tokens, because what Accept emits here is thrown away later:
      // DECIMAL(10,2) gives "(10, 2)".
      if (Accept(L"(")) {
        if (Peek().kind != Kind::Number) return Fail(L"malformed type size");
        size = L"(" + Peek().text;
        ++pos_;
        if (Accept(L",")) {
          if (Peek().kind != Kind::Number) return Fail(L"malformed type size");
          size += L", " + Peek().text;
          ++pos_;
        }
        if (!Expect(L")")) return false;
        size += L")";
      }
      return Expect(L")");
    }
    // The part is matched as a word and not read by Expr, which would take YEAR for a field.
    if (name == L"EXTRACT") {
      static const std::set<std::wstring> parts = {L"YEAR", L"MONTH", L"DAY", L"HOUR", L"MINUTE", L"SECOND"};
      if (Peek().kind != Kind::Name || !parts.count(Peek().text)) return Fail(L"unknown part in EXTRACT");
      word = Peek().text;
      ++pos_;
      return Expect(L"FROM") && Arg(&args) && Expect(L")");
    }
    // Expr stops at IN, since only Predicate treats it as an operator. args holds the text sought,
    // then the text searched.
    if (name == L"POSITION") return Arg(&args) && Expect(L"IN") && Arg(&args) && Expect(L")");
    // Both spellings give the same arguments: SUBSTRING(name FROM 2 FOR 3) and SUBSTRING(name, 2,
    // 3) give name, 2, 3.
    if (name == L"SUBSTRING") {
      if (!Arg(&args)) return false;
      if (Accept(L"FROM")) {
        if (!Arg(&args)) return false;
        if (Accept(L"FOR") && !Arg(&args)) return false;
        return Expect(L")");
      }
      while (Accept(L",")) {
        if (!Arg(&args)) return false;
      }
      return Expect(L")");
    }
    if (name == L"TRIM") {
      // Read as the trimmed text, then the characters to trim, if any.
      bool side = Accept(L"BOTH") || Accept(L"LEADING") || Accept(L"TRAILING");
      if (side) word = tokens_[pos_ - 1].text;
      // The form without characters, such as TRIM(BOTH FROM name), leaves a single argument.
      if (side && Accept(L"FROM")) return Arg(&args) && Expect(L")");
      if (!Arg(&args)) return false;
      if (Accept(L"FROM")) {
        if (!Arg(&args)) return false;
        // The characters come first in the SQL, the text first in args: TRIM(LEADING 'x' FROM
        // name) gives name, 'x'.
        std::swap(args[0], args[1]);
        return Expect(L")");
      }
      if (side) return Fail(L"TRIM needs FROM");
      return Expect(L")");
    }
    if (IsSymbol(L")")) return Fail(L"function " + name + L" needs arguments");
    do {
      if (!Arg(&args)) return false;
    } while (Accept(L","));
    return Expect(L")");
  };
  if (!parse()) return false;
  if (!emit_) return true;
  // Drops the "(" and the arguments as they were first emitted; the name itself was never emitted.
  // The call is then written once, in the target's form.
  out_.resize(mark);
  return TranslateFunction(name, args, word, size);
}

// args are already in the target dialect and in the order Function settled on. Argument counts are
// tested here, so only when translating.
bool WhereClauseParser::TranslateFunction(const std::wstring& name, const std::vector<std::wstring>& args, const std::wstring& word,
                                          const std::wstring& size) {
  auto arity = Arities().find(name);
  if (arity != Arities().end() && (args.size() < arity->second.first || args.size() > arity->second.second)) {
    return Fail(L"wrong number of arguments to " + name);
  }
  if (name == L"CAST") {
    // SQLite has no date types, so DATE, TIMESTAMP and TIME become TEXT there.
    static const std::map<std::wstring, std::pair<const wchar_t*, const wchar_t*>> types = {
        // type: SQLite's, OGR's
        {L"INTEGER", {L"INTEGER", L"integer"}}, {L"INT", {L"INTEGER", L"integer"}},     {L"SMALLINT", {L"INTEGER", L"smallint"}},
        {L"BIGINT", {L"INTEGER", L"bigint"}},   {L"REAL", {L"REAL", L"float"}},         {L"FLOAT", {L"REAL", L"float"}},
        {L"DOUBLE", {L"REAL", L"float"}},       {L"NUMERIC", {L"NUMERIC", L"numeric"}}, {L"DECIMAL", {L"NUMERIC", L"numeric"}},
        {L"CHAR", {L"TEXT", L"character"}},     {L"VARCHAR", {L"TEXT", L"character"}},  {L"TEXT", {L"TEXT", L"character"}},
        {L"DATE", {L"TEXT", L"date"}},          {L"TIMESTAMP", {L"TEXT", L"timestamp"}}, {L"TIME", {L"TEXT", L"time"}}};
    auto type = types.find(word);
    if (type == types.end()) return Fail(L"unknown type in CAST");
    if (dialect_ == Dialect::SQLite) return Emit(L"CAST(" + args[0] + L" AS " + type->second.first + L")");
    std::wstring ogr = type->second.second;
    // Only these two OGR types keep the size. CAST(a AS VARCHAR(20)) becomes character(20) for OGR
    // and plain TEXT for SQLite.
    bool sized = ogr == L"character" || ogr == L"numeric";
    return Emit(L"CAST(" + args[0] + L" AS " + ogr + (sized ? size : L"") + L")");
  }
  // Besides CAST, OGR gets only SUBSTR and MOD; any other function fails with a message instead of
  // reaching the data source.
  if (dialect_ == Dialect::OgrSql) {
    if (name == L"SUBSTRING" || name == L"SUBSTR") return Emit(Call(L"SUBSTR", args));
    // The inner parentheses keep each argument whole: MOD(a + b, 3) becomes ((a + b) % (3)).
    if (name == L"MOD") return Emit(L"((" + args[0] + L") % (" + args[1] + L"))");
    return Fail(L"the data source has no function " + name);
  }
  if (name == L"CHAR_LENGTH" || name == L"CHARACTER_LENGTH") return Emit(Call(L"LENGTH", args));
  if (name == L"SUBSTRING") return Emit(Call(L"SUBSTR", args));
  // INSTR takes the searched text first, so the arguments change places: POSITION('a' IN name)
  // becomes INSTR(name, 'a').
  if (name == L"POSITION") return Emit(Call(L"INSTR", {args[1], args[0]}));
  if (name == L"TRIM") return Emit(Call(word == L"LEADING" ? L"LTRIM" : word == L"TRAILING" ? L"RTRIM" : L"TRIM", args));
  if (name == L"EXTRACT") {
    static const std::map<std::wstring, const wchar_t*> formats = {{L"YEAR", L"%Y"}, {L"MONTH", L"%m"}, {L"DAY", L"%d"},
                                                                   {L"HOUR", L"%H"}, {L"MINUTE", L"%M"}};
    // %f includes the fraction of the second, hence REAL where the other parts are INTEGER.
    // strftime returns text, and without the cast a comparison with a number would not be numeric.
    if (word == L"SECOND") return Emit(L"CAST(strftime('%f', " + args[0] + L") AS REAL)");
    // at() finds each word that gets here: Function admits only the six parts, and SECOND has
    // already returned.
    return Emit(L"CAST(strftime('" + std::wstring(formats.at(word)) + L"', " + args[0] + L") AS INTEGER)");
  }
  return Emit(Call(name, args));
}

bool WhereClauseParser::Field(const Token& token) {
  // Quoted names skip these tests, so a field called ORDER can be reached as "ORDER".
  if (token.kind == Kind::Name) {
    if (ForbiddenWords().count(token.text)) return Fail(L"\"" + token.raw + L"\" is not allowed in a where clause");
    static const std::set<std::wstring> keywords = {L"AND", L"OR", L"NOT", L"IN", L"LIKE", L"ESCAPE", L"BETWEEN", L"IS"};
    if (keywords.count(token.text)) return Fail(L"unexpected \"" + token.raw + L"\"");
  }
  // The name is looked up as typed; the upper case form served only the keyword tests.
  const std::wstring& name = token.kind == Kind::Name ? token.raw : token.text;
  if (fieldExists_ && !fieldExists_(name)) return Fail(L"unknown field " + name);
  if (!emit_) return true;
  std::wstring sql;
  // The resolver's text goes out unchanged, so any quoting the target needs is up to the resolver.
  // Without a resolver, translating a field fails.
  if (!resolve_ || !resolve_(name, &sql)) return Fail(L"unknown field " + name);
  return Emit(sql);
}

}  // namespace tabulon
