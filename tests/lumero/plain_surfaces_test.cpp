// Text the program did not write, shown on every surface that shows such
// text: fed text that would be markup (an image whose file a rich text would
// read), each surface must show it as itself and ask for no resource. The
// main window runs with the real libQuillon.so and a recording Gelvo.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTest>
#include <QTextDocument>
#include <QTextEdit>
#include <QUrl>
#include <QWindow>
#include <functional>
#include <string>
#include <vector>

#include "forms/cell_balloon.h"
#include "forms/data_file_forms.h"
#include "forms/desktop_prompt.h"
#include "forms/history_forms.h"
#include "forms/main_form.h"
#include "forms/plain_text.h"
#include "forms/search_form.h"
#include "forms/settings_form.h"
#include "forms/startup_form.h"
#include "history_view.h"
#include "history_window.h"
#include "http_server.h"
#include "logic/text/ansi_text.h"
#include "logic/connection/web_host.h"
#include "pump_until.h"
#include "quillon/exports.h"
#include "test_seams.h"
#include "tooltip_shown.h"

namespace lumero {
namespace {

// Every resource a rich text asks for while the watch lives; each gets a
// small picture, so that nothing is read from the disk.
class ResourceWatch {
 public:
  ResourceWatch() : before_(QTextDocument::defaultResourceProvider()) {
    QTextDocument::setDefaultResourceProvider([this](const QUrl& name) {
      asked.push_back(name.toString());
      QImage picture(2, 2, QImage::Format_RGB32);
      picture.fill(Qt::red);
      return QVariant(picture);
    });
  }
  ~ResourceWatch() { QTextDocument::setDefaultResourceProvider(before_); }
  ResourceWatch(const ResourceWatch&) = delete;
  ResourceWatch& operator=(const ResourceWatch&) = delete;

  QStringList asked;

 private:
  QTextDocument::ResourceProvider before_;
};

// Text that is markup wherever Qt takes it for some, and a title's placeholder.
const QString kMarkup = QStringLiteral("<img src=\"surface.png\"><b>bold</b> & [*] end");
// A symbol of a security holds at most 14 characters.
const QString kMarkupSymbol = QStringLiteral("<b>[*]</b>");
// Longer than a status panel, a cell or an edit box shows.
const QString kLongMarkup = kMarkup + QLatin1Char(' ') + QString(300, QLatin1Char('z'));

QMessageBox* BoxOnScreen() {
  for (QWidget* top : QApplication::topLevelWidgets())
    if (auto* box = qobject_cast<QMessageBox*>(top); box != nullptr && box->isVisible()) return box;
  return nullptr;
}

CellBalloon* BalloonOf(QAbstractItemView& view) {
  for (CellBalloon* balloon : view.findChildren<CellBalloon*>())
    if (balloon->isVisible()) return balloon;
  return nullptr;
}

// The tooltip shown where the pointer rests on the cell of the view.
QString CellToolTip(QAbstractItemView& view, const QModelIndex& index, const char* picture) {
  view.scrollTo(index);
  return test::ToolTipShown(view.viewport(), view.visualRect(index).center(),
                            QStringLiteral(LUMERO_TEST_PICTURES "/surface_%1.png").arg(QLatin1String(picture)));
}

class PlainSurfaces : public test::HistoryWindow {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(HistoryWindow::SetUp());
    // A security whose symbol is markup, with one bar, so that View shows it.
    const std::string data = folder_ + "data";
    ASSERT_EQ(create_(data.c_str(), "Marked", QStringToAnsi(kMarkupSymbol).c_str(), 'D', 0), 1);
    auto newGroup = reinterpret_cast<decltype(&NewMetaStockPortfolioGroup)>(
        loader_.Symbol(loader_.Load(kQuillonLibrary), "NewMetaStockPortfolioGroup"));
    ASSERT_NE(newGroup, nullptr);
    IMetaStockPortfolioGroup* group = newGroup();
    IMetaStockPortfolio* portfolio = group->Open(data.c_str());
    ASSERT_NE(portfolio, nullptr);
    IMetaFile* file = portfolio->OpenFile(static_cast<unsigned>(portfolio->GetCount() - 1));  // the newest
    ASSERT_NE(file, nullptr);
    SecurityRec info{};
    file->GetInfo(&info);
    ASSERT_EQ(FieldText(info.symbol, sizeof info.symbol), QStringToAnsi(kMarkupSymbol));
    const PriceRec bar{20160504, 0, 1, 2, 0.5f, 1.5f, 10, 0, 0};
    ASSERT_EQ(file->Load(), 1);
    ASSERT_EQ(file->AddRecord(&bar), 1);
    ASSERT_GE(file->Save(), 0);
    file->Release();
    group->Release();
    window_->resize(900, 500);
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  }

