// Order of the web list: columns in display order, names past their punctuation,
// numbers as text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "web/WeblistSort.h"

using namespace orlavonix;

namespace {

TWeblistEntry Entry(uint16_t Players, uint16_t Flags = 0, uint16_t Country = 4428,
                    uint16_t Port = 8767) {
  TWeblistEntry E;
  E.Flags = Flags;
  E.Players = Players;
  E.MaxPlayers = 32;
  E.Country = Country;
  E.Address = 0x7F000001;
  E.Port = Port;
  return E;
}

std::vector<std::string> Names(const TWeblistList& L) {
  std::vector<std::string> Out;
  for (int I = 0; I < L.Count(); ++I)
    Out.push_back(L.GetItem(I)->Name);
  return Out;
}

const TWeblistOrder NameFirst{0, 1, 2, 3, 4, 5};
const TWeblistOrder UsersFirst{3, 0, 1, 2, 4, 5};

} // namespace

TEST(WeblistSort, NamesIgnoreCaseAndLeadingPunctuation) {
  TWeblistList L;
  for (const char* N : {"beta", "[.] alpha", "ALPHA two", "  Gamma", "~delta", "Alpha"})
    L.AddServer(Entry(1), N);
  SortWeblist(L, NameFirst);
  EXPECT_EQ(Names(L), (std::vector<std::string>{"[.] alpha", "Alpha", "ALPHA two", "beta", "~delta",
                                                "  Gamma"}));
}

TEST(WeblistSort, FillerOnlyAndEmptyNamesSortAmongZ) {
  TWeblistList L;
  for (const char* N : {"!!!", "zulu", "yankee", "", "Zebra", "..."})
    L.AddServer(Entry(1), N);
  SortWeblist(L, NameFirst);
  // Rewritten in the entries themselves, so they compare as the texts "Z!!", "Z", "Z..".
  EXPECT_EQ(Names(L), (std::vector<std::string>{"yankee", "Z", "Z!!", "Z..", "Zebra", "zulu"}));
}

TEST(WeblistSort, UsersLeadingComparesAsText) {
  TWeblistList L;
  L.AddServer(Entry(9), "nine");
  L.AddServer(Entry(10), "ten");
  L.AddServer(Entry(2), "two");
  L.AddServer(Entry(10), "also ten");
  SortWeblist(L, UsersFirst);
  EXPECT_EQ(Names(L), (std::vector<std::string>{"also ten", "ten", "two", "nine"}));
  SortWeblist(L, NameFirst);
  EXPECT_EQ(Names(L), (std::vector<std::string>{"also ten", "nine", "ten", "two"}));
}

// Each column can lead; later columns break ties in their display order.
TEST(WeblistSort, EachColumnLeadsWhenShownFirst) {
  TWeblistList L;
  L.AddServer(Entry(5, /*Flags*/ 0, 4428, 9000), "b"); // Public, No, Germany
  L.AddServer(Entry(3, /*Flags*/ 3, 2457, 8000), "a"); // Clan, Yes, United States
  L.AddServer(Entry(4, /*Flags*/ 1, 4426, 7000), "c"); // Public, Yes, France
  struct TCase {
    TWeblistOrder Order;
    std::vector<std::string> Expected;
  };
  const std::vector<TCase> Cases = {
      {{0, 1, 2, 3, 4, 5}, {"a", "b", "c"}},
      {{1, 0, 2, 3, 4, 5}, {"a", "b", "c"}}, // Clan before Public, then names
      {{2, 3, 0, 1, 4, 5}, {"b", "a", "c"}}, // No before Yes, then users
      {{3, 0, 1, 2, 4, 5}, {"a", "c", "b"}},
      {{4, 0, 1, 2, 3, 5}, {"c", "b", "a"}}, // France, Germany, United States
      {{5, 0, 1, 2, 3, 4}, {"c", "a", "b"}}, // ...:7000, ...:8000, ...:9000
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Order[0]);
    SortWeblist(L, C.Order);
    EXPECT_EQ(Names(L), C.Expected);
  }
}
