/*
 * Runs each schema of the tables through conformance::Check as its own parameterised test, with
 * all its mismatches in one failure message. A second test shifts a field number in a copy of a
 * schema and expects Check to object, which catches a checker that reports nothing.
 */
#include <gtest/gtest.h>

#include <cctype>

#include "conformance.h"
#include "tables.h"

namespace {

class SchemaConformance : public testing::TestWithParam<const conformance::Schema*> {};

TEST_P(SchemaConformance, MatchesTheTable) {
  const conformance::Schema& schema = *GetParam();
  const auto mismatches = conformance::Check(schema);
  std::string report;
  for (const auto& line : mismatches) report += "\n  " + line;
  EXPECT_TRUE(mismatches.empty()) << schema.file << ":" << report;
}

// GoogleTest takes only letters, digits and underscores in these names, so service.proto becomes
// service_proto; the results must also differ from one another.
std::string SchemaName(const testing::TestParamInfo<const conformance::Schema*>& info) {
  std::string name;
  for (char c : info.param->file)
    name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(AllSchemas, SchemaConformance, testing::ValuesIn(tables::AllSchemas()),
                         SchemaName);

TEST(SchemaConformanceSelf, ReportsADriftedField) {
  for (const conformance::Schema* schema : tables::AllSchemas()) {
    for (size_t i = 0; i < schema->messages.size(); ++i) {
      if (schema->messages[i].fields.empty()) continue;
      conformance::Schema wrong = *schema;
      wrong.messages[i].fields.front().number += 100;
      EXPECT_FALSE(conformance::Check(wrong).empty());
      return;
    }
  }
  FAIL() << "no schema has a message with fields";
}

}  // namespace
