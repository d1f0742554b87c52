// The news page in the main window against a local HTTP server of the test:
// the tab, the question, the stored digest, the retry and the error boxes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QAbstractTextDocumentLayout>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "forms/main_form.h"
#include "forms/settings_form.h"
#include "logic/news/news_html.h"
#include "logic/news/news_page.h"
#include "logic/text/outside_text.h"
#include "http_server.h"
#include "memory_digest_store.h"
#include "pump_until.h"
#include "test_seams.h"
#include "window_seams.h"

namespace lumero {
namespace {

// The marker followed by a heading and a line of text the window tests look for.
const std::string kPage = "<html><body><!--NEWS--><h3>Новости</h3><p>Торги начнутся в 10:00.</p></body></html>";

// Answers each request with the next scripted page (the last one repeats).
class NewsServer {
 public:
  struct Answer {
    int status;
    std::string body;
  };
  explicit NewsServer(std::vector<Answer> answers)
      : answers_(std::move(answers)), server_([this](const fakes::http::request&, fakes::http::connection& c) {
          std::size_t n = 0;
          {
            std::lock_guard<std::mutex> hold(mutex_);
            // answers_ must hold at least one answer, or size() - 1 wraps around.
            n = std::min(served_++, answers_.size() - 1);
          }
          const Answer& a = answers_[n];
          // Any status other than 200 gets the reason phrase "Internal Server Error", whatever its
          // number.
          c.write(fakes::http::simple_response(a.status, a.status == 200 ? "OK" : "Internal Server Error", a.body));
          return true;
        }) {}
  int Port() const { return server_.port(); }
  // Taken under the lock, because the server thread raises served_ while the test reads it.
  std::size_t Served() {
    std::lock_guard<std::mutex> hold(mutex_);
    return served_;
  }

 private:
  std::vector<Answer> answers_;
  std::mutex mutex_;
  std::size_t served_ = 0;
  // Declared last, so the server starts after the members its handler uses exist and is destroyed
  // before them.
  fakes::http::server server_;
};

class NewsWindow : public ::testing::Test, protected test::WindowSeams {
 protected:
  // Makes libraries_ the current fake for the fixture's lifetime; the destructor sets it back to
  // null.
  NewsWindow() { test::FakeLibraries::Current() = &libraries_; }
  ~NewsWindow() override { test::FakeLibraries::Current() = nullptr; }

  std::unique_ptr<TfrmMain> Make(int port) {
    // Each window reads a fresh settings file with a login and the WebHost pointing at the given
    // port.
    settingsPath_ = dir_.filePath(QStringLiteral("lumero.cfg")).toStdString();
    std::ofstream(settingsPath_) << "<SETTINGS><txtLogin>demo</txtLogin><WebHost>127.0.0.1:" << port
                                 << "</WebHost></SETTINGS>";
    loader_.AddBoth();
    libraries_.feeder = &feeder_;
    MainWindowServices services = Services(loader_, settingsPath_, dir_.path().toStdString() + "/");
    // The digest store outlives the windows, so a second window started in a test sees what the
    // first one stored.
    services.newsDigest = &digest_;
    services.loadNews = true;
    auto window = std::make_unique<TfrmMain>(services);
    // A 100 ms retry and a 10 ms load timer keep fetch and refetch within the test's waits.
    window->newsRetryMs = 100;
    window->FormCreate();
    window->timerLoadNews.setInterval(10);
    return window;
  }
  void Close(std::unique_ptr<TfrmMain>& window) {
    // A Yes is queued for any question the close raises. The window is then destroyed and the
    // prompt records cleared for the next one.
    prompt_.answers = {IPrompt::Yes};
    window->close();
    window.reset();
    prompt_.Clear();
  }
  static bool NewsVisible(TfrmMain& w) { return w.ui.pgcMain->isTabVisible(w.ui.pgcMain->indexOf(w.ui.tsNews)); }
  // A window that was given the server's page as new: once it shows the page
  // (else as it is), at the tab's size.
  std::unique_ptr<TfrmMain> ShowingThePage(NewsServer& server) {
    // An empty digest makes any marked page new, and the queued Yes switches to the news tab once
    // the page is shown.
    digest_.digest.clear();
    prompt_.answers = {IPrompt::Yes};
    auto window = Make(server.Port());
    test::PumpUntil([&] { return NewsVisible(*window); });
    window->resize(760, 420);
    window->show();
    return window;
  }
  static void SavePicture(TfrmMain& window, const char* name) {
    // Pending events are run first, so the grab shows the window as laid out.
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.grab().save(QStringLiteral(LUMERO_TEST_PICTURES) + QString::fromLatin1(name)));
  }

