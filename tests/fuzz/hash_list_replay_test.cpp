// The hash list fuzz corpus, replayed in the ordinary suite.
#include <gtest/gtest.h>

#include "Corpus.h"
#include "HashListCheck.h"

TEST(HashListFuzzCorpus, EveryInputKeepsTheInvariants) {
  const auto inputs = fuzzcheck::ReadCorpus(BRINDLECOT_HASH_LIST_CORPUS);
  for (const auto& [name, bytes] : inputs)
    EXPECT_EQ(fuzzcheck::CheckHashList(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()), "")
        << name;
  EXPECT_GE(inputs.size(), 5u);
}
