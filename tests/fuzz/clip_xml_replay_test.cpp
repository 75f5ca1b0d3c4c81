// The clip XML reader's fuzz corpus, replayed in the ordinary suite (natively,
// under the sanitizers and under Wine).
#include <gtest/gtest.h>

#include "ClipXmlCheck.h"
#include "Corpus.h"

TEST(ClipXmlFuzzCorpus, EveryInputKeepsTheInvariants) {
  const auto inputs = fuzzcheck::ReadCorpus(BRINDLECOT_CLIP_XML_CORPUS);
  for (const auto& [name, bytes] : inputs) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    EXPECT_EQ(fuzzcheck::CheckClipXml(data, bytes.size()), "") << name;
    // Every cut of a seed, as a file copied only in part.
    for (std::size_t cut = 0; cut < bytes.size(); ++cut)
      EXPECT_EQ(fuzzcheck::CheckClipXml(data, cut), "") << name << " cut at " << cut;
  }
  EXPECT_GE(inputs.size(), 4u);
}