  QTemporaryDir dir_;
  std::string settingsPath_;
  test::FakeLibraries libraries_;
  test::Journal journal_;
  test::RecordingFeeder feeder_{journal_, ""};
  test::FakeLoader loader_;
  test::MemoryDigestStore digest_;
};

TEST_F(NewsWindow, ANewPageIsShownAndAskedAboutOnceWhateverTheAnswer) {
  NewsServer server({{200, kPage}});
  for (IPrompt::Button answer : {IPrompt::Yes, IPrompt::No}) {
    SCOPED_TRACE(answer == IPrompt::Yes ? "Yes" : "No");
    // Each round starts with no stored digest, so each is a first sight of the page.
    digest_.digest.clear();
    prompt_.answers = {answer};
    auto window = Make(server.Port());
    ASSERT_TRUE(test::PumpUntil([&] { return !prompt_.shown.empty(); }));
    ASSERT_EQ(prompt_.shown.size(), 1u);
    EXPECT_EQ(prompt_.shown[0].title, QStringLiteral("News"));
    EXPECT_EQ(prompt_.shown[0].text,
              QStringLiteral("В разделе News (Новости) произошли обновления.\nХотите просмореть?"));
    // The question offers exactly Yes and No, as one bitmask.
    EXPECT_EQ(prompt_.shown[0].buttons, unsigned{IPrompt::Yes | IPrompt::No});
    EXPECT_TRUE(NewsVisible(*window));
    // Only a Yes makes the news tab the current one.
    EXPECT_EQ(window->ui.pgcMain->currentWidget() == window->ui.tsNews, answer == IPrompt::Yes);
    EXPECT_EQ(digest_.digest.size(), 32u) << "stored whatever the answer";
    // The page goes into the browser where it shows, laid out at the width it is read at.
    EXPECT_TRUE(window->ui.ie->toPlainText().isEmpty()) << "laid out in a hidden window";
    window->resize(760, 420);
    window->show();
    // Showing the window fills the browser only when the news tab is current, that is after a Yes.
    // After a No it stays empty until the tab is selected below.
    EXPECT_EQ(window->ui.ie->toPlainText().isEmpty(), answer == IPrompt::No) << "laid out in a hidden tab";
    window->ui.pgcMain->setCurrentWidget(window->ui.tsNews);
    EXPECT_TRUE(window->ui.ie->toPlainText().contains(QStringLiteral("Торги начнутся в 10:00.")));
    // The document's page width equals the viewport width, so the text is wrapped to the width it
    // is read at.
    EXPECT_EQ(window->ui.ie->document()->pageSize().width(), window->ui.ie->viewport()->width());
    if (answer == IPrompt::Yes) SavePicture(*window, "/news_page.png");
    Close(window);
  }

  // The same page on the next start: shown without a question.
  auto window = Make(server.Port());
  ASSERT_TRUE(test::PumpUntil([&] { return NewsVisible(*window); }));
  QCoreApplication::processEvents();
  EXPECT_TRUE(prompt_.shown.empty());
  // With no question there is no Yes, and the window stays on its first tab.
  EXPECT_NE(window->ui.pgcMain->currentWidget(), window->ui.tsNews);
  Close(window);
}

// Tables inside one another at most this deep, below frame.
int TableNesting(QTextFrame* frame) {
  // Each nested table adds one level and other frames add none. A table inside a table inside a
  // plain frame counts as 2.
  int deepest = 0;
  for (QTextFrame* child : frame->childFrames())
    deepest = std::max(deepest, (qobject_cast<QTextTable*>(child) != nullptr ? 1 : 0) + TableNesting(child));
  return deepest;
}

// A few hundred bytes of 20 nested tables, and megabytes of nested lists
// under the size cap: each is shown laid out, its text there, its structure
// within the bounds.
TEST_F(NewsWindow, PagesOfHostileStructureAreShownWithinTheBounds) {
  std::string tables = "<html><body><!--NEWS-->";
  // Twenty tables, each opened inside the last one's cell and none closed.
  for (int i = 1; i <= 20; ++i) tables += "<table border=1><tr><td>level " + std::to_string(i) + " ";
  std::string lists = "<html><body><!--NEWS-->top ";
  while (lists.size() < NewsPage::kMaxBytes - 16) lists += "<ul><li>";
  lists += "bottom";
  const struct {
    std::string page;
    const char* picture;
    const char* last;
  } cases[] = {{tables, "/news_page_nested_tables.png", "level 20"},
               {lists, "/news_page_nested_lists.png", "bottom"},
               // 87 bytes that held the window for good; and a page of the styling the document is still given.
               {"<html><body><!--NEWS--><table cellpadding=1e8 border=1><tr><td>cell</td></tr></table></body></html>",
                "/news_page_cell_padding.png", "cell"},
               {"<html><head><style>p{color:red;font-size:30pt}</style></head><body><!--NEWS-->"
                "<h2 align=center>Новости брокера</h2><table width=100% border=1 cellpadding=6 bgcolor=#eef4ff><tr>"
                "<td width=30% valign=top><font color=navy size=4>Рынки</font><ul><li>Акции<li>Облигации</ul></td>"
                "<td><p align=justify>Торги по инструментам проводятся в обычном режиме, <b>новые</b> тарифы "
                "вступают в силу с начала месяца. <a href=\"/x\">Подробнее</a></p><ol type=I><li>один<li>два</ol>"
                "</td></tr></table><hr width=50%><p style=\"margin-left:1e8px\">конец</p></body></html>",
                "/news_page_styled.png", "конец"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.picture);
    NewsServer server({{200, c.page}});
    auto window = ShowingThePage(server);
    ASSERT_TRUE(NewsVisible(*window));
    QTextDocument* document = window->ui.ie->document();
    // However deep the page nests its tables, the shown document holds at most
    // kMaxNewsTableNesting levels.
    EXPECT_LE(TableNesting(document->rootFrame()), kMaxNewsTableNesting);
    // A positive height shows the document was laid out and not left empty.
    EXPECT_GT(document->documentLayout()->documentSize().height(), 0);
    // The last text of each page must be there, so the bounds shorten the structure without
    // dropping the deepest content.
    EXPECT_TRUE(document->toPlainText().contains(QString::fromUtf8(c.last)));
    SavePicture(*window, c.picture);
    Close(window);
  }
}

// Pages whose text costs the shaper: a letter and 99,000 combining marks in a
// table cell, and letters of 24 scripts in turn. The window shows them with
// at most 30 marks in a row and the letters of the page's first six scripts.
TEST_F(NewsWindow, PagesOfTextCostlyToShapeAreShownWithinTheBounds) {
  std::string marks = "<html><body><!--NEWS--><table><tr><td>a";
  // Each "\xCC\x81" is one two-byte combining mark, all of them stacked on the single "a".
  for (int i = 0; i < 99000; ++i) marks += "\xCC\x81";
  const char32_t letters[] = {U'a',   0x431, 0x3B1, 0x628, 0x5D0, 0x915, 0xE01, 0x4E2D, 0x10D0, 0x531, 0x710, 0x780,
                              0x985, 0xA05, 0xA85, 0xB05, 0xB83, 0xC05, 0xC85, 0xD05,  0xD85,  0x1780, 0xF40, 0x1000};
  QString scripts = QStringLiteral("<html><body><!--NEWS--><table><tr><td>");
  // The 24 letters repeat in turn up to 99,000, so every script appears about 4,125 times.
  for (int i = 0; i < 99000; ++i) scripts += QString::fromUcs4(&letters[i % 24], 1);
  const struct {
    std::string page;
    const char* picture;
  } cases[] = {{marks, "/news_page_marks.png"}, {scripts.toStdString(), "/news_page_scripts.png"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.picture);
    NewsServer server({{200, c.page}});
    auto window = ShowingThePage(server);
    ASSERT_TRUE(NewsVisible(*window));
    const QString text = window->ui.ie->document()->toPlainText();
    int row = 0, longest = 0;
    std::set<QChar::Script> seen;
    for (const char32_t c : text.toUcs4()) {
      // row counts consecutive non-spacing marks and resets at any other character; longest keeps
      // the longest run.
      row = QChar::category(c) == QChar::Mark_NonSpacing ? row + 1 : 0;
      longest = std::max(longest, row);
      // Only scripts above Script_Common count. Common, Inherited (which covers combining marks)
      // and Unknown are left out.
      if (QChar::script(c) > QChar::Script_Common) seen.insert(QChar::script(c));
    }
    EXPECT_LE(longest, kMaxNewsNonStarters);
    EXPECT_LE(seen.size(), std::size_t{kMaxNewsScripts});
    // The page's first letter survives the cuts.
    EXPECT_TRUE(text.trimmed().startsWith(u'a')) << text.left(8).toStdString();
    SavePicture(*window, c.picture);
    Close(window);
  }
}

TEST_F(NewsWindow, APageWithoutTheMarkerIsFetchedAgainLaterAndNotShown) {
  // An error status brings a page without the marker too: no box, and the broker session stays.
  NewsServer server({{500, "oops"}, {200, "<html>soon</html>"}, {200, kPage}});
  auto window = Make(server.Port());
  // Two fetches without the marker have happened, so any box or shown tab would be visible by now.
  ASSERT_TRUE(test::PumpUntil([&] { return server.Served() >= 2; }));
  EXPECT_FALSE(NewsVisible(*window)) << "nothing shown while the marker is missing";
  // The 500's body is treated as an unmarked page, so no box appears.
  EXPECT_TRUE(prompt_.boxes().boxes.empty());
  ASSERT_TRUE(test::PumpUntil([&] { return NewsVisible(*window); }));
  // Exactly three fetches: once the marked page is shown, no more are made.
  EXPECT_EQ(server.Served(), 3u);
  Close(window);
}

TEST_F(NewsWindow, FailuresShowOneConnectionErrorOrNothing) {
  NewsServer failing({{200, std::string(NewsPage::kMaxBytes + 10, 'z')}});
  // One broker server is listed so that Connect has something to start. The file is removed below
  // so the second window does not find it.
  std::ofstream(dir_.filePath(QStringLiteral("servers.xml")).toStdString()) << "<list><s>http://broker</s></list>";
  auto window = Make(failing.Port());
  window->ui.actConnect->trigger();
  ASSERT_TRUE(window->ui.actDisconnect->isEnabled());
  ASSERT_TRUE(test::PumpUntil([&] { return !prompt_.told.empty(); }));
  // A further 300 ms of events would catch a second box if one were raised.
  QCoreApplication::processEvents(QEventLoop::AllEvents, 300);
  ASSERT_EQ(prompt_.told.size(), 1u);
  EXPECT_EQ(prompt_.told[0].title, QStringLiteral("Connection Error"));
  // The box text is "Error code", the download's code and a newline before the download's message.
  EXPECT_EQ(prompt_.told[0].text, QStringLiteral("Error code 1:\nСтраница новостей больше 4194304 байт"));
  EXPECT_EQ(prompt_.told[0].kind, IPrompt::Kind::error);
  EXPECT_FALSE(NewsVisible(*window));
  EXPECT_FALSE(window->timerLoadNews.isActive()) << "no retry after an error";
  EXPECT_TRUE(window->ui.actDisconnect->isEnabled()) << "a news problem leaves the broker's session alone";
  // The last call to the fake gelvo library is still Start, so the news error stopped nothing in
  // the broker session.
  EXPECT_EQ(libraries_.gelvo.calls.back(), "Start");
  Close(window);
  std::remove(dir_.filePath(QStringLiteral("servers.xml")).toStdString().c_str());

  int closedPort = 0;
  {
    // The server is destroyed when the block ends, leaving its port closed.
    NewsServer gone({{200, kPage}});
    closedPort = gone.Port();
  }
  window = Make(closedPort);
  QElapsedTimer waited;
  waited.start();
  while (waited.elapsed() < 1500) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_TRUE(prompt_.boxes().boxes.empty()) << "an unreachable host shows nothing";
  EXPECT_FALSE(window->timerLoadNews.isActive()) << "and is not tried again";
  Close(window);
}

TEST_F(NewsWindow, AProxyAskingForCredentialsOffersTheSettings) {
  NewsServer proxy({{200, kPage}});
  // Every request to this server is answered with 407, so the window gets the proxy error on its
  // first fetch.
  fakes::http::server asking([](const fakes::http::request&, fakes::http::connection& c) {
    c.write(fakes::http::simple_response(407, "Proxy Authentication Required", "",
                                         {"Proxy-Authenticate: Basic realm=\"p\""}));
    return true;
  });
  // The No declines opening the settings, so the test only checks the question.
  prompt_.answers = {IPrompt::No};
  auto window = Make(asking.port());
  ASSERT_TRUE(test::PumpUntil([&] { return !prompt_.shown.empty(); }));
  EXPECT_EQ(prompt_.shown[0].title, QStringLiteral("Proxy Authorization Error"));
  // The reason phrase is passed through OutsideText, matching the isolate marks the download puts
  // around it.
  EXPECT_EQ(prompt_.shown[0].text, QStringLiteral("Error code 407:\nСтатус HTTP 407: ") +
                                       OutsideText(QStringLiteral("Proxy Authentication Required")) +
                                       QStringLiteral("\nDo you want setup the proxy login and password?"));
  // The proxy question has a Cancel besides Yes and No.
  EXPECT_EQ(prompt_.shown[0].buttons, unsigned{IPrompt::Yes | IPrompt::No | IPrompt::Cancel});
  Close(window);
}

// Watches FIFOs: a reader that opens one (and would wait there for a writer)
// is counted and let through with an empty file, so the test never hangs.
class FifoWatch {
 public:
  explicit FifoWatch(std::vector<std::string> paths) : paths_(std::move(paths)) {
    // Each path becomes a FIFO readable only by its owner. A reader that opens one blocks until a
    // writer appears.
    for (const std::string& path : paths_) EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
    thread_ = std::thread([this] {
      while (!stop_) {
        for (const std::string& path : paths_) {
          // A non-blocking open for writing fails while nobody has the FIFO open for reading, so
          // success means a reader is waiting.
          const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
          if (writer < 0) continue;  // nobody reads it
          // The writer end is closed right after opening, so the blocked reader gets end of file
          // at once.
          ++opened_;
          ::close(writer);
        }
        // The watch polls every path each millisecond until stop_ is set.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  ~FifoWatch() {
    // The thread must be stopped and joined before paths_ is destroyed.
    stop_ = true;
    thread_.join();
  }
  int Opened() const { return opened_; }

 private:
  std::vector<std::string> paths_;
  std::atomic<bool> stop_{false};
  // Atomic, because the watch thread raises it while the test reads it.
  std::atomic<int> opened_{0};
  std::thread thread_;
};

TEST_F(NewsWindow, TheBrowserOpensNothingThePageNames) {
  // Pictures named as an absolute path, a file URL, a relative name and an
  // http address, each of which is a FIFO when taken as a local file; and a
  // red picture that exists.
  const QString before = QDir::currentPath();
  // With the temporary folder as the current directory, "relative.png" would resolve to one of the
  // FIFOs.
  ASSERT_TRUE(QDir::setCurrent(dir_.path()));
  const std::string folder = dir_.path().toStdString();
  ASSERT_TRUE(QDir().mkpath(dir_.filePath(QStringLiteral("http:/127.0.0.1"))));
  const std::string red = folder + "/red.png";
  // A 40×40 picture in pure red, the only source of red on the page.
  QImage picture(40, 40, QImage::Format_RGB32);
  picture.fill(Qt::red);
  ASSERT_TRUE(picture.save(QString::fromStdString(red)));
  FifoWatch fifos({folder + "/absolute.png", folder + "/url.png", folder + "/relative.png",
                   folder + "/http:/127.0.0.1/remote.png"});
  // The page names each FIFO in its own way, then the red picture twice (once with a size) and as
  // a table background.
  const std::string page = "<html><body><!--NEWS--><p>Картинки:</p><img src=\"" + folder + "/absolute.png\">"
                           "<img src=\"file://" + folder + "/url.png\"><img src=\"relative.png\">"
                           "<img src=\"http://127.0.0.1/remote.png\"><img src=\"" + red + "\">"
                           "<img src=\"" + red + "\" width=\"40\" height=\"40\">"
                           "<table background=\"" + red + "\"><tr><td>ячейка</td></tr></table></body></html>";
  NewsServer server({{200, page}});
  prompt_.answers = {IPrompt::Yes};
  auto window = Make(server.Port());
  ASSERT_TRUE(test::PumpUntil([&] { return NewsVisible(*window); }));
  window->resize(760, 420);
  window->show();
  // Only the browser's viewport is grabbed, so red anywhere else in the window cannot count.
  const QImage shown = window->ui.ie->viewport()->grab().toImage();
  EXPECT_TRUE(shown.save(QStringLiteral(LUMERO_TEST_PICTURES "/news_page_pictures.png")));
  EXPECT_TRUE(window->ui.ie->toPlainText().contains(QStringLiteral("ячейка")));
  bool anyRed = false;
  for (int y = 0; y < shown.height() && !anyRed; ++y)
    for (int x = 0; x < shown.width() && !anyRed; ++x) anyRed = shown.pixelColor(x, y) == QColor(Qt::red);
  // No red pixel means none of the three references to the existing red file was drawn.
  EXPECT_FALSE(anyRed) << "a local picture is shown";
  EXPECT_EQ(fifos.Opened(), 0) << "a picture's name was opened as a file";
  // Links are not opened either, so clicking one in the page leaves the browser where it is.
  EXPECT_FALSE(window->ui.ie->openLinks());
  Close(window);
  // The current directory is restored so later tests resolve paths as before.
  QDir::setCurrent(before);
}

}  // namespace
}  // namespace lumero
