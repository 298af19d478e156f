// Between libxml2's tree and QzXmlNode, for the SOAP message and the XML types.
#pragma once

#include <string>

#include <libxml/tree.h>

#include "Qzbase/XMLTypes.h"

// Refuses a document type declaration (nothing of it is loaded or expanded).
bool QzXmlHasDoctype(xmlDoc* doc);
// Converts an element and its subtree; false with why when it is deeper than the limit
// (depth counts from the element) or holds an entity reference.
bool QzXmlFromLibxml(xmlNode* element, int depth, QzXmlNode* out, std::wstring* why);
// Adds the element as the last child of parent, declaring namespaces where needed.
xmlNode* QzXmlToLibxml(xmlDoc* doc, xmlNode* parent, const QzXmlNode& element);
