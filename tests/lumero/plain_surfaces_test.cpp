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
#include <QTemporaryDir>
#include <QTextEdit>
#include <QUrl>
#include <QWindow>
#include <algorithm>
#include <fstream>
#include <functional>
#include <pugixml.hpp>
#include <random>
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
#include "logic/text/outside_text.h"
#include "pump_until.h"
#include "quillon/exports.h"
#include "test_seams.h"
#include "shown_direction.h"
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
QString CellToolTip(QAbstractItemView& view, const QModelIndex& index, const char* picture,
                    test::LaidOut* laidOut = nullptr) {
  view.scrollTo(index);
  return test::ToolTipShown(view.viewport(), view.visualRect(index).center(),
                            QStringLiteral(LUMERO_TEST_PICTURES "/surface_%1.png").arg(QLatin1String(picture)), laidOut);
}

class PlainSurfaces : public test::HistoryWindow {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(HistoryWindow::SetUp());
    // A security whose symbol is markup, with one bar, so that View shows it.
    ASSERT_NO_FATAL_FAILURE(AddSecurityWithABar(QStringToAnsi(kMarkupSymbol)));
    window_->resize(900, 500);
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  }

  // A daily security of the data folder with that symbol and one bar.
  void AddSecurityWithABar(const std::string& symbol) {
    const std::string data = folder_ + "data";
    // A folder is the library's in one owner at a time: the window's last run may still be closing it.
    if (window_ != nullptr && window_->portfolioGroup != nullptr) window_->portfolioGroup->Wait();
    ASSERT_EQ(create_(data.c_str(), "Marked", symbol.c_str(), 'D', 0), 1);
    auto newGroup = reinterpret_cast<decltype(&NewMetaStockPortfolioGroup)>(
        loader_.Symbol(loader_.Load(kQuillonLibrary), "NewMetaStockPortfolioGroup"));
    ASSERT_NE(newGroup, nullptr);
    IMetaStockPortfolioGroup* group = newGroup();
    IMetaStockPortfolio* portfolio = group->Open(data.c_str());
    ASSERT_NE(portfolio, nullptr);
    IMetaFile* file = nullptr;
    for (int k = 0; k < portfolio->GetCount() && file == nullptr; ++k) {
      file = portfolio->OpenFile(static_cast<unsigned>(k));
      SecurityRec info{};
      if (file != nullptr) file->GetInfo(&info);
      if (file != nullptr && FieldText(info.symbol, sizeof info.symbol) != symbol) {
        file->Release();
        file = nullptr;
      }
    }
    ASSERT_NE(file, nullptr);
    const PriceRec bar{20160504, 0, 1, 2, 0.5f, 1.5f, 10, 0, 0};
    ASSERT_EQ(file->Load(), 1);
    ASSERT_EQ(file->AddRecord(&bar), 1);
    ASSERT_GE(file->Save(), 0);
    file->Release();
    group->Release();
  }

  // The status panel and the Log after the server dropped the connection with that reason.
  void Disconnected(const QString& reason) {
    window_->ui.actConnect->trigger();
    ASSERT_NE(Gelvo().callback, nullptr);
    Gelvo().callback->OnDisconnected(QStringToAnsi(reason).c_str());
    Deliver();
    QCoreApplication::processEvents();
  }

  // The settings dialog on screen at its MetaStock page, without a loop of its own; left on screen,
  // since a dialog shown again is slow to become active again offscreen.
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

  // What a surface shows of an outside text: as the user reads it, and each
  // text it holds as the surface lays it out.
  struct Shown {
    QString read;
    std::vector<test::LaidOut> laidOut;
  };
  struct Surface {
    const char* name;
    QString markup;  // the text fed to see it shown as itself
    // The text comes through the ANSI code page, which holds no direction
    // control and no letter written right to left.
    bool ansi;
    int length;  // the outside text it takes, at most
    // Feeds the surface and returns what it shows.
    std::function<Shown(const QString&)> show;
  };

  // A box of the program's own words around an outside text, on the desktop.
  Shown Box(const QString& title, const QString& text, const QString& details) {
    DesktopBoxes boxes;
    boxes.Show(IPrompt::Box{IPrompt::Kind::error, title, text, IPrompt::Ok, details, {}}, false, nullptr,
               [](IPrompt::Button) {});
    if (!test::PumpUntil([] { return BoxOnScreen() != nullptr; })) return {};
    QMessageBox* box = BoxOnScreen();
    box->grab();
    const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    const auto* shownDetails = box->findChild<QTextEdit*>();
    Shown shown;
    shown.read = (label != nullptr ? test::TextShownBy(*label) : QString()) + QLatin1Char('|') +
                 test::WithoutIsolates(box->windowHandle()->title()) + QLatin1Char('|') +
                 (shownDetails != nullptr ? test::WithoutIsolates(shownDetails->toPlainText()) : QString());
    if (label != nullptr) shown.laidOut.push_back(test::LaidOutBy(*label));
    shown.laidOut.push_back({box->windowHandle()->title(), Qt::LeftToRight});
    if (shownDetails != nullptr)
      for (const test::LaidOut& paragraph : test::ParagraphsOf(*shownDetails->document())) shown.laidOut.push_back(paragraph);
    boxes.CloseOpen();
    return shown;
  }

  // The status panels, their tooltips and the Log of a window whose servers.xml holds the entry, and
  // after it a server whose name is written right to left, which is connected to and lost.
  Shown ServerEntry(const QString& entry) {
    QTemporaryDir folder;
    const std::string path = folder.path().toStdString() + "/";
    pugi::xml_document servers;
    pugi::xml_node list = servers.append_child("list");
    list.append_child("s").text().set(entry.toUtf8().constData());
    list.append_child("s").text().set("\u05E9\u05E8\u05EA.example:41001/b");
    servers.save_file((path + "servers.xml").c_str());
    std::ofstream(path + "lumero.cfg") << "<SETTINGS><txtLogin>demo</txtLogin></SETTINGS>";
    auto window = std::make_unique<TfrmMain>(Services(loader_, path + "lumero.cfg", path));
    window->historyQuestionAsked = true;
    window->FormCreate();
    // Narrow: the details panel cuts its text and shows it whole as its tooltip.
    window->resize(300, 300);
    window->ui.pgcMain->setTabVisible(window->ui.pgcMain->indexOf(window->ui.tsLog), true);
    window->ui.pgcMain->setCurrentWidget(window->ui.tsLog);
    window->show();
    Gelvo().callback = nullptr;
    window->ui.actConnect->trigger();
    // The attempt with the next entry, as the reconnection makes it; the
    // address used is connected to, then lost with the server's reason.
    if (Gelvo().callback == nullptr) window->connection()->Connect();
    if (Gelvo().callback != nullptr) {
      Gelvo().callback->OnConnected();
      Gelvo().callback->OnDisconnected("reset");
      Deliver();
    }
    QCoreApplication::processEvents();
    Shown shown;
    StatusPanel* panel = window->panels[1];
    test::LaidOut tip;
    const QString tipRead = test::ToolTipShown(panel, panel->rect().center(),
                                               QStringLiteral(LUMERO_TEST_PICTURES "/surface_server_entry.png"), &tip);
    shown.read = test::TextShownBy(*panel) + QLatin1Char('|') + tipRead + QLatin1Char('|') +
                 test::WithoutIsolates(window->LogText());
    shown.laidOut = test::ParagraphsOf(*window->ui.memoLog->document());
    shown.laidOut.push_back(test::LaidOutBy(*panel));
    shown.laidOut.push_back(tip);
    window->exitConfirmed = true;
    window->close();
    return shown;
  }

  std::vector<Surface> Surfaces() {
    return {
        {"status panel", kMarkup, true, 40,
         [&](const QString& fed) {
           Disconnected(fed);
           window_->grab();
           return Shown{test::TextShownBy(*window_->panels[1]), {test::LaidOutBy(*window_->panels[1])}};
         }},
        {"status panel's tooltip", kLongMarkup, true, 400,
         [&](const QString& fed) {
           Disconnected(fed);
           StatusPanel* panel = window_->panels[1];
           test::LaidOut tip;
           const QString read = test::ToolTipShown(panel, panel->rect().center(),
                                                   QStringLiteral(LUMERO_TEST_PICTURES "/surface_status_tooltip.png"), &tip);
           return Shown{read, {tip}};
         }},
        {"Log", kMarkup, true, 40,
         [&](const QString& fed) {
           Disconnected(fed);
           window_->ui.pgcMain->setTabVisible(window_->ui.pgcMain->indexOf(window_->ui.tsLog), true);
           window_->ui.pgcMain->setCurrentWidget(window_->ui.tsLog);
           window_->grab();
           return Shown{test::WithoutIsolates(window_->ui.memoLog->toPlainText()),
                        {test::LastParagraphOf(*window_->ui.memoLog->document())}};
         }},
        {"servers.xml entry in the status panel, its tooltip and the Log", kMarkup, false, 40,
         [&](const QString& fed) { return ServerEntry(fed); }},
        {"box text, title and details", kMarkup, false, 40,
         [&](const QString& fed) {
           // Outside text stands in a box among the program's words, at the beginning of a line as a
           // security's symbol does in the list of those that failed.
           const QString text = OutsideText(fed) + QStringLiteral(" (D)\nне прочитан.");
           Shown shown = Box(OutsideText(fed), text, text);
           const QString read = test::WithoutIsolates(text);
           shown.read = shown.read == read + QLatin1Char('|') + fed + QLatin1Char('|') + read ? fed : shown.read;
           return shown;
         }},
        {"history Name cell", kMarkup, true, 40,
         [&](const QString& fed) {
           window_->historyTable.AddFolderProblem(QStringToAnsi(fed), QStringLiteral("gone"));
           window_->ui.tableHistory->viewport()->grab();
           const QModelIndex cell = LastRow(HistoryTable::kName);
           return Shown{cell.data().toString(), {test::LaidOutBy(*window_->ui.tableHistory, cell)}};
         }},
        {"history Name cell's tooltip", kLongMarkup, true, 400,
         [&](const QString& fed) {
           window_->historyTable.AddFolderProblem(QStringToAnsi(fed), QStringLiteral("gone"));
           test::LaidOut tip;
           const QString read = CellToolTip(*window_->ui.tableHistory, LastRow(HistoryTable::kName), "history_name", &tip);
           return Shown{read, {tip}};
         }},
        {"history status balloon", kMarkup, true, 40,
         [&](const QString& fed) {
           window_->historyTable.AddFolderProblem("/data/old", OutsideText(fed));
           test::RestOn(*window_->ui.tableHistory, LastRow(HistoryTable::kStatus));
           CellBalloon* balloon = BalloonOf(*window_->ui.tableHistory);
           if (balloon == nullptr) return Shown{};
           balloon->grab();
           return Shown{test::TextShownBy(*balloon->text), {test::LaidOutBy(*balloon->text)}};
         }},
        {"selection dialog's balloon", kMarkup, true, 40,
         [&](const QString& fed) {
           window_->historyTable.AddFolderProblem("/data/older", OutsideText(fed));
           TfrmSelectUpdateItems selection(window_.get());
           selection.Fill(window_->historyTable);
           selection.show();
           const QModelIndex status =
               selection.ui.table->model()->index(window_->historyTable.rowCount() - 1, HistoryTable::kStatus);
           selection.ui.table->scrollTo(status);
           test::RestOn(*selection.ui.table, status);
           CellBalloon* balloon = BalloonOf(*selection.ui.table);
           if (balloon == nullptr) return Shown{};
           return Shown{test::TextShownBy(*balloon->text), {test::LaidOutBy(*balloon->text)}};
         }},
        {"scan's progress", kMarkupSymbol, true, 14,
         [&](const QString& fed) {
           TfrmLoadingBar bar(window_.get());
           bar.Progress(1, 2, QStringLiteral("Checking ") + OutsideText(fed) + QStringLiteral(" - D"));
           bar.show();
           bar.grab();
           return Shown{test::TextShownBy(*bar.ui.lblLoad), {test::LaidOutBy(*bar.ui.lblLoad)}};
         }},
        {"data view's title", kMarkupSymbol, true, 14,
         [&](const QString& fed) {
           // A symbol MetaStock takes: what the code page holds of the text, its letters, digits and dots.
           std::string symbol = QStringToAnsi(fed);
           if (fed != kMarkupSymbol) {
             std::erase_if(symbol, [](char c) { return !std::isalnum(static_cast<unsigned char>(c)) && c != '.'; });
             for (char& c : symbol) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
             symbol = symbol.substr(0, 13) + "X";
             AddSecurityWithABar(symbol);
           }
           window_->timerUpdateHistoryTimer();  // a run scans the folder into the table
           const HistoryTable& table = window_->historyTable;
           int row = 0;
           while (row < table.rowCount() &&
                  FieldText(table.Row(row).security.symbol, sizeof table.Row(row).security.symbol) != symbol)
             ++row;
           QString title;
           test::WhenShown<TfrmMSDataView>([&](TfrmMSDataView& view) {
             title = view.windowHandle()->title();
             view.close();
           });
           window_->tableHistoryButtonClick(HistoryTable::kView, row);
           // The run's folders are the library's again.
           window_->actStopUpdateHistoryExecute();
           return Shown{test::WithoutIsolates(title), {{title, Qt::LeftToRight}}};
         }},
        {"search result", kMarkup, true, 40,
         [&](const QString& fed) {
           const std::string answer = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<quotes><quote><code>X</code><name>" +
                                      QStringToAnsi(fed.toHtmlEscaped()) + "</name><market>M</market></quote></quotes>";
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
           if (name == nullptr) return Shown{};
           return Shown{name->text(), {test::LaidOutBy(*search.ui.table, search.ui.table->indexFromItem(name))}};
         }},
        {"search failure's detail", kMarkup, true, 40,
         [&](const QString& fed) {
           // Why the web host is not used, as the failed search says it.
           TfrmSearchInstrument search(nullptr, prompt_, ParseWebHost(QStringToAnsi(fed) + "/x", ""), {});
           search.ui.txtByName->setText(QStringLiteral("Any"));
           search.cmdSearchClick();
           test::PumpUntil([&] { return !search.Searching(); });
           search.lblStatusDblClick();
           search.show();
           search.grab();
           return Shown{test::TextShownBy(*search.ui.lblStatus), {test::LaidOutBy(*search.ui.lblStatus)}};
         }},
        {"update's progress", kMarkup, true, 40,
         [&](const QString& fed) {
           test::FakeLoader noUpdate;
           TfrmStartUp splash("/nonexistent/lumero.cfg", "/opt/app/lumero", processes_, noUpdate, prompt_, shell_, {});
           splash.OnProgress(QStringToAnsi(fed).c_str(), 0);
           splash.show();
           splash.grab();
           return Shown{test::TextShownBy(*splash.ui.lblStatus), {test::LaidOutBy(*splash.ui.lblStatus)}};
         }},
        {"Create form's folder tooltip", kLongMarkup, false, 400,
         [&](const QString& fed) {
           TfrmCreateMSFile& form = *window_->createFileForm;
           form.ui.txtPath->setText(fed);
           form.show();
           test::LaidOut tip;
           const QString shown = test::ToolTipShown(form.ui.txtPath, form.ui.txtPath->rect().center(),
                                                    QStringLiteral(LUMERO_TEST_PICTURES "/surface_create_folder.png"), &tip);
           // Left on screen: a dialog shown again is slow to become active again offscreen.
           return Shown{shown, {tip}};
         }},
        {"settings' MetaStock path tooltip", kLongMarkup, false, 400,
         [&](const QString& fed) {
           TfrmSettings& settings = MetaStockPage();
           settings.ui.txtMetastockPath->setText(fed);
           test::LaidOut tip;
           const QString shown = test::ToolTipShown(settings.ui.txtMetastockPath,
                                                    settings.ui.txtMetastockPath->rect().center(),
                                                    QStringLiteral(LUMERO_TEST_PICTURES "/surface_metastock_path.png"), &tip);
           return Shown{shown, {tip}};
         }},
        {"settings' data folder tooltip", kLongMarkup, false, 400,
         [&](const QString& fed) {
           TfrmSettings& settings = MetaStockPage();
           QListWidget* list = settings.ui.lbMetatockDataDir;
           list->addItem(fed);
           test::LaidOut tip;
           const QString shown = CellToolTip(*list, list->model()->index(list->count() - 1, 0), "data_folder", &tip);
           return Shown{shown, {tip}};
         }},
        {"online table cell", kMarkupSymbol, true, 14,
         [&](const QString& fed) {
           window_->onlineTable.AppendRow(QStringToAnsi(fed));
           window_->ui.pgcMain->setCurrentWidget(window_->ui.tsData);
           window_->grab();
           const QModelIndex cell = window_->onlineTable.index(window_->onlineTable.rowCount() - 1, OnlineTable::kSymbol);
           return Shown{cell.data().toString(), {test::LaidOutBy(*window_->ui.tableData, cell)}};
         }},
    };
  }
};

