#include <algorithm>

#include <ole/comptr.h>

#include "Qzbase/BString.h"
#include "Qzbase/ClassRegistry.h"
#include "Qzbase/IJSONObject.h"
#include "Qzbase/RESTSupport.h"
#include "Qzbase/String.h"

namespace RESTSupport {

RESTResource::RESTResource(RESTNodeKind kind, const wchar_t* name, RESTHandler handler, RESTHandler memberHandler,
                           const wchar_t* tag, bool flag, bool memberFlag)
    : kind_(kind),
      name_(name ? name : L""),
      handler_(handler),
      memberHandler_(memberHandler),
      tag_(tag ? tag : L""),
      flag_(flag),
      memberFlag_(memberFlag) {}

namespace {
HRESULT AddChild(std::vector<RESTResource*>& list, RESTResource* child) {
  if (std::find(list.begin(), list.end(), child) != list.end()) return S_FALSE;
  list.push_back(child);
  return S_OK;
}

RESTResource* FindByName(const std::vector<RESTResource*>& list, const wchar_t* name) {
  if (!name) return nullptr;
  for (RESTResource* node : list)
    if (node->Name() == name) return node;
  return nullptr;
}
}  // namespace

HRESULT RESTResource::AddResource(RESTResource* child) {
  if (!child || child->Kind() == RESTNodeKind::Operation || kind_ == RESTNodeKind::Operation) return E_INVALIDARG;
  return AddChild(resources_, child);
}

HRESULT RESTResource::AddOperation(RESTResource* operation) {
  if (!operation || operation->Kind() != RESTNodeKind::Operation || kind_ == RESTNodeKind::Operation)
    return E_INVALIDARG;
  return AddChild(operations_, operation);
}

RESTResource* RESTResource::FindChildResource(const wchar_t* name) const { return FindByName(resources_, name); }
RESTResource* RESTResource::FindOperation(const wchar_t* name) const { return FindByName(operations_, name); }

RESTDispatcher::RESTDispatcher() = default;
RESTDispatcher::~RESTDispatcher() = default;

RESTResource* RESTDispatcher::Own(std::unique_ptr<RESTResource> node) {
  nodes_.push_back(std::move(node));
  return nodes_.back().get();
}

RESTResource* RESTDispatcher::CreateRESTResource(const wchar_t* name, RESTHandler handler, const wchar_t* tag,
                                                 bool flag) {
  return Own(std::unique_ptr<RESTResource>(
      new RESTResource(RESTNodeKind::Resource, name, handler, nullptr, tag, flag, false)));
}

RESTResource* RESTDispatcher::CreateRESTResource(const wchar_t* name, RESTHandler handler, bool flag) {
  return CreateRESTResource(name, handler, nullptr, flag);
}

RESTResource* RESTDispatcher::CreateRESTCollectionResource(const wchar_t* name, RESTHandler collectionHandler,
                                                           RESTHandler memberHandler, const wchar_t* tag, bool flag,
                                                           bool memberFlag) {
  return Own(std::unique_ptr<RESTResource>(
      new RESTResource(RESTNodeKind::Collection, name, collectionHandler, memberHandler, tag, flag, memberFlag)));
}

RESTResource* RESTDispatcher::CreateRESTOperation(const wchar_t* name, RESTHandler handler,
                                                  const StringArray& parameterNames, const StringArray& outputFormats,
                                                  const wchar_t* tag) {
  RESTResource* node = Own(std::unique_ptr<RESTResource>(
      new RESTResource(RESTNodeKind::Operation, name, handler, nullptr, tag, true, false)));
  node->parameters_ = parameterNames;
  node->formats_ = outputFormats.empty() ? StringArray{L"json"} : outputFormats;
  return node;
}

RESTResource* RESTDispatcher::CreateRESTOperation(const wchar_t* name, RESTHandler handler,
                                                  const StringArray& parameterNames,
                                                  const StringArray& outputFormats) {
  return CreateRESTOperation(name, handler, parameterNames, outputFormats, nullptr);
}

HRESULT RESTDispatcher::Init(void* context, RESTResource* root, RESTCapabilityCallback callback) {
  bool ours = std::any_of(nodes_.begin(), nodes_.end(), [root](const auto& n) { return n.get() == root; });
  if (!root || !ours || root->Kind() == RESTNodeKind::Operation) return E_INVALIDARG;
  context_ = context;
  root_ = root;
  callback_ = callback;
  return S_OK;
}

namespace {
std::vector<std::wstring> SplitPath(const wchar_t* path) {
  std::vector<std::wstring> segments;
  std::wstring current;
  for (const wchar_t* p = path ? path : L""; *p; ++p) {
    if (*p == L'/') {
      if (!current.empty()) segments.push_back(std::move(current));
      current.clear();
    } else {
      current += *p;
    }
  }
  if (!current.empty()) segments.push_back(std::move(current));
  return segments;
}

bool IsMalformedInput(const wchar_t* input) {
  if (!input || !*input) return false;
  ComPtr<IJSONObject> object;
  if (FAILED(QzCreateInstance(CLSID_JSONObject, nullptr, CLSCTX_ALL, IID_IJSONObject, object.OutVoid())) || !object)
    return true;
  HRESULT hr = object->FromJSONString(BString(input));
  SetErrorInfo(0, nullptr);
  return FAILED(hr);
}
}  // namespace

HRESULT RESTDispatcher::HandleRequest(const wchar_t* capabilities, const wchar_t* resourcePath,
                                      const wchar_t* operationName, const wchar_t* operationInput,
                                      const wchar_t* outputFormat, IJSONObject* requestProperties,
                                      IJSONObject** responseProperties, VARIANT* response) {
  if (!response) return E_POINTER;
  if (!root_) return HandleError(RESTError::GenericError, responseProperties, response);

  // Walk the path: a collection's next segment is a member id, the children of a collection
  // are reached below a member.
  PathValues pathValues;
  RESTResource* node = root_;
  RESTResource* resource = root_;  // the resource the request is about (for the callback)
  bool atMember = false;
  std::vector<std::wstring> segments = SplitPath(resourcePath);
  std::wstring operation = operationName ? operationName : L"";
  for (size_t i = 0; i < segments.size(); ++i) {
    const std::wstring& segment = segments[i];
    if (node->Kind() == RESTNodeKind::Collection && !atMember) {
      pathValues[node->Name()] = segment;
      atMember = true;
      continue;
    }
    RESTResource* child = node->FindChildResource(segment.c_str());
    if (!child && operation.empty() && i + 1 == segments.size() && node->FindOperation(segment.c_str())) {
      operation = segment;  // the operation given as the last segment
      break;
    }
    if (!child) return HandleError(400, L"Invalid URL", responseProperties, response);
    node = resource = child;
    atMember = false;
  }

  RESTHandler handler = nullptr;
  RESTResource* answered = node;
  std::wstring format = outputFormat ? outputFormat : L"";
  if (!operation.empty()) {
    if (node->Kind() == RESTNodeKind::Collection && !atMember)
      return HandleError(400, L"Invalid URL", responseProperties, response);
    answered = node->FindOperation(operation.c_str());
    if (!answered) return HandleError(400, L"Unsupported operation", responseProperties, response);
    const StringArray& formats = answered->OutputFormats();
    if (format.empty()) {
      format = formats.front();
    } else if (std::none_of(formats.begin(), formats.end(),
                            [&](const std::wstring& f) { return String(f).EqualsNoCase(format.c_str()); })) {
      return HandleError(RESTError::BadOutputFormat, responseProperties, response);
    }
    if (IsMalformedInput(operationInput)) {
      RESTError error(RESTError::InvalidArgs);
      error.AddDetail(L"Unable to parse the operation input as a JSON object.");
      return HandleError(error, responseProperties, response);
    }
    handler = answered->Handler();
  } else if (node->Kind() == RESTNodeKind::Collection) {
    if (!atMember && !node->Flag()) return HandleError(400, L"Invalid URL", responseProperties, response);
    handler = atMember ? node->MemberHandler() : node->Handler();
  } else {
    handler = node->Handler();
  }
  if (!handler) return HandleError(400, L"Invalid URL", responseProperties, response);

  if (callback_ && !callback_(context_, capabilities ? capabilities : L"", resource->Name().c_str(), operation.c_str()))
    return HandleError(RESTError::CapabilityError, responseProperties, response);

  VariantClear(response);
  HRESULT hr = handler(context_, capabilities ? capabilities : L"", answered, pathValues,
                       operationInput ? operationInput : L"", format.c_str(), requestProperties, responseProperties,
                       response);
  if (FAILED(hr) && response->vt == VT_EMPTY) return HandleError(hr, responseProperties, response);
  return hr;
}

namespace {
void AddStrings(IJSONObject* object, const wchar_t* name, const StringArray& items) {
  ComPtr<IJSONArray> array;
  if (FAILED(object->CreateMemberArray(BString(name), &array)) || !array) return;
  for (const auto& item : items) array->AddString(BString(item));
}

void WriteNode(const RESTResource* node, IJSONObject* out) {
  out->AddString(BString(L"name"), BString(node->Name()));
  if (node->Kind() == RESTNodeKind::Collection) out->AddBoolean(BString(L"isCollection"), VARIANT_TRUE);
  if (node->Kind() == RESTNodeKind::Operation) {
    AddStrings(out, L"parameters", node->ParameterNames());
    AddStrings(out, L"outputFormats", node->OutputFormats());
    return;
  }
  ComPtr<IJSONArray> resources, operations;
  out->CreateMemberArray(BString(L"resources"), &resources);
  out->CreateMemberArray(BString(L"operations"), &operations);
  for (const RESTResource* child : node->Resources()) {
    ComPtr<IJSONObject> item;
    if (resources && SUCCEEDED(resources->CreateObject(&item)) && item) WriteNode(child, item);
  }
  for (const RESTResource* child : node->Operations()) {
    ComPtr<IJSONObject> item;
    if (operations && SUCCEEDED(operations->CreateObject(&item)) && item) WriteNode(child, item);
  }
}
}  // namespace

HRESULT RESTDispatcher::GetSchema(BSTR* schema) const {
  if (!schema) return E_POINTER;
  *schema = nullptr;
  if (!root_) return E_FAIL;
  ComPtr<IJSONObject> out;
  HRESULT hr = QzCreateInstance(CLSID_JSONObject, nullptr, CLSCTX_ALL, IID_IJSONObject, out.OutVoid());
  if (FAILED(hr)) return hr;
  WriteNode(root_, out);
  return out->ToJSONString(schema);
}

}  // namespace RESTSupport
