#pragma once
// A test fixture over a LocalHttpSite below a temporary folder, with the hosts that fetches may reach.
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include <Qzbase/HostConfiguration.h>
#include <Qzbase/Variant.h>

#include "LocalHttpSite.h"

namespace ovra::test {

// Derived fixtures create `root_`, start `site_` and set `port_` in their SetUp.
class LocalSiteTest : public ::testing::Test {
 protected:
  void TearDown() override {
    site_.Stop();
    QzInstallHostConfiguration(nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  // Installs a host configuration whose "AllowedFetchHosts" is `hosts`; none when empty.
  void Allow(const std::wstring& hosts) {
    auto configuration = std::make_shared<HostConfiguration>();
    if (!hosts.empty())
      HostConfiguration::SetProperty(configuration->environmentProperties, L"AllowedFetchHosts", Variant(hosts.c_str()));
    QzInstallHostConfiguration(configuration);
  }
  // The site's entry of "AllowedFetchHosts": its address and port.
  std::wstring Site() const { return L"127.0.0.1:" + std::to_wstring(port_); }
  // The site's request log.
  std::string Requests() const {
    std::ifstream in(root_ / "requests.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::filesystem::path root_;
  int port_ = 0;
  LocalHttpSite site_;
};

}  // namespace ovra::test