TEST_F(PlainSurfaces, EveryOutsideTextShowsAsItselfAndAsksForNoResource) {
  for (const Surface& surface : Surfaces()) {
    SCOPED_TRACE(surface.name);
    ResourceWatch watch;
    const QString shown = surface.show(surface.markup).read;
    EXPECT_TRUE(shown.contains(surface.markup)) << shown.toStdString();
    EXPECT_TRUE(watch.asked.isEmpty()) << watch.asked.join(QLatin1Char(' ')).toStdString();
  }
}

// Outside text holding direction controls, marks and letters written right
// to left, on every surface: the program's words around it keep their order
// and places, the outside text stands whole between them, and its direction
// controls show as marks (where they can come at all: the ANSI code page
// holds none of them).
TEST_F(PlainSurfaces, NoOutsideTextTurnsTheProgramsWordsAround) {
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  for (const Surface& surface : Surfaces()) {
    SCOPED_TRACE(surface.name);
    // Turned by a control, then by a letter written right to left, which a paragraph that
    // takes its direction from its first letter would follow.
    for (const QChar first : {QChar(0x202E), QChar(0x05D0)}) {
      const QString fed = test::DirectionTurningText(random, std::min(surface.length, 24), first);
      SCOPED_TRACE(fed.toStdString());
      const Shown shown = surface.show(fed);
      ASSERT_FALSE(shown.laidOut.empty());
      for (const test::LaidOut& text : shown.laidOut) {
        const QString fault = test::DirectionFault(text);
        EXPECT_TRUE(fault.isEmpty()) << fault.toStdString();
      }
      // Every surface shows the text's beginning, and so its first control as a mark.
      if (!surface.ansi && first == QChar(0x202E)) {
        EXPECT_TRUE(shown.read.contains(QStringLiteral("<U+202E>"))) << shown.read.toStdString();
      }
    }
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
