// The fuzz corpus, replayed in the ordinary suite (natively, under the
// sanitizers and under Wine): every checked-in input keeps the invariants.
#include <gtest/gtest.h>

#include "Corpus.h"
#include "DestinationRuleCheck.h"

TEST(DestinationRuleFuzzCorpus, EveryInputKeepsTheInvariants) {
  const auto inputs = fuzzcheck::ReadCorpus(BRINDLECOT_FUZZ_CORPUS);
  for (const auto& [name, bytes] : inputs) {
    const Path source = fuzzcheck::SourceFromBytes(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    EXPECT_EQ(fuzzcheck::CheckDestinationRule(source), "") << name;
  }
  EXPECT_GE(inputs.size(), 10u);
}
