// Writes the seed corpora of the fuzz targets: packets of each kind the
// broker sends, live-link requests of each kind, and the sample MetaStock
// folders packed as inputs. Run once after a format change:
//   fuzz_seeds <source tree>
// The files land in tests/fuzz/corpus/<target>/seed-*.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Authorization.pb.h"
#include "Common.pb.h"
#include "TAData.pb.h"
#include "Transport.pb.h"
#include "common/compression.h"
#include "gelvo/IGelvo.h"

namespace fs = std::filesystem;

namespace {

// Root of the source tree, set once by main from its only argument; every seed path and the sample
// folders are taken under it.
fs::path g_root;

// Makes the target's corpus folder when missing and writes the bytes as they are to seed-<name>,
// replacing a file of that name.
void write(const std::string& target, const std::string& name, const std::string& bytes) {
  const fs::path dir = g_root / "tests/fuzz/corpus" / target;
  fs::create_directories(dir);
  std::ofstream(dir / ("seed-" + name), std::ios::binary) << bytes;
}

// Two bytes, low byte first: 300 gives 0x2C then 0x01.
std::string u16(std::size_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }

// The framing that every seed input here is built from: a kind byte, the length as u16, then the
// bytes; chunk(3, "") is the three bytes 03 00 00.
std::string chunk(unsigned kind, const std::string& bytes) { return std::string(1, static_cast<char>(kind)) + u16(bytes.size()) + bytes; }

// ---- the broker stream: op 1 chunks pick the command by index.
enum : unsigned { kOnline = 0, kIssues = 1, kSearch = 2, kAuthorization = 3, kSession = 4 };

// An op 1 chunk whose bytes are the command index, a zero byte, the form byte, then the payload.
std::string packet(unsigned command, unsigned form, const std::string& payload) {
  return chunk(1, std::string{static_cast<char>(command), 0, static_cast<char>(form)} + payload);
}

// One group that reaches every part: a quote and three trades for id 1001, four candles 300
// seconds apart, and a second answer with no candles at all.
std::string online_data() {
  pb::TAData::Group group;
  auto* q = group.add_quotes();
  q->set_orvane_id(1001);
  q->set_last(101.5);
  q->set_bid(101.4);
  q->set_ask(101.6);
  q->set_volume(12000);
  q->set_last_time(1700000123);
  auto* trades = group.add_trades();
  trades->set_orvane_id(1001);
  for (unsigned i = 0; i < 3; ++i) {
    auto* t = trades->add_trades();
    t->set_date(1700000000 + i);
    t->set_price(100 + i);
    t->set_qty(10 + i);
    t->set_trade_id(500 + i);
  }
  auto* ta = group.add_ta();
  ta->set_req_number(2);
  ta->set_pitch(5);
  for (unsigned i = 0; i < 4; ++i) {
    auto* c = ta->add_candles();
    c->set_date(1700000000 + 300 * i);
    c->set_open(100 + i);
    c->set_high(102 + i);
    c->set_low(99 + i);
    c->set_close(101 + i);
    c->set_volume(1000 * (i + 1));
  }
  auto* empty = group.add_ta();  // answered with no candles
  empty->set_req_number(3);
  empty->set_pitch(1440);
  return group.SerializeAsString();
}

std::string issues(const std::vector<std::pair<std::string, unsigned>>& list) {
  pb::TAData::IssuesInfoList out;
  for (const auto& [code, id] : list) {
    auto* i = out.add_issues();
    // An empty code leaves the field unset, so the entry reaches the parser with no code rather
    // than an empty one.
    if (!code.empty()) i->set_orvanecode(code);
    i->set_orvane_id(id);
    i->set_dcpl(2);
    i->set_win_timezone(145);
  }
  return out.SerializeAsString();
}

void broker_seeds() {
  const std::string t = "broker_stream";
  const std::string seed(1, '\0');
  write(t, "session-only", seed);
  // Binds codes to ids, 1001 among them, and goes before each online packet so the quotes and
  // trades of id 1001 come after it.
  const std::string bound = packet(kIssues, 0, issues({{"sber", 2002}, {"LKOH", 1001}, {"", 3003}}));
  write(t, "online-plain", seed + bound + packet(kOnline, 0, online_data()));
  // Each seed opens with its mode byte; the online seeds differ only in that byte and the form.
  write(t, "online-zlib", std::string(1, '\x11') + bound + packet(kOnline, 1, online_data()));
  write(t, "online-gzip", std::string(1, '\x22') + bound + packet(kOnline, 2, online_data()));
  write(t, "search", seed + packet(kSearch, 0, issues({{"\xD0\xA1\xD0\x91\xD0\x95\xD0\xA0", 1}, {"GAZP", 2}})));
  pb::common::AuthorizationAnswer answer;
  answer.set_status(static_cast<pb::common::AuthorizationAnswer::LoginState>(2));
  write(t, "authorization", seed + packet(kAuthorization, 0, answer.SerializeAsString()));
  pb::common::Start start;
  start.set_guid("second-session");
  pb::common::Start bad;
  bad.set_guid("no spaces allowed");
  // Two session packets: the first with a guid of one word, the second with one holding spaces.
  write(t, "session-again", seed + packet(kSession, 0, start.SerializeAsString()) +
                                packet(kSession, 0, bad.SerializeAsString()));
  // A payload marked compressed that is neither zlib nor gzip, and a truncated gzip one.
  const std::string gz = orvane::GzipCompressString(online_data());
  // Form 3 on plain text, then the first half of a gzip stream, so that one payload is not
  // compressed at all and one stops partway.
  write(t, "compressed-broken", seed + packet(kOnline, 3, "not compressed at all") +
                                    packet(kOnline, 3, gz.substr(0, gz.size() / 2)));
  // Lines the transport must skip or refuse: bad base64, empty lines, a packet that is no packet.
  write(t, "odd-lines", std::string(1, '\x05') + chunk(3, "") + chunk(3, "!!!not base64***") +
                            chunk(2, "\xFF\xFF\xFF\xFF") + chunk(0, "QUJD\r") + chunk(0, "\nQUJD") +
                            packet(kOnline, 0, "\x0A\x05garbage"));
}

// ---- live-link requests.
std::string binary_request(const std::string& text, std::uint8_t flag = 0) {
  // At least 44 bytes, else 20 header bytes, the text and one zero after it: "SBER" gives 44, 200
  // X's give 221.
  const std::size_t length = std::max<std::size_t>(44, 20 + text.size() + 1);
  std::string f(length, '\0');
  f[0] = '\xCD';
  f[1] = '\xAB';
  f[4] = static_cast<char>(flag);
  f.replace(8, 2, u16(length));
  // The length above leaves room for the text at offset 20 with at least one zero byte after it.
  f.replace(20, text.size(), text);
  return f;
}

// The header goes at the start and the length at offsets 16 and 17, so a header longer than 16
// bytes would be overwritten there; the ones used have 12.
std::string text_request(const std::string& header, std::size_t length) {
  std::string f(length, '\0');
  f.replace(0, header.size(), header);
  f.replace(16, 2, u16(length));
  return f;
}

void dbc_seeds() {
  const std::string t = "dbc_requests";
  write(t, "session", std::string(1, '\x07') + text_request("DBCQSHdr0140", 172) +
                          text_request("DBCQSHdr0200", 64) + text_request("DBCQSHdr0300", 172) +
                          binary_request("MESSAGE_STATUS") + binary_request("ROSCOMMAND_OP") +
                          binary_request("SBER") + binary_request("SBER", 1) + binary_request("MESSAGE_DISCONNECT"));
  write(t, "long-symbol", std::string(1, '\x01') + binary_request(std::string(200, 'X')));
  // The four bytes are given with their count because the zeros in them would end a plain C string
  // literal there.
  write(t, "short-frames", std::string(1, '\x02') + text_request("DBC", 20) + binary_request("").substr(0, 12) +
                               std::string("\x14\0\0\0", 4) + std::string(8, '\0'));
  write(t, "garbage-after-frame", std::string(1, '\x03') + binary_request("GAZP") + "HELLO");
}

// ---- MetaStock folders: chunks of [kind][u16 length][bytes].
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Files are sorted so that the packed input does not depend on the order the folder lists them in;
// names not matched below are left out.
std::string pack_folder(const fs::path& dir, bool cut_emaster = false) {
  std::string out;
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(dir)) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    const std::string name = file.filename().string();
    std::string bytes = read_file(file);
    if (name == "MASTER") {
      out += chunk(0, bytes);
    } else if (name == "EMASTER") {
      out += chunk(1, cut_emaster ? bytes.substr(0, bytes.size() - 100) : bytes);
    } else if (name == "XMASTER") {
      out += chunk(2, bytes);
    } else if (name.size() > 5 && name[0] == 'F') {
      // stoul stops at the dot: "F12.DAT" gives 12, written as u16 in front of the file's bytes.
      const unsigned number = static_cast<unsigned>(std::stoul(name.substr(1)));
      out += chunk(3, u16(number) + bytes);
    }
  }
  return out;
}

