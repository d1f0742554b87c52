#pragma once
// The forms of the single-security actions: the bars of one security, and
// the folder, name and periodicity of a new one.

#include <QDialog>

#include "quillon/meta_file.h"
#include "ui_create_file_form.h"
#include "ui_data_view_form.h"

namespace lumero {

class IDialogs;

// A price or volume as a plain decimal number: 100000 reads "100000", 0.1 "0.1".
QString PlainNumberText(float value);

class TfrmMSDataView : public QDialog {
  Q_OBJECT

 public:
  explicit TfrmMSDataView(QWidget* owner = nullptr);
  // Shows every loaded record of the file; false (nothing changed) when it has none.
  bool Fill(IMetaFile& file);
  Ui::TfrmMSDataView ui;
};

class TfrmCreateMSFile : public QDialog {
  Q_OBJECT

 public:
  TfrmCreateMSFile(QWidget* owner, IDialogs& dialogs);
  // 'I', 'D', 'W' or 'M' of the chosen periodicity.
  char Periodicity() const;
  int Interval() const;
  Ui::TfrmCreateMSFile ui;
  // The folder taken when the folder box is empty at show time.
  QString defaultFolder;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void UpdateControls();
  IDialogs& dialogs_;
};

}  // namespace lumero
