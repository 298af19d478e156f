// The server and service names of a server service connection.
#include <string>

#include <gtest/gtest.h>

#include <Mervel/MapServerConnection.h>
#include <Modelra/CIM.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>

namespace {

TEST(MapServerConnection, NamesTheServerAndTheServiceOfAMapServiceURL) {
  struct Case {
    const wchar_t* url;
    HRESULT expected;
    const wchar_t* server;
    const wchar_t* service;
  };
  // The server is what stands before "/rest/services" or "/services", with its port, and the
  // service is what lies between that and "/MapServer", folders included. A trailing slash and the
  // query are dropped. Another service type, a missing service name, a missing "services" part and
  // a file URL are S_FALSE, not errors.
  const Case cases[] = {
      {L"https://host/server/rest/services/Folder/World/MapServer", S_OK, L"https://host/server", L"Folder/World"},
      {L"http://127.0.0.1:8080/rest/services/Countries/MapServer/?token=abc", S_OK, L"http://127.0.0.1:8080",
       L"Countries"},
      {L"https://host/gis/services/World/MapServer", S_OK, L"https://host/gis", L"World"},
      {L"https://host/rest/services/World/FeatureServer", S_FALSE, nullptr, nullptr},
      {L"https://host/rest/services/MapServer", S_FALSE, nullptr, nullptr},
      {L"https://host/World/MapServer", S_FALSE, nullptr, nullptr},
      {L"file:///rest/services/World/MapServer", S_FALSE, nullptr, nullptr},
      {L"", S_FALSE, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    ComPtr<ICIMQVSServiceConnection> connection;
    ASSERT_EQ(S_OK, QzCreateInstance(CLSID_CIMQVSServiceConnection, nullptr, CLSCTX_ALL, IID_ICIMQVSServiceConnection,
                                     connection.OutVoid()));
    ASSERT_TRUE(connection);
    ASSERT_EQ(S_OK, connection->put_URL(c.url));
    // Starts as a non-null value that is not used as an IMapServer, so the null check below proves
    // that the call wrote to it.
    IMapServer* mapServer = reinterpret_cast<IMapServer*>(connection.get());  // must be cleared
    ComPtr<IQVSServerConnectionName> server;
    ComPtr<IQVSServerObjectName> object;
    // Starts at -1 because 0 is expected on success and on S_FALSE alike.
    long serverType = -1;
    EXPECT_EQ(c.expected, Kesh::GetMapServer(connection.get(), &mapServer, server.GetAddressOf(),
                                             object.GetAddressOf(), &serverType, ovraSVCServiceTypeMapServer))
        << BString(c.url).ToUtf8();
    EXPECT_EQ(nullptr, mapServer);
    EXPECT_EQ(0, serverType);
    // Rows without a server expect neither name object, and leaving here keeps the empty pointers
    // from being used below.
    if (!c.server) {
      EXPECT_FALSE(server || object);
      continue;
    }
    ASSERT_TRUE(server && object);
    BString url, name, type;
    server->get_URL(url.Out());
    object->get_Name(name.Out());
    object->get_Type(type.Out());
    EXPECT_EQ(c.server, url.str());
    EXPECT_EQ(c.service, name.str());
    EXPECT_EQ(L"MapServer", type.str());
  }
  EXPECT_EQ(S_FALSE, Kesh::GetMapServer(nullptr, nullptr, nullptr, nullptr, nullptr, ovraSVCServiceTypeMapServer));
  // The same null arguments gave S_FALSE above, so the service type is checked ahead of the
  // connection.
  EXPECT_EQ(E_INVALIDARG, Kesh::GetMapServer(nullptr, nullptr, nullptr, nullptr, nullptr, static_cast<ovraSVCServiceType>(1)));
}

}  // namespace
