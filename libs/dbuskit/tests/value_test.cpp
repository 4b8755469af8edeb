/*
 * Checks the parts of Value that need no bus: its text, its type names, its signatures and its
 * lookups. The cases are built with the same factories that callers use, so a wrongly composed
 * signature shows up here as a wrong type name.
 */
#include "dbuskit/value.h"

#include <gtest/gtest.h>

namespace dbuskit {
namespace {

// Each case pins the text and the type name together. Strings are bare on their own but quoted
// inside a list, map or struct, and a variant prints as what it holds while its type name stays
// "variant".
TEST(ValueText, TextFormsAndTypeNames) {
  struct Case {
    Value value;
    std::string text;
    std::string type_name;
  };
  const Case cases[] = {
      {Value::Bool(true), "true", "bool"},
      {Value::Byte(70), "70", "uint8"},
      {Value::Int32(-3), "-3", "int32"},
      {Value::Uint64(18446744073709551615ULL), "18446744073709551615", "uint64"},
      {Value::Double(2.5), "2.5", "float64"},
      {Value::String("eth0"), "eth0", "string"},
      {Value::ObjectPath("/org/bluez/hci0/dev_11_22"), "/org/bluez/hci0/dev_11_22", "objectpath"},
      {Value::Variant(Value::Bool(false)), "false", "variant"},
      {Value::Strings({"psk", "wps"}), R"(["psk" "wps"])", "[]string"},
      {Value::PropertyDict({{"Method", Value::String("dhcp")}, {"MTU", Value::Uint16(1500)}}),
       R"(map["Method":"dhcp" "MTU":1500])", "map[string]variant"},
      {Value::Struct({Value::ObjectPath("/net/connman/service/x"), Value::Int32(1)}),
       R"({"/net/connman/service/x" 1})", "struct"},
      {Value::Array("ay", {Value::Bytes("ab")}), "[[97 98]]", "[][]uint8"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToText(c.value), c.text) << c.value.Signature();
    EXPECT_EQ(c.value.TypeName(), c.type_name) << c.value.Signature();
  }
}

// The rejected texts include near misses, a different mix of case and a leading space, to hold the
// match to the exact spellings.
TEST(ValueText, BoolFromText) {
  for (const char* yes : {"1", "t", "T", "TRUE", "true", "True"}) EXPECT_TRUE(BoolFromText(yes)) << yes;
  for (const char* no : {"0", "f", "false", "yes", "tRUE", "", " true"}) EXPECT_FALSE(BoolFromText(no)) << no;
  // Values are accepted too: a bool is seen through its variant, and 2 does not count as true
  // although it is not zero.
  EXPECT_TRUE(BoolFromText(Value::Variant(Value::Bool(true))));
  EXPECT_FALSE(BoolFromText(Value::Int32(2)));
}

TEST(ValueText, SignaturesAndLookups) {
  const Value dict = Value::PropertyDict({{"Name", Value::String("Wired")}, {"Powered", Value::Bool(true)}});
  EXPECT_EQ(dict.Signature(), "a{sv}");
  EXPECT_TRUE(dict.IsDict());
  ASSERT_NE(dict.Find("Powered"), nullptr);
  // Find returns the variant that PropertyDict put around the value, hence the unwrapping before
  // the comparison.
  EXPECT_EQ(dict.Find("Powered")->Unwrapped(), Value::Bool(true));
  EXPECT_EQ(dict.Find("Missing"), nullptr);
  EXPECT_EQ(Value::Struct({Value::ObjectPath("/"), dict}).Signature(), "(oa{sv})");
  // With no elements to derive it from, the signature can only come from the element type passed
  // in.
  EXPECT_EQ(Value::Array("(oa{sv})", {}).Signature(), "a(oa{sv})");
  // Both variant layers have to come off, not just the outer one.
  EXPECT_EQ(Value::Variant(Value::Variant(Value::Uint32(1))).Unwrapped(), Value::Uint32(1));
}

}  // namespace
}  // namespace dbuskit
