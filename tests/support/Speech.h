#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace orlavonix::test {

// Sentences spoken by espeak-ng, resampled by sox, peaks scaled to Peak.
// Empty when either tool is missing or fails.
inline std::vector<float> SpokenSentences(int Rate, float Peak = 10000.0f) {
  std::string Cmd = "espeak-ng -v en-us --stdout 'Can you hear me clearly now? The weather is "
                    "fine today and we will meet at the harbour.' | sox -t wav - -t raw -e "
                    "signed -b 16 -c 1 -r " +
                    std::to_string(Rate) + " -";
  std::vector<float> S;
  FILE* P = popen(Cmd.c_str(), "r");
  if (!P)
    return S;
  int16_t Buf[1024];
  size_t N;
  while ((N = std::fread(Buf, 2, 1024, P)) > 0)
    S.insert(S.end(), Buf, Buf + N);
  if (pclose(P) != 0)
    S.clear();
  float Max = 1;
  for (float X : S)
    Max = std::max(Max, std::abs(X));
  for (auto& X : S)
    X *= Peak / Max;
  return S;
}

} // namespace orlavonix::test
