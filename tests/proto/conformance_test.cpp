// Holds the descriptors that the generated schema code registers against the
// hand-written table in schema_table.cpp: packages, imports, every message,
// field and enumeration value, in declaration order.

#include <gtest/gtest.h>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "Authorization.pb.h"
#include "Common.pb.h"
#include "Crypto.pb.h"
#include "Exchanges.pb.h"
#include "MT4Web.pb.h"
#include "TAData.pb.h"
#include "Tarvix.pb.h"
#include "Transport.pb.h"

#include "schema_table.h"

namespace {

namespace gp = google::protobuf;
using schema_table::Label;

// The linker keeps a generated file only when something names one of its
// classes, so each file is reached through one class of its own.
const std::map<std::string, const gp::Descriptor*>& anchors() {
  static const std::map<std::string, const gp::Descriptor*> all = {
      {"Transport.proto", pb::common::Packet::descriptor()},
      {"Exchanges.proto", pb::common::ExchangeRecord::descriptor()},
      {"MT4Web.proto", pb::MT4::Order::descriptor()},
      {"Crypto.proto", pb::Crypto::CertSign::descriptor()},
      {"Common.proto", pb::common::Start::descriptor()},
      {"Authorization.proto", pb::common::AuthorizationRequest::descriptor()},
      {"Tarvix.proto", pb::tarvix::Account::descriptor()},
      {"TAData.proto", pb::TAData::Quote::descriptor()},
  };
  return all;
}

const gp::FileDescriptor* registered(const std::string& name) {
  anchors();
  return gp::DescriptorPool::generated_pool()->FindFileByName(name);
}

std::string relative_name(const std::string& full_name, const gp::FileDescriptor* file) {
  const std::string prefix = file->package() + ".";
  return full_name.rfind(prefix, 0) == 0 ? full_name.substr(prefix.size()) : full_name;
}

std::string join(const std::vector<std::string>& names) {
  std::string text;
  for (const auto& n : names) text += (text.empty() ? "" : ", ") + n;
  return "[" + text + "]";
}

// Every message of a file, each nested one right after its parent.
void collect_messages(const gp::Descriptor* d, std::vector<const gp::Descriptor*>& out) {
  out.push_back(d);
  for (int i = 0; i < d->nested_type_count(); ++i) collect_messages(d->nested_type(i), out);
}

std::vector<const gp::Descriptor*> messages_of(const gp::FileDescriptor* file) {
  std::vector<const gp::Descriptor*> out;
  for (int i = 0; i < file->message_type_count(); ++i) collect_messages(file->message_type(i), out);
  return out;
}

// Top-level enumerations first, then the nested ones message by message.
std::vector<const gp::EnumDescriptor*> enums_of(const gp::FileDescriptor* file) {
  std::vector<const gp::EnumDescriptor*> out;
  for (int i = 0; i < file->enum_type_count(); ++i) out.push_back(file->enum_type(i));
  for (const auto* m : messages_of(file))
    for (int i = 0; i < m->enum_type_count(); ++i) out.push_back(m->enum_type(i));
  return out;
}

const char* label_text(Label label) {
  switch (label) {
    case Label::required: return "required";
    case Label::optional: return "optional";
    case Label::repeated: return "repeated";
  }
  return "?";
}

const char* label_text(const gp::FieldDescriptor* f) {
  if (f->is_required()) return "required";
  if (f->is_repeated()) return "repeated";
  return "optional";
}

std::string type_text(const gp::FieldDescriptor* f) {
  if (f->type() == gp::FieldDescriptor::TYPE_MESSAGE) return f->message_type()->full_name();
  if (f->type() == gp::FieldDescriptor::TYPE_ENUM) return f->enum_type()->full_name();
  return f->type_name();
}

// The default as the schema states it ("(none)" when it states none).
std::string default_text(const gp::FieldDescriptor* f) {
  gp::FieldDescriptorProto p;
  f->CopyTo(&p);
  return p.has_default_value() ? "\"" + p.default_value() + "\"" : "(none)";
}

std::string default_text(const schema_table::Field& f) {
  return f.default_value ? "\"" + std::string(f.default_value) + "\"" : "(none)";
}

void expect_same(const std::string& at, const char* what, const std::string& actual,
                 const std::string& expected) {
  if (actual != expected)
    ADD_FAILURE() << at << ": " << what << " is " << actual << ", expected " << expected;
}

// Reports names that one side has and the other lacks, and, for the names both
// have, a difference in their order.
void compare_names(const std::string& where, const std::string& kind,
                   const std::vector<std::string>& expected, const std::vector<std::string>& actual) {
  std::vector<std::string> common_expected, common_actual;
  for (const auto& n : expected) {
    if (std::find(actual.begin(), actual.end(), n) == actual.end())
      ADD_FAILURE() << where << ": " << kind << " " << n << " is missing";
    else
      common_expected.push_back(n);
  }
  for (const auto& n : actual) {
    if (std::find(expected.begin(), expected.end(), n) == expected.end())
      ADD_FAILURE() << where << ": unexpected " << kind << " " << n;
    else
      common_actual.push_back(n);
  }
  if (common_expected != common_actual)
    ADD_FAILURE() << where << ": " << kind << "s declared in the order " << join(common_actual)
                  << ", expected " << join(common_expected);
}

void compare_fields(const std::string& where, const gp::Descriptor* d,
                    const schema_table::Message& expected) {
  std::vector<std::string> expected_names, actual_names;
  for (const auto& f : expected.fields) expected_names.push_back(f.name);
  for (int i = 0; i < d->field_count(); ++i) actual_names.push_back(d->field(i)->name());
  compare_names(where, "field", expected_names, actual_names);

  for (const auto& want : expected.fields) {
    const gp::FieldDescriptor* f = d->FindFieldByName(want.name);
    if (!f) continue;
    const std::string at = where + ", field " + want.name;
    expect_same(at, "number", std::to_string(f->number()), std::to_string(want.number));
    expect_same(at, "label", label_text(f), label_text(want.label));
    expect_same(at, "type", type_text(f), want.type);
    expect_same(at, "default", default_text(f), default_text(want));
  }
}

void compare_values(const std::string& where, const gp::EnumDescriptor* e,
                    const schema_table::Enum& expected) {
  const int count = static_cast<int>(expected.values.size());
  EXPECT_EQ(e->value_count(), count) << where << ": number of values";
  for (int i = 0; i < std::min(count, e->value_count()); ++i) {
    const auto& want = expected.values[i];
    const gp::EnumValueDescriptor* v = e->value(i);
    const bool name_ok = !want.name || v->name() == want.name;
    if (!name_ok || v->number() != want.number)
      ADD_FAILURE() << where << ", value " << i + 1 << ": declared " << v->name() << " = "
                    << v->number() << ", expected " << (want.name ? want.name : "(any name)")
                    << " = " << want.number;
  }
}

class SchemaFile : public testing::TestWithParam<schema_table::File> {
 protected:
  void SetUp() override {
    file_ = registered(GetParam().name);
    ASSERT_NE(file_, nullptr) << GetParam().name << " is not in the generated pool";
  }
  std::string where() const { return GetParam().name; }

