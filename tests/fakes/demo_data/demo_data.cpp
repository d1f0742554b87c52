// demo_data RUN_FOLDER PROGRAM_FOLDER BROKER_PORT WEB_PORT
//
// Makes the folder of one demo run against the fake broker, for scripts/run
// and the demo's tests alike:
//   RUN_FOLDER/program/   a copy of lumero, libGelvo.so and libQuillon.so from
//                         PROGRAM_FOLDER, with a servers.xml of the broker
//   RUN_FOLDER/lumero.cfg the settings: the broker's demo login, the data
//                         folder, 500 candles a request and the broker's web
//                         side as web host (news page and search stay on loopback)
//   RUN_FOLDER/MetaStock/ daily and intraday securities whose bars end some days
//                         ago, so that the first history update appends bars,
//                         and one symbol the broker does not know
// Exits 1 with a message when anything fails.

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "quillon/exports.h"

namespace {

namespace fs = std::filesystem;

// How old the newest stored bar is.
constexpr int kDaysOld = 5;

struct Security {
  const char* name;
  const char* symbol;
  char periodicity;
  int interval;
  float price;
};

const Security kSecurities[] = {
    {"Sberbank", "SBER", 'D', 0, 250.0f},
    {"Gazprom", "GAZP", 'D', 0, 160.0f},
    {"Lukoil", "LKOH", 'D', 0, 6500.0f},
    {"Sberbank 60 min", "SBER", 'I', 60, 252.0f},
    {"Gazprom 30 min", "GAZP", 'I', 30, 161.0f},
    // Not listed by the broker: its row ends "Not Found".
    {"Old listing", "OLDL", 'D', 0, 15.0f},
};

int Ymd(std::time_t t) {
  std::tm day{};
  localtime_r(&t, &day);
  return (day.tm_year + 1900) * 10000 + (day.tm_mon + 1) * 100 + day.tm_mday;
}

bool Fail(const std::string& text) {
  std::fprintf(stderr, "demo_data: %s\n", text.c_str());
  return false;
}

template <typename F>
F Export(void* library, const char* name) {
  return reinterpret_cast<F>(::dlsym(library, name));
}

// The file is readable by its owner only from the start: it holds a password.
bool WritePrivate(const fs::path& path, const pugi::xml_document& document) {
  std::ostringstream text;
  document.save(text, "\t", pugi::format_default, pugi::encoding_utf8);
  const std::string bytes = text.str();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return Fail("cannot write " + path.string() + ": " + std::strerror(errno));
  const bool written = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  return ::close(fd) == 0 && written ? true : Fail("cannot write " + path.string());
}

pugi::xml_document Document(const char* root) {
  pugi::xml_document document;
  document.append_child(pugi::node_declaration).append_attribute("version") = "1.0";
  document.append_child(root);
  return document;
}

bool CopyProgram(const fs::path& from, const fs::path& to) {
  std::error_code error;
  fs::create_directories(to, error);
  for (const char* file : {"lumero", "libGelvo.so", "libQuillon.so"}) {
    if (!fs::copy_file(from / file, to / file, fs::copy_options::overwrite_existing, error))
      return Fail("cannot copy " + (from / file).string() + ": " + error.message());
  }
  return true;
}

bool WriteServers(const fs::path& program, int brokerPort) {
  pugi::xml_document servers = Document("list");
  const std::string address = "http://127.0.0.1:" + std::to_string(brokerPort) + "/broker";
  servers.child("list").append_child("server").text().set(address.c_str());
  return servers.save_file((program / "servers.xml").c_str(), "\t") ? true : Fail("cannot write servers.xml");
}

bool WriteSettings(const fs::path& run, const fs::path& data, int webPort) {
  pugi::xml_document settings = Document("SETTINGS");
  pugi::xml_node root = settings.child("SETTINGS");
  const auto set = [&root](const char* name, const std::string& value) {
    root.append_child(name).text().set(value.c_str());
  };
  set("chkAutoConnect", "1");
  set("txtLogin", "demo");
  // The password "demo" in base64, as a file written where no secret store answers.
  set("txtPassword", "ZGVtbw==");
  set("lbMetatockDataDir_Count", "1");
  set("lbMetatockDataDir_Item0", data.string());
  set("txtDownloadCandlesCount", "500");
  set("WebHost", "127.0.0.1:" + std::to_string(webPort));
  set("ShowLogTab", "1");
  return WritePrivate(run / "lumero.cfg", settings);
}

std::vector<PriceRec> Bars(const Security& s) {
  std::vector<PriceRec> bars;
  const std::time_t newest = std::time(nullptr) - kDaysOld * 86400;
  float price = s.price;
  if (s.periodicity == 'I') {
    for (int day = 2; day >= 0; --day) {
      for (int minute = 10 * 60; minute <= 18 * 60; minute += s.interval) {
        price += (minute / s.interval % 3 == 0 ? -0.008f : 0.006f) * s.price;
        // Times of day are HHMMSS * 10.
        const int time = (minute / 60) * 100000 + (minute % 60) * 1000;
        bars.push_back({Ymd(newest - day * 86400), time, price, price * 1.004f, price * 0.996f, price * 1.001f,
                        1000.0f * static_cast<float>(minute / 60), 0, 0});
      }
    }
  } else {
    for (int day = 40; day >= 0; --day) {
      price += (day % 4 == 0 ? -0.01f : 0.006f) * s.price;
      bars.push_back({Ymd(newest - day * 86400), 0, price, price * 1.012f, price * 0.988f, price * 1.004f,
                      100000.0f + static_cast<float>(day), 0, 0});
    }
  }
  return bars;
}

bool WriteData(const fs::path& data, const fs::path& libraries) {
  void* library = ::dlopen((libraries / "libQuillon.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return Fail(::dlerror());
  Export<decltype(&SetGUI)>(library, "SetGUI")(0);
  auto create = Export<decltype(&CreateMetastockDataFile)>(library, "CreateMetastockDataFile");
  auto newGroup = Export<decltype(&NewMetaStockPortfolioGroup)>(library, "NewMetaStockPortfolioGroup");
  for (const Security& s : kSecurities) {
    if (!create(data.c_str(), s.name, s.symbol, s.periodicity, s.interval))
      return Fail(std::string("cannot create ") + s.name + " in " + data.string());
  }

  IMetaStockPortfolioGroup* group = newGroup();
  IMetaStockPortfolio* portfolio = group->Open(data.c_str());
  bool ok = portfolio != nullptr || Fail("cannot open " + data.string());
  for (int index = 0; ok && index < portfolio->GetCount(); ++index) {
    SecurityRec info{};
    portfolio->GetSecurityInfo(static_cast<unsigned>(index), &info);
    const Security* security = nullptr;
    for (const Security& s : kSecurities) {
      if (std::strcmp(s.symbol, info.symbol) == 0 && s.periodicity == info.periodicity && s.interval == info.interval)
        security = &s;
    }
    IMetaFile* file = security == nullptr ? nullptr : portfolio->OpenFile(static_cast<unsigned>(index));
    if (file == nullptr || !file->Load()) {
      ok = Fail("cannot open security " + std::to_string(index) + " of " + data.string());
      break;
    }
    for (const PriceRec& bar : Bars(*security)) file->AddRecord(&bar);
    if (file->Save() < 0) ok = Fail(std::string("cannot save ") + security->name + ": " + file->GetLastError());
    file->Release();
  }
  group->Release();
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: demo_data RUN_FOLDER PROGRAM_FOLDER BROKER_PORT WEB_PORT\n");
    return 2;
  }
  const fs::path run = fs::absolute(argv[1]);
  const fs::path from = argv[2];
  const int brokerPort = std::atoi(argv[3]);
  const int webPort = std::atoi(argv[4]);
  // The settings file is ASCII: Lumero reads its texts in the ANSI code page, not UTF-8.
  for (const unsigned char c : run.string()) {
    if (c >= 0x80) {
      Fail("the run folder's path must be ASCII: " + run.string());
      return 1;
    }
  }
  const fs::path data = run / "MetaStock";
  std::error_code error;
  fs::create_directories(data, error);
  const bool ok = CopyProgram(from, run / "program") && WriteServers(run / "program", brokerPort) &&
                  WriteSettings(run, data, webPort) && WriteData(data, run / "program");
  return ok ? 0 : 1;
}
