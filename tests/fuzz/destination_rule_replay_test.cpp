// The fuzz corpus, replayed in the ordinary suite (natively, under the
// sanitizers and under Wine): every checked-in input keeps the invariants.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "DestinationRuleCheck.h"

TEST(DestinationRuleFuzzCorpus, EveryInputKeepsTheInvariants) {
  const std::filesystem::path corpus = BRINDLECOT_FUZZ_CORPUS;
  ASSERT_TRUE(std::filesystem::is_directory(corpus)) << corpus;
  int inputs = 0;
  for (const auto& e : std::filesystem::directory_iterator(corpus)) {
    std::ifstream f(e.path(), std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    const std::string bytes = ss.str();
    const Path source = fuzzcheck::SourceFromBytes(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    EXPECT_EQ(fuzzcheck::CheckDestinationRule(source), "") << e.path().filename();
    ++inputs;
  }
  EXPECT_GE(inputs, 10);
}