  const gp::FileDescriptor* file_ = nullptr;
};

TEST_P(SchemaFile, PackageImportsAndOptions) {
  const auto& want = GetParam();
  EXPECT_EQ(file_->package(), want.package) << where() << ": package";
  EXPECT_EQ(file_->syntax(), gp::FileDescriptor::SYNTAX_PROTO2) << where() << ": syntax";

  std::vector<std::string> imports, want_imports(want.imports.begin(), want.imports.end());
  for (int i = 0; i < file_->dependency_count(); ++i) imports.push_back(file_->dependency(i)->name());
  EXPECT_EQ(imports, want_imports) << where() << ": imports " << join(imports) << ", expected "
                                   << join(want_imports);
  EXPECT_EQ(file_->public_dependency_count(), 0) << where() << ": public imports";
  EXPECT_EQ(file_->weak_dependency_count(), 0) << where() << ": weak imports";

  // optimize_for is the only file option; where a file leaves it out the
  // default, SPEED, applies all the same.
  EXPECT_EQ(file_->options().optimize_for(), gp::FileOptions::SPEED) << where() << ": optimize_for";
  EXPECT_EQ(file_->options().has_optimize_for(), want.states_optimize_for)
      << where() << ": whether optimize_for is stated";
  gp::FileOptions others = file_->options();
  others.clear_optimize_for();
  EXPECT_EQ(others.ByteSizeLong(), 0u) << where() << ": other file options: " << others.ShortDebugString();
}

TEST_P(SchemaFile, MessagesAndFields) {
  const auto& want = GetParam();
  const auto actual = messages_of(file_);

  std::vector<std::string> expected_names, actual_names;
  for (const auto& m : want.messages) expected_names.push_back(m.name);
  for (const auto* d : actual) actual_names.push_back(relative_name(d->full_name(), file_));
  compare_names(where(), "message", expected_names, actual_names);

  for (const auto& m : want.messages) {
    const std::string full = file_->package() + "." + m.name;
    const auto it = std::find_if(actual.begin(), actual.end(),
                                 [&](const gp::Descriptor* d) { return d->full_name() == full; });
    if (it != actual.end()) compare_fields(where() + ": message " + m.name, *it, m);
  }
}

TEST_P(SchemaFile, EnumerationsAndValues) {
  const auto& want = GetParam();
  const auto actual = enums_of(file_);

  std::vector<std::string> expected_names, actual_names;
  for (const auto& e : want.enums) expected_names.push_back(e.name);
  for (const auto* e : actual) actual_names.push_back(relative_name(e->full_name(), file_));
  compare_names(where(), "enumeration", expected_names, actual_names);

  for (const auto& e : want.enums) {
    const std::string full = file_->package() + "." + e.name;
    const auto it = std::find_if(actual.begin(), actual.end(),
                                 [&](const gp::EnumDescriptor* d) { return d->full_name() == full; });
    if (it != actual.end()) compare_values(where() + ": enumeration " + e.name, *it, e);
  }
}

TEST_P(SchemaFile, Counts) {
  const auto& want = GetParam();
  const auto messages = messages_of(file_);
  EXPECT_EQ(file_->message_type_count(), want.top_level_messages) << where() << ": top-level messages";
  EXPECT_EQ(static_cast<int>(messages.size()) - file_->message_type_count(), want.nested_messages)
      << where() << ": nested messages";
  EXPECT_EQ(static_cast<int>(enums_of(file_).size()), want.enumerations) << where() << ": enumerations";
}

// Beyond the one alias, the schemas carry no options of messages, fields,
// enumerations or values, and no extensions, oneofs or services.
TEST_P(SchemaFile, NoOptionsExtensionsOrServices) {
  gp::FileDescriptorProto proto;
  file_->CopyTo(&proto);
  EXPECT_EQ(proto.service_size(), 0) << where() << ": services";
  EXPECT_EQ(proto.extension_size(), 0) << where() << ": extensions";

  for (const auto* d : messages_of(file_)) {
    const std::string at = where() + ": message " + relative_name(d->full_name(), file_);
    gp::DescriptorProto m;
    d->CopyTo(&m);
    EXPECT_FALSE(m.has_options()) << at << ": options " << m.options().ShortDebugString();
    EXPECT_EQ(m.extension_size(), 0) << at << ": extensions";
    EXPECT_EQ(m.extension_range_size(), 0) << at << ": extension ranges";
    EXPECT_EQ(m.oneof_decl_size(), 0) << at << ": oneofs";
    for (const auto& f : m.field())
      EXPECT_FALSE(f.has_options()) << at << ", field " << f.name() << ": options "
                                    << f.options().ShortDebugString();
  }
  for (const auto* e : enums_of(file_)) {
    const std::string name = relative_name(e->full_name(), file_);
    const std::string at = where() + ": enumeration " + name;
    gp::EnumDescriptorProto p;
    e->CopyTo(&p);
    gp::EnumOptions want;
    if (e->full_name() == "pb.MT4.Order.UpdateType") want.set_allow_alias(true);
    EXPECT_EQ(p.options().SerializeAsString(), want.SerializeAsString())
        << at << ": options " << p.options().ShortDebugString();
    for (const auto& v : p.value())
      EXPECT_FALSE(v.has_options()) << at << ", value " << v.name() << ": options";
  }
}

INSTANTIATE_TEST_SUITE_P(Protocol, SchemaFile, testing::ValuesIn(schema_table::files()),
                         [](const testing::TestParamInfo<schema_table::File>& info) {
                           std::string n = info.param.name;
                           return n.substr(0, n.find('.'));
                         });

TEST(SchemaTotals, AcrossTheEightFiles) {
  int top_level = 0, nested = 0, enumerations = 0;
  for (const auto& f : schema_table::files()) {
    const gp::FileDescriptor* file = registered(f.name);
    ASSERT_NE(file, nullptr) << f.name;
    const int all = static_cast<int>(messages_of(file).size());
    top_level += file->message_type_count();
    nested += all - file->message_type_count();
    enumerations += static_cast<int>(enums_of(file).size());
  }
  EXPECT_EQ(top_level, schema_table::total_top_level_messages) << "top-level messages in all files";
  EXPECT_EQ(nested, schema_table::total_nested_messages) << "nested messages in all files";
  EXPECT_EQ(enumerations, schema_table::total_enumerations) << "enumerations in all files";
}

TEST(SchemaRegistration, EachAnchorClassBelongsToItsFile) {
  for (const auto& [name, descriptor] : anchors()) {
    EXPECT_EQ(descriptor->file()->name(), name) << descriptor->full_name();
    EXPECT_EQ(registered(name), descriptor->file()) << name;
  }
}

}  // namespace
