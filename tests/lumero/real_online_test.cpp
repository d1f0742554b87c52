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

  // A broker whose trades carry prices that are no price: the live link gets
  // none of them, the table counts those that are numbers, the Log says why.
  broker.must("trade_spoil SBER price nan inf -inf 1e300 1e39 -1 500000 0.00001 101.25");
  for (int tick = 0; tick < 3; ++tick) broker.must("tick");
  ASSERT_TRUE(test::PumpUntil([&] { return table.Text(0, OnlineTable::kTicks) == "7"; }))
      << table.Text(0, OnlineTable::kTicks).toStdString();
  broker.must("trade_spoil");
  broker.must("tick");
  ASSERT_TRUE(test::PumpUntil([&] { return table.Text(0, OnlineTable::kTicks) == "10"; }));
  std::vector<std::pair<std::uint32_t, std::int32_t>> quotes;  // price, volume
  while (quotes.size() < 4) {
    const std::optional<std::string> frame = client->read_frame();
    ASSERT_TRUE(frame.has_value());
    const fakes::quote q = fakes::parse_quote(*frame);
    for (const std::uint32_t price : q.prices) EXPECT_EQ(price, q.prices[0]);
    quotes.emplace_back(q.prices[0], q.volume);
  }
  // 101.25 was the third trade of the last spoiled tick; then the next tick's three.
  EXPECT_EQ(quotes[0], std::make_pair(1012500u, 3));
  for (std::size_t i = 1; i < quotes.size(); ++i) {
    EXPECT_GT(quotes[i].first, 1000000u) << "a price of the broker's ordinary trades";
    EXPECT_EQ(quotes[i].second, static_cast<std::int32_t>(i));
  }
  // Each reason once: the first such trade names its price.
  const QString log = window->LogText();
  EXPECT_TRUE(log.contains(QStringLiteral("Сделка по SBER пропущена: цена nan — не число или бесконечность")))
      << log.toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral("Сделка по SBER не передана в MetaStock: живая связь не передаёт цену -1")))
      << log.toStdString();
  EXPECT_EQ(log.count(QStringLiteral("Сделка по SBER")), 2) << log.toStdString();

  prompt_.answers = {IPrompt::Yes};
  window->close();
  window.reset();
}

}  // namespace
}  // namespace lumero
