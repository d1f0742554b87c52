// The main window's online export (the quote server's switch, its clients'
// symbols, instruments and trades) and the news page.
#include <QTextBrowser>

#include "forms/plain_text.h"
#include "logic/text/ansi_text.h"
#include "logic/prompts/prompt.h"
#include "logic/connection/web_host.h"
#include "logic/settings/xml_path.h"
#include "main_form.h"
#include "news_view.h"
#include "settings_form.h"

namespace lumero {

void TfrmMain::SetUpOnlineAndNews() {
  onlineExport_ = std::make_unique<OnlineExport>(onlineTable, instruments, *exchangeClock_,
                                                 [this](const QString& line) { AppendLog(line); });
  connect(ui.mnuOnlineExport, &QAction::triggered, this, &TfrmMain::mnuOnlineExportClick);
  // Its symbols are MetaStock's.
  ShowCellsPlain(*ui.tableData);

  // The first news fetch comes about five seconds after the timer starts. A retry resets the
  // interval to newsRetryMs, which is 20 s by default.
  timerLoadNews.setInterval(5000);
  connect(&timerLoadNews, &QTimer::timeout, this, &TfrmMain::timerLoadNewsTimer);
  NewsDownload::Events events;
  events.data = [this](const std::string& chunk) { OnHttpData(chunk); };
  events.error = [this](int code, const QString& text) { OnHttpError(code, text); };
  // The download reports through these two callbacks. A chunk arrives at OnHttpData, and a failure
  // arrives at OnHttpError with its code and text.
  newsDownload_ = std::make_unique<NewsDownload>(this, std::move(events));
  newsView_ = new NewsView(*ui.ie);
}

// Online export --------------------------------------------------------------

void TfrmMain::mnuOnlineExportClick() {
  const bool on = ui.mnuOnlineExport->isChecked();
  // Switch returns the status text for the online-export panel. When the export is switched on and
  // there is no feeder, the same text is also shown in an information box.
  const QString text = onlineExport_->Switch(on);
  panels[3]->setText(text);
  if (on && feeder == nullptr) services_.prompt->Tell(IPrompt::Kind::information, QStringLiteral("Lumero"), text);
}

void TfrmMain::OnFeederSubscribe(const std::string& symbol) { onlineExport_->OnFeederSubscribe(symbol); }

// A feeder error only changes the status panel's text and opens no box.
void TfrmMain::OnFeederError(const std::string& text) { panels[3]->setText(OnlineExport::ErrorText(text)); }

void TfrmMain::OnInstrument(const std::string& code, const InstrumentInfo& info) {
  onlineExport_->OnInstrument(code, info);
}

void TfrmMain::OnTrade(const std::string& name, const Gelvo::TradeRec& trade) { onlineExport_->OnTrade(name, trade); }

// News page ------------------------------------------------------------------

void TfrmMain::timerLoadNewsTimer() {
  // Stopped first because the timer repeats. It restarts only when the finished page asks for a
  // retry.
  timerLoadNews.stop();
  // Every fetch, a retry included, starts from an empty page.
  newsPage_.Clear();
  // The proxy fields are read here, on the GUI thread, and go to the download as copies.
  NewsSource source = NewsSourceOf(XmlGetValue(settingsRoot_, kWebHostSetting, ""));
  if (settingsDialog != nullptr && settingsDialog->ui.chkUseProxyAuth->isChecked()) {
    source.useProxyAuth = true;
    source.proxyUser = QStringToAnsi(settingsDialog->ui.txtProxyAuthUser->text());
    source.proxyPassword = QStringToAnsi(settingsDialog->ui.txtProxyAuthPasswd->text());
  }
  newsDownload_->Start(std::move(source));
}

// A non-empty chunk is added to the page. An empty chunk marks the end of the download and leads
// to Finish below.
void TfrmMain::OnHttpData(const std::string& chunk) {
  if (!chunk.empty()) {
    // When Append refuses a chunk because the page would be too large, the download is cancelled
    // and reported as a news error.
    if (!newsPage_.Append(chunk)) {
      newsDownload_->Cancel();
      OnHttpError(kNewsError, NewsTooLargeText());
    }
    return;
  }
  // The digest store given in the services is used when set; otherwise the user's settings store
  // is used.
  INewsDigestStore& store = services_.newsDigest != nullptr ? *services_.newsDigest : userDigestStore_;
  const NewsPage::Outcome outcome = newsPage_.Finish(store);
  if (outcome == NewsPage::Outcome::retry) {
    timerLoadNews.setInterval(newsRetryMs);
    timerLoadNews.start();
    return;
  }
  // A page that grew too large is not shown, and the News tab stays as it was.
  if (outcome == NewsPage::Outcome::tooLarge) return;
  // The News tab is made visible only when a page is shown.
  ui.pgcMain->setTabVisible(ui.pgcMain->indexOf(ui.tsNews), true);
  ShowHtml(newsPage_.Html());
  if (outcome != NewsPage::Outcome::showAndAsk) return;
  // Asked without waiting: the answer comes later in the callback, which switches to the News tab
  // on Yes.
  services_.prompt->Ask(IPrompt::Kind::question, QStringLiteral("News"),
                        QStringLiteral("В разделе News (Новости) произошли обновления.\nХотите просмореть?"),
                        IPrompt::Yes | IPrompt::No, this, [this](IPrompt::Button answer) {
                          if (answer == IPrompt::Yes) ui.pgcMain->setCurrentWidget(ui.tsNews);
                        });
}

void TfrmMain::OnHttpError(int code, const QString& text) {
  // Codes below 1 are ignored.
  if (code < 1) return;
  // The news host is not the broker: its failures leave the market-data session alone.
  QString message = QStringLiteral("Error code %1:\n").arg(code) + text;
  // Only a proxy-authentication failure offers the proxy setup, and only when the settings dialog
  // exists and is not already open. Any other failure gets a plain error box.
  if (code != kNewsProxyAuthentication || settingsDialog == nullptr || settingsDialog->isVisible()) {
    services_.prompt->Tell(IPrompt::Kind::error, QStringLiteral("Connection Error"), message);
    return;
  }
  message += QStringLiteral("\nDo you want setup the proxy login and password?");
  services_.prompt->Ask(IPrompt::Kind::warning, QStringLiteral("Proxy Authorization Error"), message,
                        IPrompt::Yes | IPrompt::No | IPrompt::Cancel, this, [this](IPrompt::Button answer) {
                          // The dialog may have been opened while the question waited, so its
                          // visibility is checked again.
                          if (answer != IPrompt::Yes || settingsDialog->isVisible()) return;
                          // If the user accepts the connection page, a new connection is started
                          // through the Connect action.
                          if (OpenSettings(settingsDialog->ui.tsConnection) == QDialog::Accepted)
                            ui.actConnect->trigger();
                        });
}

void TfrmMain::ShowHtml(const QString& page) { newsView_->Show(page); }

}  // namespace lumero
