// The broker protocol's eight schema files as the protocol defines them,
// written out by hand so the conformance test can hold the generated
// descriptors against an independent transcription.
#pragma once

#include <vector>

namespace schema_table {

enum class Label { required, optional, repeated };

struct Field {
  int number;
  const char* name;
  Label label;
  // A scalar type ("uint32", "string", ...) or the full name of a message or
  // enumeration ("pb.common.Packet.PartInfo").
  const char* type;
  // The default exactly as the schema states it; null when none is stated.
  const char* default_value = nullptr;
};

struct Message {
  // Relative to the package; nested ones as "Outer.Inner".
  const char* name;
  std::vector<Field> fields;
};

struct Value {
  // Null where the protocol gives the value no name of its own: only its
  // number and position are fixed.
  const char* name;
  int number;
};

struct Enum {
  const char* name;  // relative to the package, like Message::name
  std::vector<Value> values;
};

struct File {
  const char* name;
  const char* package;
  std::vector<const char*> imports;
  bool states_optimize_for;
  // Every message, each nested one right after its parent, in declaration order.
  std::vector<Message> messages;
  // Top-level enumerations first, then the nested ones message by message.
  std::vector<Enum> enums;
  // The file's own counts, kept apart from the lists above as a second source.
  int top_level_messages;
  int nested_messages;
  int enumerations;
};

const std::vector<File>& files();

inline constexpr int total_top_level_messages = 107;
inline constexpr int total_nested_messages = 3;
inline constexpr int total_enumerations = 29;

}  // namespace schema_table
