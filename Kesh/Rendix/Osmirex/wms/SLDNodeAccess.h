// Small helpers of the SLD readers: XPath selections below a node, node texts, and CIM
// objects created by class id.
#pragma once

#include <string>
#include <vector>

#include <ole/comptr.h>

#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/XMLDocument.h>

namespace ovra::sld {

// The first node the path selects below `node`, or null.
inline ComPtr<IXMLDOMNode> Select(IXMLDOMNode* node, const wchar_t* path) {
  ComPtr<IXMLDOMNode> found;
  if (node && node->selectSingleNode(BString(path), &found) != S_OK) found.Reset();
  return found;
}

// Every node the path selects below `node`, in document order.
inline std::vector<ComPtr<IXMLDOMNode>> SelectAll(IXMLDOMNode* node, const wchar_t* path) {
  std::vector<ComPtr<IXMLDOMNode>> nodes;
  ComPtr<IXMLDOMNodeList> list;
  LONG count = 0;
  if (!node || FAILED(node->selectNodes(BString(path), &list)) || !list || FAILED(list->get_length(&count)))
    return nodes;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IXMLDOMNode> item;
    if (list->get_item(i, &item) == S_OK && item) nodes.push_back(item);
  }
  return nodes;
}

// The text content of the node and its descendants; empty for none.
inline std::wstring Text(IXMLDOMNode* node) {
  BString text;
  if (!node || FAILED(node->get_text(text.Out()))) return std::wstring();
  return text.c_str();
}

// The text of the first node the path selects, or the fallback when none is selected.
inline std::wstring TextOr(IXMLDOMNode* node, const wchar_t* path, const std::wstring& fallback) {
  ComPtr<IXMLDOMNode> found = Select(node, path);
  return found ? Text(found.get()) : fallback;
}

template <class I>
ComPtr<I> Create(REFCLSID clsid) {
  ComPtr<I> object;
  if (FAILED(QzCreateInstance(clsid, nullptr, CLSCTX_ALL, ole::iid_of<I>(), object.OutVoid()))) object.Reset();
  return object;
}

}  // namespace ovra::sld
