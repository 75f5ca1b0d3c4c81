// The date reader's fuzz corpus, replayed in the ordinary suite (natively,
// under the sanitizers and under Wine).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "TakenDateCheck.h"

TEST(TakenDateFuzzCorpus, EveryInputKeepsTheInvariants) {
  const std::filesystem::path corpus = BRINDLECOT_TAKEN_DATE_CORPUS;
  ASSERT_TRUE(std::filesystem::is_directory(corpus)) << corpus;
  int inputs = 0;
  for (const auto& e : std::filesystem::directory_iterator(corpus)) {
    std::ifstream f(e.path(), std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    const std::string bytes = ss.str();
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    EXPECT_EQ(fuzzcheck::CheckTakenDate(data, bytes.size()), "") << e.path().filename();
    // Every cut of a seed, as a file copied only in part.
    for (std::size_t cut = 0; cut < bytes.size(); cut += 7)
      EXPECT_EQ(fuzzcheck::CheckTakenDate(data, cut), "") << e.path().filename() << " cut at " << cut;
    ++inputs;
  }
  EXPECT_GE(inputs, 20);
}
