#pragma once
// The instrument search: the query from the code or name box, one request
// at a time on a worker, and the found instruments in a table from which a
// code goes to the clipboard or to a new MetaStock data file.

#include <QDialog>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>

#include "logic/search/instrument_search.h"
#include "ui_search_form.h"

class QMenu;

namespace lumero {

class IPrompt;

class TfrmSearchInstrument : public QDialog {
  Q_OBJECT

 public:
  using CreateFile = std::function<void(const QString& code)>;
  TfrmSearchInstrument(QWidget* owner, IPrompt& prompt, WebHost host, CreateFile createFile);
  // A search still running is cancelled and waited for; its answer is dropped.
  ~TfrmSearchInstrument() override;

  Ui::TfrmSearchInstrument ui;
  QMenu* ppmTable = nullptr;
  QTimer Timer1;
  QString lastError;
  bool Searching() const { return request_ != nullptr; }

  void cmdSearchClick();
  void lblStatusDblClick();
  void actCopyExecute();
  void actCreateMSFileExecute();
  // The right button on a data row opens the table's menu over it.
  void tableMouseDown(const QPoint& position);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void OnHttpData(std::string answer);
  void OnHttpError(const QString& error);
  void Timer1Timer();
  void ReturnToIdle();
  QString SelectedCode() const;

  IPrompt& prompt_;
  WebHost host_;
  CreateFile createFile_;
  std::string answer_;
  std::unique_ptr<SearchRequest> request_;
};

}  // namespace lumero