void msfl_seeds() {
  const std::string t = "msfl_folder";
  const fs::path samples = g_root / "tests/data/metastock";
  write(t, "equis_b", pack_folder(samples / "equis_b"));
  write(t, "equis_b-emaster-cut", pack_folder(samples / "equis_b", true));
  write(t, "stooq_intraday", pack_folder(samples / "stooq_intraday"));
  // Journals of changes cut short: bytes of F1.DAT to put back, and a price
  // file the change made, to delete.
  auto u32 = [](std::uint32_t v) { return u16(v & 0xFFFF) + u16(v >> 16); };
  auto u64 = [&](std::uint64_t v) { return u32(std::uint32_t(v)) + u32(std::uint32_t(v >> 32)); };
  // Body: not-synced flag, files; each file: name, flags (1 there before, 2 deleted), old and new size,
  // ranges; each range: offset, bytes written, old bytes, checksums (of the whole, of each part),
  // bytes of a file the change makes, bytes written first.
  const std::string put_back = '\x00' + u32(1) + u16(6) + "F1.DAT" + '\x01' + u64(56) + u64(56) + u32(1) + u64(28) +
                               u64(4) + u32(4) + "\x01\x02\x03\x04" + u32(0) + u32(0) + u32(0) + u32(0);
  write(t, "equis_b-journal-put-back", pack_folder(samples / "equis_b") + chunk(4, put_back));
  // Two files: F9.DAT, not there before, grown from 0 to 2 bytes by one range, and MASTER, there
  // before at 106 bytes and with no range.
  const std::string made = '\x00' + u32(2) + u16(6) + "F9.DAT" + '\x00' + u64(0) + u64(2) + u32(1) + u64(0) + u64(2) +
                           u32(0) + u32(0) + u32(0) + u32(2) + "xx" + u32(0) + u16(6) + "MASTER" + '\x01' + u64(106) +
                           u64(106) + u32(0);
  // A price file of number 9 holding the two bytes the journal records as written, for the journal
  // to delete.
  write(t, "stooq_intraday-journal-made", pack_folder(samples / "stooq_intraday") + chunk(3, u16(9) + "xx") +
                                              chunk(4, made));
}

}  // namespace

// Exits with 2 unless exactly one argument is given, then writes the seeds of the three targets in
// turn.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seeds <source tree>\n");
    return 2;
  }
  g_root = argv[1];
  broker_seeds();
  dbc_seeds();
  msfl_seeds();
  return 0;
}
