// The fake broker's instrument search as the program's search logic meets it:
// whole codes or names without regard to letter case, '*' for any characters,
// names in Windows-1251. It needs no namespace of its own.
#include <gtest/gtest.h>

#include <QStringList>
#include <chrono>
#include <future>

#include <QTemporaryDir>
#include <fstream>

#include "broker_process.h"
#include "logic/news/news_download.h"
#include "logic/text/ansi_text.h"
#include "logic/search/instrument_search.h"
#include "logic/search/search_answer.h"
#include "pump_until.h"

namespace lumero {
namespace {

SearchAnswer Search(const WebHost& host, const std::string& query) {
  std::promise<SearchOutcome> done;
  auto outcome = done.get_future();
  SearchRequest request(host, query, [&](SearchOutcome o) { done.set_value(std::move(o)); });
  if (outcome.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    ADD_FAILURE() << "no answer in 30 s";
    return {};
  }
  const SearchOutcome o = outcome.get();
  EXPECT_FALSE(o.failed) << o.error.toStdString();
  return ParseSearchAnswer(o.answer);
}

TEST(WebSide, SearchFindsTheBrokersInstrumentsByWholeCodeOrNameWithWildcards) {
  fakes::broker_process broker;
  const WebHost host = ParseWebHost("127.0.0.1:" + std::to_string(broker.web_port()), "");
  struct Case {
    bool byName;
    const char* text;
    QStringList codes;
  };
  const Case cases[] = {
      {false, "SBER", {"SBER"}},
      {false, "sber", {"SBER"}},
      {false, "SBE", {}},
      {false, "*k*", {"LKOH"}},
      {false, "***", {"SBER", "GAZP", "LKOH"}},
      {true, "газ*", {"GAZP"}},
      {true, "Газпром", {}},
      {true, "*АО", {"SBER", "GAZP", "LKOH"}},
      {true, "лукойл ао", {"LKOH"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<std::string> query = BuildSearchQuery(c.byName, QStringToAnsi(QString::fromUtf8(c.text)));
    ASSERT_TRUE(query.has_value());
    const SearchAnswer answer = Search(host, *query);
    EXPECT_EQ(answer.status, SearchAnswer::Status::ok);
    QStringList codes;
    for (const SearchRow& row : answer.rows) codes << row.code;
    EXPECT_EQ(codes, c.codes);
  }
}

// The news page of the fake broker's web side is the file named, byte for
// byte, from the command on; a file that cannot be read leaves it as it was.
TEST(WebSide, TheNewsPageIsTheFileNamedWhereOneCanBeRead) {
  fakes::broker_process broker;
  QTemporaryDir folder;
  const std::string path = folder.filePath(QStringLiteral("page.html")).toStdString();
  const std::string page = std::string("<!--NEWS--><p>\xd0\x9d\xe0 ") + std::string(5000, 'x') + "</p>";
  std::ofstream(path, std::ios::binary) << page;
  QObject receiver;
  const auto fetch = [&] {
    std::string got;
    bool ended = false;
    NewsDownload::Events events;
    events.data = [&](const std::string& chunk) {
      got += chunk;
      ended = ended || chunk.empty();
    };
    events.error = [&](int, const QString&) { ended = true; };
    NewsDownload download(&receiver, std::move(events));
    NewsSource source;
    source.host = ParseWebHost("127.0.0.1:" + std::to_string(broker.web_port()), "");
    download.Start(source);
    EXPECT_TRUE(test::PumpUntil([&] { return ended; }, 30000));
    return got;
  };
  EXPECT_EQ(broker.command("news_page " + path), std::vector<std::string>{"ok"});
  EXPECT_EQ(fetch(), page);
  EXPECT_EQ(broker.command("news_page " + path + ".missing"), std::vector<std::string>{"no such file"});
  EXPECT_EQ(fetch(), page);
}

}  // namespace
}  // namespace lumero
