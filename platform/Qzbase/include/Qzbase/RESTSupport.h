// The REST dispatcher of a server object: a tree of resources, collection resources and
// operations, each bound to a handler. A request path is matched against the tree (a
// collection's member is addressed by one path segment, recorded as the path value under
// the collection's name); the capability callback is asked before the handler runs; errors
// are answered as {"error": {"code", "message", "details"}}.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <ole/oleauto.h>

struct IJSONObject;

namespace RESTSupport {

class RESTResource;

// Collection name to member id.
typedef std::unordered_map<std::wstring, std::wstring> PathValues;
typedef std::vector<std::wstring> StringArray;

// context; capabilities (enabled ones, comma-separated); the node answered; path values;
// operation input (JSON text, may be empty); output format; request properties (may be
// null); out response properties; the response.
typedef HRESULT (*RESTHandler)(void* context, const wchar_t* capabilities, RESTResource* resource,
                               const PathValues& pathValues, const wchar_t* operationInput,
                               const wchar_t* outputFormat, IJSONObject* requestProperties,
                               IJSONObject** responseProperties, VARIANT* response);

// context, capabilities, resource name, operation name (empty for a resource request).
typedef bool (*RESTCapabilityCallback)(void* context, const wchar_t* capabilities, const wchar_t* resourceName,
                                       const wchar_t* operationName);

class RESTError {
 public:
  RESTError(int code, const wchar_t* message);
  RESTError(const RESTError&) = default;
  RESTError& operator=(const RESTError&) = default;

  int Code() const { return code_; }
  const std::wstring& Message() const { return message_; }
  const std::vector<std::wstring>& Details() const { return details_; }
  void AddDetail(const wchar_t* detail);
  // E_INVALIDARG for 400, E_ACCESSDENIED for 401 and 403, E_FAIL otherwise.
  HRESULT Result() const;

  static const RESTError InvalidArgs;      // 400 "Invalid or missing input parameters."
  static const RESTError BadOutputFormat;  // 400 "Invalid or unsupported output format."
  static const RESTError GenericError;     // 500 "Unable to complete operation."
  static const RESTError AccessDenied;     // 403 "Access denied."
  static const RESTError CapabilityError;  // 400 "Requested operation is not supported by this service."

 private:
  int code_;
  std::wstring message_;
  std::vector<std::wstring> details_;
};

// Write the error answer into the response (a JSON object, VT_UNKNOWN) and the response
// properties ({"Content-Type": "text/plain"}), and give the HRESULT the handler returns:
// the failure itself; the error's Result().
// An HRESULT answers E_INVALIDARG and E_POINTER as InvalidArgs, E_ACCESSDENIED as
// AccessDenied, any other as GenericError; the thread's error info, when there is some,
// becomes the one detail.
HRESULT HandleError(HRESULT hr, IJSONObject** responseProperties, VARIANT* response);
HRESULT HandleError(int code, const wchar_t* message, IJSONObject** responseProperties, VARIANT* response);
HRESULT HandleError(const RESTError& error, IJSONObject** responseProperties, VARIANT* response);

// The REST API version of the platform under `name` (a number, kQzRESTVersion); with
// `withCimVersion` also "cimVersion", the platform's CIM version text (kQzCimVersion).
inline constexpr double kQzRESTVersion = 11.1;
inline constexpr const wchar_t* kQzCimVersion = L"3.1.0";
HRESULT AddRESTCurrentVersion(IJSONObject* object, const wchar_t* name, bool withCimVersion = false);

enum class RESTNodeKind { Resource, Collection, Operation };

// A node of the tree, owned by its dispatcher. A node may have several parents. The
// children of a collection are reached below one of its members (layers/3/query).
class RESTResource {
 public:
  RESTResource(const RESTResource&) = delete;
  RESTResource& operator=(const RESTResource&) = delete;

  const std::wstring& Name() const { return name_; }
  RESTNodeKind Kind() const { return kind_; }
  const std::wstring& CapabilityTag() const { return tag_; }
  // A resource or operation: its handler. A collection: the collection handler (null when
  // the bare collection is no resource).
  RESTHandler Handler() const { return handler_; }
  RESTHandler MemberHandler() const { return memberHandler_; }
  const StringArray& ParameterNames() const { return parameters_; }
  const StringArray& OutputFormats() const { return formats_; }

