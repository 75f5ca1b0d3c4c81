// The junk and glob fuzz corpus, replayed in the ordinary suite.
#include <gtest/gtest.h>

#include "Corpus.h"
#include "JunkGlobCheck.h"

TEST(JunkGlobFuzzCorpus, EveryInputKeepsTheInvariants) {
  const auto inputs = fuzzcheck::ReadCorpus(BRINDLECOT_JUNK_GLOB_CORPUS);
  for (const auto& [name, bytes] : inputs)
    EXPECT_EQ(fuzzcheck::CheckJunkAndGlob(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()), "")
        << name;
  EXPECT_GE(inputs.size(), 10u);
}
