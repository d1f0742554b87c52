// Online export in the main window with a recording Gelvo and the real quote
// server of libQuillon.so on a port of the test, played against the fake
// live-link client.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>

#include "fake_dbc_client.h"
#include "forms/main_form.h"
#include "forms/settings_form.h"
#include "local_zone.h"
#include "loopback_port.h"
#include "pump_until.h"
#include "test_seams.h"
#include "window_seams.h"

namespace lumero {
namespace {

constexpr std::uint32_t kTradeTime = 1462357800;  // 2016-05-04 10:30:00 UTC

// Builds the main window with fake libraries and a half-real loader. The quote server is therefore
// the real one, listening on the port the test chooses, while Gelvo only records its calls.
class OnlineWindow : public ::testing::Test, protected test::WindowSeams {
 protected:
  void SetUp() override {
    // The fakes are installed before any window exists. The settings file holds only a login, so
    // export starts switched off.
    test::FakeLibraries::Current() = &libraries_;
    settingsPath_ = dir_.filePath(QStringLiteral("lumero.cfg")).toStdString();
    std::ofstream(settingsPath_) << "<SETTINGS><txtLogin>demo</txtLogin></SETTINGS>";
  }
  void TearDown() override {
    if (window_) {
      // Queues a Yes for any prompt that closing the window raises.
      prompt_.answers = {IPrompt::Yes};
      window_->close();
      window_.reset();
    }
    // Clears the port variable and the installed fakes so the next test starts from nothing.
    unsetenv("QUILLON_DBC_PORT");
    test::FakeLibraries::Current() = nullptr;
  }

  // The window with its quote server on that port.
  void Make(std::uint16_t port) {
    // The port variable is set before the window is built, so the server it starts uses the test's
    // port.
    setenv("QUILLON_DBC_PORT", std::to_string(port).c_str(), 1);
    port_ = port;
    MainWindowServices services = Services(loader_, settingsPath_, dir_.path().toStdString() + "/");
    window_ = std::make_unique<TfrmMain>(services);
    window_->FormCreate();
    ASSERT_NE(window_->feeder, nullptr);
  }
  // A live-link client once the server listens.
  std::unique_ptr<fakes::dbc_client> Client() {
    std::unique_ptr<fakes::dbc_client> client;
    // The server may not be listening yet. Events are pumped until a connection succeeds, since a
    // failed attempt throws runtime_error. If it never connects, the result stays null, and
    // callers check for that.
    test::PumpUntil([&] {
      try {
        client = std::make_unique<fakes::dbc_client>(port_);
        return true;
      } catch (const std::runtime_error&) {
        return false;
      }
    });
    return client;
  }
  // After the client asks for a symbol, this waits for the symbol's row and then reads the status
  // reply. That way the next frame read is a quote.
  void Subscribe(fakes::dbc_client& client, const std::string& symbol) {
    client.send_instrument(symbol);
    ASSERT_TRUE(test::PumpUntil([&] { return window_->onlineTable.FindRow(symbol) >= 0; })) << symbol;
    ASSERT_TRUE(client.read_frame().has_value()) << "the status reply";
  }
  std::vector<QString> Row(int row) const {
    std::vector<QString> cells;
    for (int c = 0; c < OnlineTable::kColumnCount; ++c) cells.push_back(window_->onlineTable.Text(row, c));
    return cells;
  }
  void Trade(const char* name, double price, std::uint32_t qty) {
    Gelvo::TradeRec trade{};
    trade.date = kTradeTime;
    trade.price = price;
    trade.qty = qty;
    ConnectionController* c = window_->connection();
    // Delivers the trade as the connection's Gelvo callback would, always at kTradeTime.
    c->OnGelvoTrade(c->CurrentConnection(), name, trade);
  }
  QString Panel3() const { return window_->panels[3]->text(); }

