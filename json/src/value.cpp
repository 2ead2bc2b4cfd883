// json::Value: its special members over the one active payload.
#include <new>

#include "velmora/json/json.h"

namespace velmora::json {

Value::Value() {}

Value::~Value() {
  destroy();
}

Value::Value(const Value& other) {
  copy_from(other);
}

Value::Value(Value&& other) noexcept {
  move_from(other);
}

Value& Value::operator=(const Value& other) {
  if (this != &other) {
    Value copy(other);
    destroy();
    move_from(copy);
  }
  return *this;
}

Value& Value::operator=(Value&& other) noexcept {
  if (this != &other) {
    destroy();
    move_from(other);
  }
  return *this;
}

void Value::destroy() noexcept {
  switch (type_) {
    case Type::Number:
    case Type::String:
      text_.~basic_string();
      break;
    case Type::Array:
      array_.~vector();
      break;
    case Type::Object:
      object_.~vector();
      break;
    case Type::Null:
    case Type::Bool:
      break;
  }
  type_ = Type::Null;
}

// Precondition: no payload is alive in *this.
void Value::copy_from(const Value& other) {
  switch (other.type_) {
    case Type::Number:
    case Type::String:
      new (&text_) std::string(other.text_);
      break;
    case Type::Array:
      new (&array_) std::vector<Value>(other.array_);
      break;
    case Type::Object:
      new (&object_) std::vector<Member>(other.object_);
      break;
    case Type::Null:
    case Type::Bool:
      break;
  }
  type_ = other.type_;
  bool_ = other.bool_;
  begin_line_ = other.begin_line_;
  begin_column_ = other.begin_column_;
  end_line_ = other.end_line_;
  end_column_ = other.end_column_;
}

// Precondition: no payload is alive in *this. `other` keeps its type with an empty payload.
void Value::move_from(Value& other) noexcept {
  switch (other.type_) {
    case Type::Number:
    case Type::String:
      new (&text_) std::string(std::move(other.text_));
      break;
    case Type::Array:
      new (&array_) std::vector<Value>(std::move(other.array_));
      break;
    case Type::Object:
      new (&object_) std::vector<Member>(std::move(other.object_));
      break;
    case Type::Null:
    case Type::Bool:
      break;
  }
  type_ = other.type_;
  bool_ = other.bool_;
  begin_line_ = other.begin_line_;
  begin_column_ = other.begin_column_;
  end_line_ = other.end_line_;
  end_column_ = other.end_column_;
}

// The accessors are only meant for the matching type; called on another one they give an empty
// result rather than touching a payload that is not there.
namespace {
const std::string kNoText;
const std::vector<Value> kNoElements;
const std::vector<Member> kNoMembers;
}  // namespace

bool Value::boolean() const {
  return type_ == Type::Bool && bool_;
}

std::string_view Value::number_text() const {
  return type_ == Type::Number ? std::string_view(text_) : "";
}

const std::string& Value::string() const {
  return type_ == Type::String ? text_ : kNoText;
}

const std::vector<Value>& Value::array() const {
  return type_ == Type::Array ? array_ : kNoElements;
}

const std::vector<Member>& Value::object() const {
  return type_ == Type::Object ? object_ : kNoMembers;
}

}  // namespace velmora::json