  // E_INVALIDARG for null, for an operation as the child, or when this node is an
  // operation; S_FALSE when already a child.
  HRESULT AddResource(RESTResource* child);
  HRESULT AddOperation(RESTResource* operation);
  // Child resource or collection by name (exact), or null.
  RESTResource* FindChildResource(const wchar_t* name) const;
  RESTResource* FindOperation(const wchar_t* name) const;
  const std::vector<RESTResource*>& Resources() const { return resources_; }
  const std::vector<RESTResource*>& Operations() const { return operations_; }

  // Collection: the bare collection answers requests (first flag); otherwise a request
  // for it is an unknown path. The other flags are kept for the tree's builder.
  bool Flag() const { return flag_; }
  bool MemberFlag() const { return memberFlag_; }
  // Set on the service root only.
  bool IsRootResource = false;

 private:
  friend class RESTDispatcher;
  RESTResource(RESTNodeKind kind, const wchar_t* name, RESTHandler handler, RESTHandler memberHandler,
               const wchar_t* tag, bool flag, bool memberFlag);

  RESTNodeKind kind_;
  std::wstring name_;
  RESTHandler handler_;
  RESTHandler memberHandler_;
  std::wstring tag_;
  bool flag_;
  bool memberFlag_;
  StringArray parameters_;
  StringArray formats_;
  std::vector<RESTResource*> resources_;
  std::vector<RESTResource*> operations_;
};

class RESTDispatcher {
 public:
  RESTDispatcher();
  ~RESTDispatcher();
  RESTDispatcher(const RESTDispatcher&) = delete;
  RESTDispatcher& operator=(const RESTDispatcher&) = delete;

  RESTResource* CreateRESTResource(const wchar_t* name, RESTHandler handler, const wchar_t* capabilityTag, bool flag);
  RESTResource* CreateRESTResource(const wchar_t* name, RESTHandler handler, bool flag);
  RESTResource* CreateRESTCollectionResource(const wchar_t* name, RESTHandler collectionHandler,
                                             RESTHandler memberHandler, const wchar_t* capabilityTag,
                                             bool flag, bool memberFlag);
  // An empty format list means "json".
  RESTResource* CreateRESTOperation(const wchar_t* name, RESTHandler handler, const StringArray& parameterNames,
                                    const StringArray& outputFormats, const wchar_t* capabilityTag);
  RESTResource* CreateRESTOperation(const wchar_t* name, RESTHandler handler, const StringArray& parameterNames,
                                    const StringArray& outputFormats);

  // A null callback allows everything. E_INVALIDARG for a null root or one not created here.
  HRESULT Init(void* context, RESTResource* root, RESTCapabilityCallback callback);
  RESTResource* Root() const { return root_; }
  void* Context() const { return context_; }

  // Answers one request. `resourcePath` is split at "/" (empty segments are skipped); when
  // `operationName` is empty, a last segment naming an operation of the node is the
  // operation. An empty output format is the operation's first format.
  // Unknown paths, operations and formats, malformed operation input, a refusal of the
  // callback and a failing handler that wrote no answer are answered with the error JSON;
  // the result is the failure.
  HRESULT HandleRequest(const wchar_t* capabilities, const wchar_t* resourcePath, const wchar_t* operationName,
                        const wchar_t* operationInput, const wchar_t* outputFormat, IJSONObject* requestProperties,
                        IJSONObject** responseProperties, VARIANT* response);

  // The tree below the root as JSON text: each node's "name", its "resources" and
  // "operations" (with "parameters" and "outputFormats"), collections with "isCollection".
  HRESULT GetSchema(BSTR* schema) const;

 private:
  RESTResource* Own(std::unique_ptr<RESTResource> node);

  std::vector<std::unique_ptr<RESTResource>> nodes_;
  RESTResource* root_ = nullptr;
  void* context_ = nullptr;
  RESTCapabilityCallback callback_ = nullptr;
};

}  // namespace RESTSupport
