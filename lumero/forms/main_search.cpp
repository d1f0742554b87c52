// The main window's Search action: the instrument search form, whose found
// codes come back through CreateMSDataFile.
#include "logic/settings/xml_path.h"
#include "main_form.h"
#include "search_form.h"

namespace lumero {

void TfrmMain::actSearchExecute() {
  if (searchForm == nullptr) {
    const WebHost host = ParseWebHost(XmlGetValue(settingsRoot_, kWebHostSetting, kBrokerWebHost));
    searchForm = new TfrmSearchInstrument(this, *services_.prompt, host,
                                          [this](const QString& code) { CreateMSDataFile(code, searchForm); });
    searchForm->setObjectName(QStringLiteral("frmSearchInstrument"));
    searchForm->setWindowModality(Qt::WindowModal);
  }
  services_.prompt->OpenNow(searchForm, [this] { searchForm->exec(); });
}

}  // namespace lumero
