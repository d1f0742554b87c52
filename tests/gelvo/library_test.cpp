// libGelvo.so as a host sees it: loaded by file name, its exports found by
// name, everything else hidden, and the API working through the export.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>

#include "broker_process.h"
#include "gelvo/IGelvo.h"
#include "host_recorder.h"
#include "transport/IHTTPpbClient.h"

using namespace std::chrono_literals;

namespace {

struct direct_environment : ::testing::Environment {
  void SetUp() override {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
      unsetenv(name);
    setenv("no_proxy", "127.0.0.1", 1);
  }
};
const auto* const env = ::testing::AddGlobalTestEnvironment(new direct_environment);

constexpr const char* kRunMyThreadOrvane = "_ZN6orvane10ThreadsMsg17RunMyThreadOrvaneEPv";

// Loaded once and never unloaded, as the program does.
void* library() {
  static void* handle = dlopen(GELVO_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  return handle;
}

template <class F>
F* resolve(const char* name) {
  return reinterpret_cast<F*>(dlsym(library(), name));
}

}  // namespace

TEST(GelvoLibrary, ExportsItsFactoriesAndTheThreadEntryOnly) {
  ASSERT_NE(library(), nullptr) << dlerror();
  EXPECT_NE(resolve<Gelvo::IGelvo*()>("NewIGelvo"), nullptr);
  EXPECT_NE(resolve<IHTTPpbClient*()>("NewHTTPpbClient"), nullptr);
  auto* entry = resolve<unsigned long(void*)>(kRunMyThreadOrvane);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry(nullptr), 0u);
  for (const char* hidden : {"_ZN5Gelvo6CGelvo5StartEv", "_ZN13CHTTPpbClient7ConnectEv", "_ZN6orvane4CMD5C1Ev"})
    EXPECT_EQ(dlsym(library(), hidden), nullptr) << hidden;
}

TEST(GelvoLibrary, MadeObjectsAreReleasedThroughTheirInterfaces) {
  auto* new_client = resolve<IHTTPpbClient*()>("NewHTTPpbClient");
  auto* new_gelvo = resolve<Gelvo::IGelvo*()>("NewIGelvo");
  ASSERT_TRUE(new_client && new_gelvo);
  IHTTPpbClient* client = new_client();
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(client->SetURL("http://127.0.0.1:9/none"), 1);
  EXPECT_FALSE(client->IsConnected());
  client->Release();
  Gelvo::IGelvo* gelvo = new_gelvo();
  ASSERT_NE(gelvo, nullptr);
  gelvo->Release();
}

TEST(GelvoLibrary, HistoryThroughTheExportedApi) {
  auto* new_gelvo = resolve<Gelvo::IGelvo*()>("NewIGelvo");
  ASSERT_NE(new_gelvo, nullptr);
  fakes::broker_process broker;
  broker.must("compress zlib");
  api_test::host_recorder host;
  Gelvo::IGelvo* gelvo = new_gelvo();
  gelvo->SetURL(broker.url("broker").c_str());
  gelvo->SetLogin("trader");
  gelvo->SetPassword("secret");
  gelvo->SetProxy(nullptr, nullptr);
  gelvo->SetCallBack(&host);
  ASSERT_EQ(gelvo->Start(), 1);
  EXPECT_TRUE(host.wait_for("authorization 1", 1, 30s));
  gelvo->RequestHistory("SBER", 5, 100, 0, true, 7);
  EXPECT_TRUE(host.wait_for("history 7", 1, 30s));
  ASSERT_EQ(host.histories().size(), 1u);
  EXPECT_EQ(host.histories().at(0).count, 100);
  gelvo->SetCallBack(nullptr);
  gelvo->Stop();
  gelvo->Release();
}