  QTemporaryDir dir_;
  std::string settingsPath_;
  test::LocalZone utcComputer_{0};
  test::FakeLibraries libraries_;
  test::HalfRealLoader loader_{LUMERO_LIBRARY_FOLDER "/"};
  std::unique_ptr<TfrmMain> window_;
  std::uint16_t port_ = 0;
};

TEST_F(OnlineWindow, AClientsSymbolIsSubscribedShownAndFedWithTrades) {
  // Takes a free port and then releases it so the server can bind to it.
  fakes::loopback_port free;
  const std::uint16_t port = free.port();
  free.release();
  Make(port);
  window_->ui.mnuOnlineExport->trigger();
  EXPECT_TRUE(window_->ui.mnuOnlineExport->isChecked());
  EXPECT_EQ(Panel3(), QStringLiteral("Онлайн экспорт: ON"));

  auto client = Client();
  ASSERT_NE(client, nullptr);
  // A second client that asks for nothing. It proves quotes go only to a client that asked for the
  // symbol.
  auto silent = Client();  // never asks for a symbol
  ASSERT_NE(silent, nullptr);
  client->send_handshake("0140");
  // The handshake reply is 172 bytes long, and a quote frame is 173.
  ASSERT_EQ(client->read_frame()->size(), 172u);
  Subscribe(*client, "SBER");
  EXPECT_EQ(libraries_.gelvo.calls.back(), "SubscribeTrades SBER");
  EXPECT_EQ(Row(0), (std::vector<QString>{"", "SBER", "", "", "", ""}));

  ConnectionController* c = window_->connection();
  c->OnGelvoInstrument(c->CurrentConnection(), "SBER", {2, 12345, 145});
  EXPECT_EQ(window_->onlineTable.Text(0, OnlineTable::kId), "12345");

  Trade("SBER", 101.25, 10);
  const std::optional<std::string> frame = client->read_frame();
  ASSERT_TRUE(frame.has_value());
  ASSERT_EQ(frame->size(), 173u);
  const fakes::quote q = fakes::parse_quote(*frame);
  EXPECT_EQ(q.symbol, "SBER");
  // 101.25 in ten-thousandths is 1012500.
  for (std::uint32_t price : q.prices) EXPECT_EQ(price, 1012500u);
  EXPECT_EQ(q.volume, 10);
  // The exchange's 10:30 read on a UTC computer and shown in Moscow time (UTC+3).
  EXPECT_EQ(std::vector<int>({q.year, q.month, q.day, q.hour, q.minute, q.second}),
            std::vector<int>({2016, 5, 4, 13, 30, 0}));
  EXPECT_EQ(Row(0), (std::vector<QString>{"12345", "SBER", "1", "101.25", "10", "04-05-2016 10:30:00"}));
  EXPECT_FALSE(silent->read_frame(std::chrono::milliseconds(300)).has_value()) << "no symbol asked, no quotes";

  Subscribe(*client, "GAZP");
  EXPECT_EQ(window_->onlineTable.FindRow("GAZP"), 1);
  // A search issue marks only GAZP as not found. SBER's count of 1 stays.
  c->OnGelvoSearchIssue(c->CurrentConnection(), "GAZP");
  EXPECT_EQ(window_->onlineTable.Text(1, OnlineTable::kTicks), "Not found!") << "a symbol the server does not know";
  EXPECT_EQ(window_->onlineTable.Text(0, OnlineTable::kTicks), "1");
  window_->ui.pgcMain->setCurrentWidget(window_->ui.tsData);
  window_->resize(900, 420);
  window_->show();
  QCoreApplication::processEvents();
  EXPECT_TRUE(window_->grab().save(QStringLiteral(LUMERO_TEST_PICTURES "/online_export.png")));

  // Switching off closes both clients. A trade afterwards still adds to the row's count.
  window_->ui.mnuOnlineExport->trigger();
  EXPECT_EQ(Panel3(), QStringLiteral("Онлайн экспорт: OFF"));
  EXPECT_TRUE(client->wait_closed());
  EXPECT_TRUE(silent->wait_closed());
  Trade("SBER", 101.5, 1);
  EXPECT_EQ(window_->onlineTable.Text(0, OnlineTable::kTicks), "2") << "trades still count while export is off";
}

// With the port already held, the panel shows the server's bind error, and the menu item stays
// checked.
TEST_F(OnlineWindow, APortAlreadyTakenShowsTheServersErrorInThePanel) {
  fakes::loopback_port taken(true);
  Make(taken.port());
  window_->ui.mnuOnlineExport->trigger();
  ASSERT_TRUE(test::PumpUntil([&] { return Panel3().startsWith(QStringLiteral("Онлайн экспорт error: ")); }))
      << Panel3().toStdString();
  EXPECT_TRUE(Panel3().contains(QStringLiteral("Cannot bind interface on port %1").arg(taken.port())))
      << Panel3().toStdString();
  EXPECT_TRUE(window_->ui.mnuOnlineExport->isChecked()) << "the item stays ticked";
}

// With chkOnlineDataExport set, export is on as soon as FormCreate finishes, and a client can
// connect without touching the menu.
TEST_F(OnlineWindow, TheSettingSwitchesExportOnAtStart) {
  std::ofstream(settingsPath_) << "<SETTINGS><txtLogin>demo</txtLogin><chkOnlineDataExport>1</chkOnlineDataExport>"
                                  "</SETTINGS>";
  fakes::loopback_port free;
  const std::uint16_t port = free.port();
  free.release();
  Make(port);
  EXPECT_TRUE(window_->ui.mnuOnlineExport->isChecked());
  EXPECT_EQ(Panel3(), QStringLiteral("Онлайн экспорт: ON"));
  EXPECT_NE(Client(), nullptr);
}

}  // namespace
}  // namespace lumero
