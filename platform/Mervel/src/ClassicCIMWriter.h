// Writes classic symbols, colours and renderers as CIM JSON, which the CIM serializer
// turns into CIM objects. One writer per conversion; Failed() tells whether a part could
// not be expressed, Error() why.
#pragma once

#include <string>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <Carto/ClassicSymbols.h>
#include <Carto/FillSymbol.h>
#include <ole/comptr.h>

namespace Kesh {

class ClassicCIMWriter {
 public:
  // A symbol object: CIMPointSymbol, CIMLineSymbol, CIMPolygonSymbol or CIMTextSymbol.
  // False (and nothing written) for an object that is no classic symbol.
  bool Symbol(IUnknown* symbol);
  // {"type": "CIMSymbolReference", "symbol": ...}; false (and Failed()) for an object that
  // is no symbol.
  bool SymbolReference(IUnknown* symbol);
  // `key` and the symbol reference; nothing for a null symbol.
  bool SymbolReferenceMember(const char* key, IUnknown* symbol);
  // `key` and the colour; nothing for a null colour or one flagged null.
  void ColorMember(const char* key, IColor* color);
  // A CIMRGBColor; false and nothing written for a null colour or one flagged null.
  bool Color(IColor* color);

  void Key(const char* name) { writer_.Key(name); }
  void Text(const wchar_t* text);
  void Text(const char* text) { writer_.String(text); }
  void Number(double value);
  void Integer(LONG value) { writer_.Int(value); }
  void Bool(bool value) { writer_.Bool(value); }
  void Null() { writer_.Null(); }
  void StartObject(const char* type);
  void EndObject() { writer_.EndObject(); }
  void StartArray() { writer_.StartArray(); }
  void EndArray() { writer_.EndArray(); }
  // A JSON text written as it is (a geometry).
  void Raw(const std::string& json);

  void Fail(const wchar_t* why) {
    if (error_.empty()) error_ = why;
  }
  bool Failed() const { return !error_.empty(); }
  const std::wstring& Error() const { return error_; }
  // The JSON written so far.
  std::wstring Json() const;

 private:
  void MarkerSymbol(IMarkerSymbol* marker);
  void LineSymbol(ILineSymbol* line);
  void PolygonSymbol(IFillSymbol* fill);
  void TextSymbol(ITextSymbol* text);
  // One solid stroke layer of a classic line (its style as dashes).
  void StrokeLayer(ILineSymbol* line);
  void HatchLayer(IColor* color, double rotation);
  void PictureURL(IUnknown* picture);
  void FillLayers(IFillSymbol* fill, bool withOutline);
  // A text background as the text symbol's callout, and a background's margins.
  void Callout(IUnknown* background);
  void Margin(IUnknown* background);

  rapidjson::StringBuffer buffer_;
  rapidjson::Writer<rapidjson::StringBuffer> writer_{buffer_};
  std::wstring error_;
};

}  // namespace Kesh