  // The status panel and the Log after the server dropped the connection with that reason.
  void Disconnected(const QString& reason) {
    window_->ui.actConnect->trigger();
    ASSERT_NE(Gelvo().callback, nullptr);
    Gelvo().callback->OnDisconnected(QStringToAnsi(reason).c_str());
    Deliver();
    QCoreApplication::processEvents();
  }

  // The settings dialog on screen at its MetaStock page, without a loop of its own.
  TfrmSettings& MetaStockPage() {
    TfrmSettings& settings = *window_->settingsDialog;
    settings.show();
    settings.ui.tree->setCurrentItem(
        settings.ui.tree->topLevelItem(settings.ui.pctrlSettings->indexOf(settings.ui.tsMetastock)));
    QCoreApplication::processEvents();
    return settings;
  }

  // The history view's cell of the last row.
  QModelIndex LastRow(int column) {
    return test::HistoryViewIndex(*window_, window_->historyTable.rowCount() - 1, column);
  }
};

TEST_F(PlainSurfaces, EveryOutsideTextShowsAsItselfAndAsksForNoResource) {
  struct Surface {
    const char* name;
    QString fed;
    // Feeds the surface and returns what it shows, as the user reads it.
    std::function<QString(const QString&)> show;
  };
  const std::vector<Surface> surfaces = {
      {"status panel", kMarkup,
       [&](const QString& fed) {
         Disconnected(fed);
         window_->grab();
         return test::TextShownBy(*window_->panels[1]);
       }},
      {"status panel's tooltip", kLongMarkup,
       [&](const QString& fed) {
         Disconnected(fed);
         StatusPanel* panel = window_->panels[1];
         return test::ToolTipShown(panel, panel->rect().center(),
                                   QStringLiteral(LUMERO_TEST_PICTURES "/surface_status_tooltip.png"));
       }},
      {"Log", kMarkup,
       [&](const QString& fed) {
         Disconnected(fed);
         window_->ui.pgcMain->setTabVisible(window_->ui.pgcMain->indexOf(window_->ui.tsLog), true);
         window_->ui.pgcMain->setCurrentWidget(window_->ui.tsLog);
         window_->grab();
         return window_->ui.memoLog->toPlainText();
       }},
      {"box text, title and details", kMarkup,
       [&](const QString& fed) {
         DesktopBoxes boxes;
         boxes.Show(IPrompt::Box{IPrompt::Kind::error, fed, fed, IPrompt::Ok, fed, {}}, false, nullptr,
                    [](IPrompt::Button) {});
         if (!test::PumpUntil([] { return BoxOnScreen() != nullptr; })) return QString();
         QMessageBox* box = BoxOnScreen();
         box->grab();
         const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
         const auto* details = box->findChild<QTextEdit*>();
         const QString shown = (label != nullptr ? test::TextShownBy(*label) : QString()) + QLatin1Char('|') +
                               box->windowHandle()->title() + QLatin1Char('|') +
                               (details != nullptr ? details->toPlainText() : QString());
         boxes.CloseOpen();
         return shown == fed + QLatin1Char('|') + fed + QLatin1Char('|') + fed ? fed : shown;
       }},
      {"history Name cell", kMarkup,
       [&](const QString& fed) {
         window_->historyTable.AddFolderProblem(QStringToAnsi(fed), QStringLiteral("gone"));
         window_->ui.tableHistory->viewport()->grab();
         return LastRow(HistoryTable::kName).data().toString();
       }},
      {"history Name cell's tooltip", kLongMarkup,
       [&](const QString& fed) {
         window_->historyTable.AddFolderProblem(QStringToAnsi(fed), QStringLiteral("gone"));
         return CellToolTip(*window_->ui.tableHistory, LastRow(HistoryTable::kName), "history_name");
       }},
      {"history status balloon", kMarkup,
       [&](const QString& fed) {
         window_->historyTable.AddFolderProblem("/data/old", fed);
         test::RestOn(*window_->ui.tableHistory, LastRow(HistoryTable::kStatus));
         CellBalloon* balloon = BalloonOf(*window_->ui.tableHistory);
         if (balloon == nullptr) return QString();
         balloon->grab();
         return test::TextShownBy(*balloon->text);
       }},
      {"selection dialog's balloon", kMarkup,
       [&](const QString& fed) {
         window_->historyTable.AddFolderProblem("/data/older", fed);
         TfrmSelectUpdateItems selection(window_.get());
         selection.Fill(window_->historyTable);
         selection.show();
         const QModelIndex status =
             selection.ui.table->model()->index(window_->historyTable.rowCount() - 1, HistoryTable::kStatus);
         selection.ui.table->scrollTo(status);
         test::RestOn(*selection.ui.table, status);
         CellBalloon* balloon = BalloonOf(*selection.ui.table);
         return balloon != nullptr ? test::TextShownBy(*balloon->text) : QString();
       }},
      {"scan's progress", kMarkupSymbol,
       [&](const QString& fed) {
         TfrmLoadingBar bar(window_.get());
         bar.Progress(1, 2, QStringLiteral("Checking ") + fed + QStringLiteral(" - D"));
         bar.show();
         bar.grab();
         return test::TextShownBy(*bar.ui.lblLoad);
       }},
      {"data view's title", kMarkupSymbol,
       [&](const QString& fed) {
         window_->timerUpdateHistoryTimer();  // a run scans the folder into the table
         const HistoryTable& table = window_->historyTable;
         int row = 0;
         while (row < table.rowCount() &&
                FieldText(table.Row(row).security.symbol, sizeof table.Row(row).security.symbol) != QStringToAnsi(fed))
           ++row;
         QString title;
         test::WhenShown<TfrmMSDataView>([&](TfrmMSDataView& view) {
           title = view.windowHandle()->title();
           view.close();
         });
         window_->tableHistoryButtonClick(HistoryTable::kView, row);
         return title;
       }},
      {"search result", kMarkup,
       [&](const QString& fed) {
         const std::string answer = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<quotes><quote><code>X</code><name>" +
                                    fed.toHtmlEscaped().toStdString() + "</name><market>M</market></quote></quotes>";
         fakes::http::server server([&](const fakes::http::request&, fakes::http::connection& c) {
           c.write(fakes::http::simple_response(200, "OK", answer, {"Content-Type: text/xml"}));
           return false;
         });
         TfrmSearchInstrument search(nullptr, prompt_, ParseWebHost("127.0.0.1:" + std::to_string(server.port()), ""),
                                     {});
         search.ui.txtByName->setText(QStringLiteral("Any"));
         search.cmdSearchClick();
         test::PumpUntil([&] { return !search.Searching() && !search.Timer1.isActive(); });
         search.show();
         search.grab();
         const QTableWidgetItem* name = search.ui.table->item(0, 2);
         return name != nullptr ? name->text() : QString();
       }},
      {"search failure's detail", kMarkup,
       [&](const QString& fed) {
         TfrmSearchInstrument search(nullptr, prompt_, ParseWebHost("127.0.0.1:1", ""), {});
         search.lastError = fed;
         search.lblStatusDblClick();
         search.show();
         search.grab();
         return test::TextShownBy(*search.ui.lblStatus);
       }},
      {"update's progress", kMarkup,
       [&](const QString& fed) {
         test::FakeLoader noUpdate;
         TfrmStartUp splash("/nonexistent/lumero.cfg", "/opt/app/lumero", processes_, noUpdate, prompt_, shell_, {});
         splash.OnProgress(QStringToAnsi(fed).c_str(), 0);
         splash.show();
         splash.grab();
         return test::TextShownBy(*splash.ui.lblStatus);
       }},
      {"Create form's folder tooltip", kLongMarkup,
       [&](const QString& fed) {
         TfrmCreateMSFile& form = *window_->createFileForm;
         form.ui.txtPath->setText(fed);
         form.show();
         const QString shown = test::ToolTipShown(form.ui.txtPath, form.ui.txtPath->rect().center(),
                                                  QStringLiteral(LUMERO_TEST_PICTURES "/surface_create_folder.png"));
         form.hide();
         return shown;
       }},
      {"settings' MetaStock path tooltip", kLongMarkup,
       [&](const QString& fed) {
         TfrmSettings& settings = MetaStockPage();
         settings.ui.txtMetastockPath->setText(fed);
         const QString shown = test::ToolTipShown(settings.ui.txtMetastockPath,
                                                  settings.ui.txtMetastockPath->rect().center(),
                                                  QStringLiteral(LUMERO_TEST_PICTURES "/surface_metastock_path.png"));
         settings.hide();
         return shown;
       }},
      {"settings' data folder tooltip", kLongMarkup,
       [&](const QString& fed) {
         TfrmSettings& settings = MetaStockPage();
         QListWidget* list = settings.ui.lbMetatockDataDir;
         list->addItem(fed);
         const QString shown = CellToolTip(*list, list->model()->index(list->count() - 1, 0), "data_folder");
         settings.hide();
         return shown;
       }},
      {"online table cell", kMarkupSymbol,
       [&](const QString& fed) {
         window_->onlineTable.AppendRow(QStringToAnsi(fed));
         window_->ui.pgcMain->setCurrentWidget(window_->ui.tsData);
         window_->grab();
         return window_->onlineTable.index(window_->onlineTable.rowCount() - 1, OnlineTable::kSymbol).data().toString();
       }},
  };
  for (const Surface& surface : surfaces) {
    SCOPED_TRACE(surface.name);
    ResourceWatch watch;
    const QString shown = surface.show(surface.fed);
    EXPECT_TRUE(shown.contains(surface.fed)) << shown.toStdString();
    EXPECT_TRUE(watch.asked.isEmpty()) << watch.asked.join(QLatin1Char(' ')).toStdString();
  }
}

// A tooltip shows its text as it stands, blanks, tabs and line breaks
// included; a title shows its placeholders as they stand.
TEST(PlainText, TooltipsAndTitlesShowTheirTextAsItStands) {
  QWidget window;
  window.resize(300, 200);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const QString texts[] = {
      QStringLiteral("a  b\tc\nd"), QStringLiteral("<p>x</p>"), QStringLiteral("&amp; &lt; \" '"),
      QStringLiteral("[*]"),        QStringLiteral("a[*][*]b[*]"), QStringLiteral("  leading and trailing  "),
  };
  for (const QString& text : texts) {
    SCOPED_TRACE(text.toStdString());
    ResourceWatch watch;
    SetPlainToolTip(window, text);
    EXPECT_EQ(test::ToolTipShown(&window, QPoint(10, 10), QStringLiteral(LUMERO_TEST_PICTURES "/plain_tooltip.png")),
              text);
    window.setWindowTitle(PlainTitle(text));
    EXPECT_EQ(window.windowHandle()->title(), text);
    EXPECT_TRUE(watch.asked.isEmpty());
  }
  SetPlainToolTip(window, QString());
  EXPECT_TRUE(window.toolTip().isEmpty()) << "no tooltip for no text";
}

// A box told an answer far longer than a screen (a news host's reason phrase
// may be 100 KB) fits the screen, its buttons on it.
TEST(PlainText, ABoxToldMoreThanAScreenHoldsFitsTheScreen) {
  const QString reason = QStringLiteral("Error code 407:\nHTTP status 407: ");
  const QString texts[] = {reason + QString(100000, u'r'), reason + QStringLiteral("word ").repeated(20000),
                           (reason + QStringLiteral("\n")).repeated(200)};
  for (const QString& text : texts) {
    SCOPED_TRACE(text.left(60).toStdString());
    DesktopBoxes boxes;
    boxes.Show(IPrompt::Box{IPrompt::Kind::error, QString(2000, u't'), text, IPrompt::Yes | IPrompt::No, {}, {}},
               false, nullptr, [](IPrompt::Button) {});
    ASSERT_TRUE(test::PumpUntil([] { return BoxOnScreen() != nullptr; }));
    QMessageBox* box = BoxOnScreen();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
    box->grab().save(QStringLiteral(LUMERO_TEST_PICTURES "/box_long_text.png"));
    // Qt makes a box on a screen of at most 1024 pixels as wide as the screen, frame aside.
    const QRect screen = box->screen()->availableGeometry();
    EXPECT_LE(box->frameGeometry().height(), screen.height());
    EXPECT_LE(box->width(), screen.width());
    boxes.CloseOpen();
  }
}

}  // namespace
}  // namespace lumero
