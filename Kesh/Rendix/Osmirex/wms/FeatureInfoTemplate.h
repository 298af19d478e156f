// The info formats of GetFeatureInfo made from the raw document by XSL templates: the
// built-in ones of the installation, those of the service's PathToCustomXslTemplateFolder,
// or one the client names there by xsl_template.
#pragma once

#include <string>

#include <ole/oleauto.h>

struct IStream;

namespace ovra {

// "<install>/Resources/Styles/WMS/": the folder above the one holding the platform's
// libraries.
std::wstring BuiltInFeatureInfoTemplateFolder();
// The template file of an info format; empty for a format without one.
std::wstring FeatureInfoTemplateFile(const std::wstring& infoFormat);
// True with the answer; false with the error message in `answer`. An xsl_template is an
// http(s) address, fetched from the allowed hosts only, or a file (path or file URL; a
// relative one taken from the custom folder, else the built-in one) inside the custom or
// the built-in template folder.
bool ApplyFeatureInfoTemplate(const std::wstring& rawDocument, const std::wstring& customFolder,
                              const std::wstring& xslTemplate, const std::wstring& infoFormat, std::wstring* answer);
bool TransformXmlWithXsl(const std::wstring& xml, const std::wstring& xsl, std::wstring* out);
HRESULT WriteUtf8ToStream(IStream* stream, const std::string& prefix, const std::wstring& text,
                          const std::string& suffix);

}  // namespace ovra
