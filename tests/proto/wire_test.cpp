// The bytes that the broker protocol puts on the wire and the parse rules the
// transport and the API depend on: exact encodings of what we send, required
// fields, unknown enumeration values and the defaults of absent fields.

#include <gtest/gtest.h>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/unknown_field_set.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Authorization.pb.h"
#include "Exchanges.pb.h"
#include "MT4Web.pb.h"
#include "TAData.pb.h"
#include "Transport.pb.h"

namespace {

namespace gp = google::protobuf;

// "08 F3 01" -> the three bytes.
std::string hex(const std::string& text) {
  // Skips spaces and turns each following pair of hex digits into one byte, so "08 F3 01" gives
  // the bytes 0x08, 0xF3 and 0x01.
  std::string out;
  for (size_t i = 0; i < text.size();) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    out += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
    i += 2;
  }
  return out;
}

// Writes bytes as space-separated upper-case hex pairs, so a failed comparison prints both sides
// in the same form the expectations are written in. For example, 0x08 0xF3 becomes "08 F3".
std::string show(const std::string& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// The text is 32 characters long, which is why the login encoding has length byte 0x20 after tag
// 12.
const std::string kDigest = "900150983CD24FB0D6963F7D28E17F72";

// Encodes as 0A 03 "abc" 12 20 <32 digest bytes> 18 05, which is 2+3+2+32+2 = 41 bytes. That total
// is the 0x29 length in the login packet.
pb::common::AuthorizationRequest login_request() {
  pb::common::AuthorizationRequest r;
  r.set_login("abc");
  r.set_password(kDigest);
  r.set_type(5);
  return r;
}

// As the API fills it: every field set, in this order, even at its default.
pb::TAData::HistoryRequestList history_list() {
  // Written by field number, the request is 12 04 "SBER", 18 3C (60), 20 AC 02 (300), 28 00 and 30
  // 01, 15 bytes in all. Wrapped as list field 1, that gives 0A 0F plus 15, or 17 = 0x11 bytes of
  // packet data.
  pb::TAData::HistoryRequestList list;
  pb::TAData::HistoryRequest* r = list.add_requests();
  r->set_backward(true);
  r->set_candleperiod(60);
  r->set_timefrom(0);
  r->set_maxcandlecount(300);
  r->set_issuename("SBER");
  return list;
}

// cmd is field 1 (tag 08), request_id field 2 (tag 10) and the serialized payload field 3 (tag
// 1A). For example, cmd 237 is the varint ED 01 and 2015 is DF 0F.
std::string packet(uint32_t cmd, uint32_t request_id, const gp::Message& payload) {
  pb::common::Packet p;
  p.set_cmd(cmd);
  p.set_request_id(request_id);
  p.set_data(payload.SerializeAsString());
  return p.SerializeAsString();
}

// Builders run inside the loop, under SCOPED_TRACE, so a failure names its case.
struct Encoding {
  const char* what;
  std::function<std::string()> build;
  std::string bytes;
};

TEST(WireEncoding, WhatTheSystemSendsHasExactBytes) {
  const std::string login = hex("0A 03") + "abc" + hex("12 20") + kDigest + hex("18 05");
  const std::string history = hex("12 04") + "SBER" + hex("18 3C 20 AC 02 28 00 30 01");
  const std::vector<Encoding> cases = {
      {"session packet", [] {
         pb::common::Packet p;
         p.set_cmd(243);
         return p.SerializeAsString();
       },
       hex("08 F3 01")},
      // Field 3 stays on the wire although 5 is its default.
      {"login request", [] { return login_request().SerializeAsString(); }, login},
      {"login packet", [] { return packet(237, 1, login_request()); },
       hex("08 ED 01 10 01 1A 29") + login},
      {"history request", [] { return history_list().requests(0).SerializeAsString(); },
       history},
      {"history packet, request number 9", [] { return packet(2015, 9, history_list()); },
       hex("08 DF 0F 10 09 1A 11 0A 0F") + history},
      {"lookup by name", [] {
         // orvanecode is field 2 of the issue (12 04 "GAZP"). The issue is list field 1 (0A 06),
         // so the data is 8 bytes long.
         pb::TAData::IssuesInfoList list;
         list.add_issues()->set_orvanecode("GAZP");
         return packet(232, 1, list);
       },
       hex("08 E8 01 10 01 1A 08 0A 06 12 04") + "GAZP"},
      {"trade subscription by id", [] {
         // Each repeated issue is its own 0A entry: 08 07 takes two bytes and 08 AC 02 (300) takes
         // three, giving 4+5 = 9 bytes of data.
         pb::TAData::IssuesInfoList list;
         list.add_issues()->set_orvane_id(7);
         list.add_issues()->set_orvane_id(300);
         return packet(2012, 1, list);
       },
       hex("08 DC 0F 10 01 1A 09 0A 02 08 07 0A 03 08 AC 02")},
      // A negative enumeration value is a ten-byte varint.
      {"platform list of plUndef", [] {
         pb::common::Platforms p;
         p.add_plfts(pb::common::plUndef);
         return p.SerializeAsString();
       },
       hex("08 FF FF FF FF FF FF FF FF FF 01")},
  };
  for (const Encoding& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(show(c.build()), show(c.bytes));
  }
}

// Fields arrive in any order; we always write them by ascending number, so
// part (6) comes before cmd_type (7) and data_type (8).
TEST(WireEncoding, PacketParsesAnyFieldOrderAndWritesByNumber) {
  // The fields are written in descending order. Field 6 is part, with num 2 inside; field 5 am is
  // 2; field 4 arhived is 1.
  const std::string scrambled =
      hex("42 01 64  3A 01 63  32 02 10 02  28 02  20 01  1A 02 78 79  10 07  08 DE 01");
  const std::string sorted =
      hex("08 DE 01  10 07  1A 02 78 79  20 01  28 02  32 02 10 02  3A 01 63  42 01 64");

  pb::common::Packet p;
  ASSERT_TRUE(p.ParseFromString(scrambled));
  EXPECT_EQ(p.cmd(), 222u);
  EXPECT_EQ(p.request_id(), 7u);
  EXPECT_EQ(p.data(), "xy");
  EXPECT_TRUE(p.has_arhived());
  EXPECT_TRUE(p.arhived());
  EXPECT_EQ(p.am(), pb::common::Packet::ZLIB);
  EXPECT_EQ(p.part().num(), 2u);
  EXPECT_EQ(p.cmd_type(), "c");
  EXPECT_EQ(p.data_type(), "d");
  EXPECT_EQ(show(p.SerializeAsString()), show(sorted));
}

// type is a prototype instance; each case parses into a fresh New() of it.
struct Parse {
  const char* what;
  const gp::Message& type;
  std::string bytes;
  bool parses;
};

// SerializePartialAsString skips the required-field check, so the fill can leave required fields
// out and produce bytes that the parse must refuse.
template <class M, class Fill>
std::string partial(Fill fill) {
  M m;
  fill(m);
  return m.SerializePartialAsString();
}

// Leaving out orvane_id gives a quote whose bytes fail to parse.
void add_quote(pb::TAData::Group& g, bool with_id) {
  pb::TAData::Quote* q = g.add_quotes();
  if (with_id) q->set_orvane_id(11);
  q->set_last(101.5);
}

// Either the Trades entry's orvane_id or the inner Trade's price can be left out, and each is
// enough to fail the parse.
void add_trades(pb::TAData::Group& g, bool with_id, bool with_price) {
  pb::TAData::Trades* t = g.add_trades();
  if (with_id) t->set_orvane_id(11);
  pb::TAData::Trade* one = t->add_trades();
  one->set_date(1700000000);
  if (with_price) one->set_price(2.25);
}

// req_number is never set, and the "series without req_number" case still parses. Only the absence
// of pitch or of the candle's date fails it.
void add_series(pb::TAData::Group& g, bool with_pitch, bool candle_with_date) {
  pb::TAData::TA_TA* ta = g.add_ta();
  if (with_pitch) ta->set_pitch(60);
  pb::TAData::Candle* c = ta->add_candles();
  if (candle_with_date) c->set_date(1700000000);
  c->set_close(3.5);
}

// A message lacking a required field anywhere inside fails whole, also where
// an unknown enumeration value leaves the required field absent.
TEST(WireParse, RequiredFieldsDecideTheWholeMessage) {
  using pb::TAData::Group;
  const std::vector<Parse> cases = {
      {"packet with only cmd", pb::common::Packet::default_instance(), hex("08 F3 01"), true},
      {"packet without cmd", pb::common::Packet::default_instance(), hex("10 01 1A 01 41"),
       false},
      {"two complete quotes", Group::default_instance(),
       partial<Group>([](Group& g) {
         add_quote(g, true);
         add_quote(g, true);
       }),
       true},
      {"second quote without orvane_id", Group::default_instance(),
       partial<Group>([](Group& g) {
         add_quote(g, true);
         add_quote(g, false);
       }),
       false},
      {"complete trades", Group::default_instance(),
       partial<Group>([](Group& g) { add_trades(g, true, true); }), true},
      {"trades without orvane_id", Group::default_instance(),
       partial<Group>([](Group& g) { add_trades(g, false, true); }), false},
      {"trade without price", Group::default_instance(),
       partial<Group>([](Group& g) { add_trades(g, true, false); }), false},
      {"series without req_number", Group::default_instance(),
       partial<Group>([](Group& g) { add_series(g, true, true); }), true},
      {"series without pitch", Group::default_instance(),
       partial<Group>([](Group& g) { add_series(g, false, true); }), false},
      {"candle without date", Group::default_instance(),
       partial<Group>([](Group& g) { add_series(g, true, false); }), false},
      {"lookup answer with an account without code", pb::TAData::IssuesInfoList::default_instance(),
       partial<pb::TAData::IssuesInfoList>([](pb::TAData::IssuesInfoList& l) {
         l.add_issues()->set_orvane_id(5);
         l.mutable_issues(0)->add_account_to_trade()->set_fio("x");
       }),
       false},
      {"history request without CandlePeriod", pb::TAData::HistoryRequest::default_instance(),
       hex("12 04") + "SBER", false},
      {"notice of kind 1", pb::common::MessageInfo::default_instance(), hex("10 01"), true},
      {"notice of unknown kind 11", pb::common::MessageInfo::default_instance(), hex("10 0B"),
       false},
      // The stated default SMS does not stand in for an absent field 3.
      {"recovery without recovertyType", pb::common::PasswordRecovery::default_instance(),
       hex("08 05 12 01") + "u", false},
      {"account type of plUndef", pb::common::AccountType::default_instance(),
       hex("08 FF FF FF FF FF FF FF FF FF 01"), true},
      {"account type of unknown platform 2", pb::common::AccountType::default_instance(),
       hex("08 02"), false},
  };
  for (const Parse& c : cases) {
    SCOPED_TRACE(c.what);
    // ParseFromString returns false when any required field, nested ones included, is still absent
    // after parsing.
    std::unique_ptr<gp::Message> m(c.type.New());
    EXPECT_EQ(m->ParseFromString(c.bytes), c.parses);
  }
}

// value is the raw varint expected among the unknown fields; field is looked up by name through
// reflection.
struct UnknownEnum {
  const char* what;
  const gp::Message& type;
  const char* field;
  std::string bytes;
  uint64_t value;
  int reads;  // what the field reads while absent; unused for repeated fields
};

// A number that the enumeration does not list is not set; it waits among the
// unknown fields and is written back when the message is serialized again.
TEST(WireParse, UnknownEnumValueIsKeptAndWrittenBack) {
  const std::vector<UnknownEnum> cases = {
      {"packet am 7", pb::common::Packet::default_instance(), "am", hex("08 01 28 07"), 7,
       pb::common::Packet::NOARHIVE},
      {"session state 2", pb::common::Start::default_instance(), "state", hex("10 02"), 2,
       pb::common::Start::ok},
      {"login status 6", pb::common::AuthorizationAnswer::default_instance(), "status",
       hex("20 06"), 6, pb::common::AuthorizationAnswer::AUTHORIZATION_OK},
      {"instrument exchange 6", pb::TAData::Issue_Info::default_instance(), "exch",
       hex("48 06"), 6, pb::common::exUndef},
      {"indicator type 28", pb::TAData::Indicator2::default_instance(), "type", hex("08 1C"), 28,
       pb::TAData::SimpleMovingAverage},
      {"order cmd 50", pb::MT4::Order::default_instance(), "cmd", hex("30 32"), 50,
       pb::MT4::Order::OP_BUY},
      {"leaders motion 2", pb::TAData::LidersDescribe::default_instance(), "mot",
       hex("08 01 20 02"), 2, 0},
  };
  for (const UnknownEnum& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<gp::Message> m(c.type.New());
    ASSERT_TRUE(m->ParseFromString(c.bytes));
    const gp::Reflection* r = m->GetReflection();
    const gp::FieldDescriptor* f = m->GetDescriptor()->FindFieldByName(c.field);
    ASSERT_NE(f, nullptr);
    // An unknown value adds no element to a repeated field. A singular field stays unset and reads
    // its default.
    if (f->is_repeated()) {
      EXPECT_EQ(r->FieldSize(*m, f), 0);
    } else {
      EXPECT_FALSE(r->HasField(*m, f));
      EXPECT_EQ(r->GetEnumValue(*m, f), c.reads);
    }
    // The number ends up as the only unknown field, under the field's own number.
    const gp::UnknownFieldSet& unknown = r->GetUnknownFields(*m);
    ASSERT_EQ(unknown.field_count(), 1);
    EXPECT_EQ(unknown.field(0).number(), f->number());
    EXPECT_EQ(unknown.field(0).varint(), c.value);
    // Unknown fields are written after the known ones. In these cases the unknown field has the
    // highest number, so the output matches the input byte for byte.
    EXPECT_EQ(show(m->SerializeAsString()), show(c.bytes));
  }
}

// Only CandlePeriod is on the wire. The other fields are unset but read their stated defaults 300,
// 0 and true, which history_list still writes out explicitly.
TEST(WireDefaults, HistoryRequestWithOnlyCandlePeriod) {
  pb::TAData::HistoryRequest r;
  ASSERT_TRUE(r.ParseFromString(hex("18 3C")));
  EXPECT_EQ(r.candleperiod(), 60u);
  EXPECT_FALSE(r.has_maxcandlecount());
  EXPECT_EQ(r.maxcandlecount(), 300u);
  EXPECT_FALSE(r.has_timefrom());
  EXPECT_EQ(r.timefrom(), 0u);
  EXPECT_FALSE(r.has_backward());
  EXPECT_TRUE(r.backward());
}

TEST(WireDefaults, SessionStartWithOnlyGuid) {
  pb::common::Start s;
  // state reads ok and autorization_required reads true when absent. An empty input parses because
  // Start has no required field.
  ASSERT_TRUE(s.ParseFromString(hex("0A 02") + "g1"));
  EXPECT_EQ(s.guid(), "g1");
  EXPECT_EQ(s.state(), pb::common::Start::ok);
  EXPECT_TRUE(s.autorization_required());

  pb::common::Start empty;
  ASSERT_TRUE(empty.ParseFromString(""));
  EXPECT_FALSE(empty.has_guid());
  EXPECT_EQ(empty.guid(), "");
}

TEST(WireDefaults, LoginAnswerWithoutStatusReadsOk) {
  pb::common::AuthorizationAnswer a;
  ASSERT_TRUE(a.ParseFromString(hex("0A 01") + "n"));
  EXPECT_FALSE(a.has_status());
  // Reads 1, the same AUTHORIZATION_OK that the unknown-value case expects while status is absent.
  EXPECT_EQ(a.status(), 1);
}

TEST(WireDefaults, InstrumentAndPacketPartReadStatedDefaults) {
  pb::TAData::Issue_Info info;
  ASSERT_TRUE(info.ParseFromString(hex("08 05")));
  EXPECT_EQ(info.status(), pb::TAData::Issue_Info::good);
  // exch reads -1, the exUndef default that the unknown-value case also expects.
  EXPECT_EQ(info.exch(), -1);

  pb::common::Packet p;
  ASSERT_TRUE(p.ParseFromString(hex("08 DE 01")));
  // part() of an absent part is the default instance, with last reading true and num reading 0.
  EXPECT_FALSE(p.has_part());
  EXPECT_TRUE(p.part().last());
  EXPECT_EQ(p.part().num(), 0u);
}

}  // namespace
