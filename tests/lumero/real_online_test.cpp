// Online export from end to end: the real libGelvo.so against the fake broker,
// the real quote server of libQuillon.so on a port of the test, and the fake
// live-link client asking for a symbol.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <cstdlib>
#include <fstream>
#include <functional>

#include "broker_process.h"
#include "fake_dbc_client.h"
#include "forms/main_form.h"
#include "logic/libraries/library_loader.h"
#include "loopback_port.h"
#include "pump_until.h"
#include "test_seams.h"
#include "window_seams.h"

namespace lumero {
namespace {

class RealOnlineExport : public ::testing::Test, protected test::WindowSeams {};

TEST_F(RealOnlineExport, ALiveLinkClientGetsTheBrokersTradesAndTheTableCountsThem) {
  fakes::broker_process broker;
  QTemporaryDir dir;
  const std::string folder = dir.path().toStdString() + "/";
  std::ofstream(folder + "servers.xml") << "<list><s>" << broker.url("b") << "</s></list>";
  std::ofstream(folder + "lumero.cfg") << "<SETTINGS><txtLogin>demo</txtLogin></SETTINGS>";
  const std::uint16_t port = fakes::loopback_port().port();
  setenv("QUILLON_DBC_PORT", std::to_string(port).c_str(), 1);

  FolderLibraryLoader loader{LUMERO_LIBRARY_FOLDER "/"};
  MainWindowServices services = Services(loader, folder + "lumero.cfg", folder);
  auto window = std::make_unique<TfrmMain>(services);
  window->FormCreate();
  unsetenv("QUILLON_DBC_PORT");
  ASSERT_NE(window->feeder, nullptr);

  prompt_.answers = {IPrompt::No};  // no data folder yet: not now
  window->ui.actConnect->trigger();
  ASSERT_TRUE(test::PumpUntil([&] { return window->panels[0]->text() == QStringLiteral("Подключено."); }));
  window->ui.mnuOnlineExport->trigger();

  std::unique_ptr<fakes::dbc_client> client;
  ASSERT_TRUE(test::PumpUntil([&] {
    try {
      client = std::make_unique<fakes::dbc_client>(port);
      return true;
    } catch (const std::runtime_error&) {
      return false;
    }
  }));
  client->send_handshake("0140");
  client->send_instrument("SBER");

  // The broker answers the subscription with three trades of 1, 2 and 3 lots.
  const OnlineTable& table = window->onlineTable;
  ASSERT_TRUE(test::PumpUntil([&] { return table.FindRow("SBER") == 0 && table.Text(0, OnlineTable::kTicks) == "3"; }))
      << table.Text(0, OnlineTable::kTicks).toStdString();
  EXPECT_EQ(table.Text(0, OnlineTable::kId), "1001");
  EXPECT_EQ(table.Text(0, OnlineTable::kVolume), "3");
  std::vector<std::int32_t> volumes;
  while (volumes.size() < 3) {
    const std::optional<std::string> frame = client->read_frame();
    ASSERT_TRUE(frame.has_value());
    if (frame->size() != 173) continue;  // the handshake and status replies
    const fakes::quote q = fakes::parse_quote(*frame);
    EXPECT_EQ(q.symbol, "SBER");
    volumes.push_back(q.volume);
  }
  EXPECT_EQ(volumes, (std::vector<std::int32_t>{1, 2, 3}));

  prompt_.answers = {IPrompt::Yes};
  window->close();
  window.reset();
}

}  // namespace
}  // namespace lumero
