#include "startup_form.h"

#include <QCoreApplication>
#include <QScreen>

#include "logic/library_loader.h"
#include "logic/process_list.h"
#include "logic/prompt.h"
#include "logic/xml_path.h"
#include "small_forms.h"

namespace lumero {

TfrmStartUp::TfrmStartUp(const std::string& settingsPath, const std::string& programPath, IProcessTable& processes,
                         ILibraryLoader& loader, IPrompt& prompt)
    : programPath_(programPath), processes_(processes), loader_(loader), prompt_(prompt) {
  ui.setupUi(this);
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  setFixedSize(420, 230);
  const QPixmap picture = SplashPicture(QSize(420, 230));
  ui.Image1->setPixmap(picture);
  ui.Image2->setPixmap(picture);
  ui.Image2->lower();
  ui.Image1->lower();
  // The form's own copy of the settings, read by the update step only.
  document_.load_file(settingsPath.c_str());
  settings_ = XmlMakePath(document_, "SETTINGS");
  ui.lblVersion->setText(FileVersion());

  timerUpdate.setInterval(1000);
  timerUpdate.setSingleShot(false);
  connect(&timerUpdate, &QTimer::timeout, this, &TfrmStartUp::timerUpdateTimer);
  timerStartMainForm.setInterval(10);
  connect(&timerStartMainForm, &QTimer::timeout, this, &TfrmStartUp::timerStartMainFormTimer);
  timerUpdate.start();
}

void TfrmStartUp::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  move(screen()->availableGeometry().center() - rect().center());
}

void TfrmStartUp::timerUpdateTimer() {
  timerUpdate.stop();
  if (CountOtherCopies(processes_, programPath_) > 0) {
    prompt_.Ask(IPrompt::Kind::warning, QStringLiteral("Warning"),
                QStringLiteral("Another copy of the application has been found."), IPrompt::Ok);
    reject();
    return;
  }
  UpdateStep();
}

void TfrmStartUp::UpdateStep() {
  ui.lblStatus->setText(QStringLiteral("Loading update module..."));
  QCoreApplication::processEvents();
  UpdateLibrary = loader_.Load(kUpdateLibrary);
  // Without the library, or without its entry, the start goes on as it is.
  timerStartMainForm.start();
}

void TfrmStartUp::timerStartMainFormTimer() {
  timerStartMainForm.stop();
  ui.lblStatus->setText(QStringLiteral("Starting Application..."));
  QTimer::singleShot(300, this, [this] {
    UpdateLibrary = nullptr;  // libraries are never unloaded here
    accept();
  });
}

}  // namespace lumero
