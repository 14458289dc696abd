/*
 * Orders web list rows column by column as text. Letters are compared without case, the start of a
 * name skips blanks and punctuation, and the start of other columns skips spaces. Names made only
 * of such filler are rewritten before sorting.
 */
#include "web/WeblistSort.h"

#include <cstring>

namespace orlavonix {

namespace {

unsigned char UpAscii(unsigned char C) {
  return C >= 'a' && C <= 'z' ? C - 32 : C;
}

// Returns the difference of the first unequal upper-cased bytes. For example, "abc" and "ABD" give
// 'C'-'D' = -1. It returns 0 only when both strings end together.
int CompareTextAscii(const char* A, const char* B) {
  const auto* P = reinterpret_cast<const unsigned char*>(A);
  const auto* Q = reinterpret_cast<const unsigned char*>(B);
  for (;; ++P, ++Q) {
    int D = UpAscii(*P) - UpAscii(*Q);
    if (D != 0 || *P == 0)
      return D;
  }
}

const char* SkipName(const char* S) {
  while (*S && IsWeblistSortFiller(static_cast<unsigned char>(*S)))
    ++S;
  return S;
}

const char* SkipBlanks(const char* S) {
  while (*S == ' ')
    ++S;
  return S;
}

} // namespace

bool IsWeblistSortFiller(unsigned char C) {
  return (C >= 0x20 && C <= 0x2F) || (C >= 0x3A && C <= 0x40) || (C >= 0x5B && C <= 0x60) ||
         C == 0x7C || C == 0x7E;
}

void RewriteFillerName(TWeblistItem& Item) {
  if (*SkipName(Item.Name) == 0)
    Item.Name[0] = 'Z';
}

int CompareWeblistItems(const TWeblistItem& A, const TWeblistItem& B, const TWeblistOrder& Order) {
  for (int32_t Id : Order) {
    const char* X = A.Field(Id);
    const char* Y = B.Field(Id);
    // Ids outside 0..5 have no text and are skipped.
    if (!X || !Y)
      continue;
    int D = Id == 0 ? CompareTextAscii(SkipName(X), SkipName(Y))
                    : CompareTextAscii(SkipBlanks(X), SkipBlanks(Y));
    if (D != 0)
      return D;
  }
  return 0;
}

void SortWeblist(TWeblistList& List, const TWeblistOrder& Order) {
  for (int I = 0; I < List.Count(); ++I)
    RewriteFillerName(*List.GetItem(I));
  List.Sort([&Order](const TWeblistItem& A, const TWeblistItem& B) {
    return CompareWeblistItems(A, B, Order) < 0;
  });
}

} // namespace orlavonix
