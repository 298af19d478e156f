/*
 * Walks a request element's children in document order to find a parameter's text; the SLD and
 * layerDefs readers build on that walk.
 */
#include "wms/WMSChildParameters.h"

#include <Qzbase/BString.h>
#include <Qzbase/String.h>
#include <Qzbase/XMLElementReader.h>

namespace ovra {

std::wstring ReadChildParameter(IXMLElement* request, const wchar_t* name) {
  if (!request || !name) return {};
  ComPtr<IXMLElement> child;
  request->get_FirstChild(&child);
  while (child) {
    BString childName;
    child->get_LocalName(&childName);
    // The first match ends the walk, even when its text is empty.
    if (String(childName.c_str()).EqualsNoCase(name)) {
      BString text;
      child->get_Text(&text);
      return text.c_str();
    }
    ComPtr<IXMLElement> next;
    child->get_NextSibling(&next);
    child = next;
  }
  return {};
}

std::wstring ReadSLDBody(IXMLElement* request) {
  const std::wstring text = ReadChildParameter(request, L"SLD_BODY");
  // Empty text stays empty, so an absent body never turns into a bare declaration.
  if (text.empty() || text.find(L"<?xml") != std::wstring::npos) return text;
  return L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + text;
}

std::wstring ReadLayerDefsParameter(IXMLElement* request) { return ReadChildParameter(request, L"layerDefs"); }

}  // namespace ovra
